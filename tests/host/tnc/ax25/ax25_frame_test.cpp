// AX.25 frames: known encodings octet by octet, the way back, and
// malformed frames refused with their reason.
#include "host/tnc/ax25/ax25_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ax25_test_frames.h"

using namespace host::ax25;

namespace {

// Octets as two upper-case digits with one space between them, the form used in the tables below.
std::string hex(const std::vector<uint8_t>& v) {
  std::string s;
  // Just enough for a space, two digits and the closing NUL.
  char b[4];
  for (uint8_t c : v) {
    std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", c);
    s += b;
  }
  return s;
}

std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> v;
  // Steps over two digits and one space, so the octets must be separated by exactly one space. The
  // last group needs none after it.
  for (size_t i = 0; i < s.size(); i += 3)
    v.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return v;
}

struct EncodingCase {
  const char* name;
  Frame frame;
  const char* octets;
};

TEST(Ax25Frame, EncodesKnownFramesAndDecodesThemBack) {
  // The control octet comes out as A4: N(R) 5 in the top three bits gives A0, N(S) 2 shifted left
  // by one gives 04, and the poll bit is clear.
  Frame via = make_frame("N0BBS", "N0CALL-7", FrameType::I, true, false, 2, 5, "hi");
  via.digis = {addr("DIGI1", true)};
  // Call characters are shifted left by one, so N (4E) becomes 9C and the padding space 40. In the
  // SSID octet the lowest bit marks the last address and the top bit tells command from response:
  // a command has it set in the destination (E0) and clear in the source (61), a response the
  // other way round (60 and E1). In a digipeater the top bit means it has repeated the frame.
  const EncodingCase cases[] = {
      {"SABM command with poll", make_frame("N0BBS", "N0CALL", FrameType::SABM, true, true),
       "9C 60 84 84 A6 40 E0 9C 60 86 82 98 98 61 3F"},
      {"UA response with final", make_frame("N0CALL", "N0BBS", FrameType::UA, false, true),
       "9C 60 86 82 98 98 60 9C 60 84 84 A6 40 E1 73"},
      {"I frame via a repeated digipeater, SSID 7", via,
       "9C 60 84 84 A6 40 E0 9C 60 86 82 98 98 6E 88 92 8E 92 62 40 E1 A4 F0 68 69"},
      {"RR response final N(R) 3", make_frame("N0BBS", "N0CALL", FrameType::RR, false, true, 0, 3),
       "9C 60 84 84 A6 40 60 9C 60 86 82 98 98 E1 71"},
      {"RNR command poll N(R) 0", make_frame("N0BBS", "N0CALL", FrameType::RNR, true, true),
       "9C 60 84 84 A6 40 E0 9C 60 86 82 98 98 61 15"},
      {"REJ response N(R) 7", make_frame("N0BBS", "N0CALL", FrameType::REJ, false, false, 0, 7),
       "9C 60 84 84 A6 40 60 9C 60 86 82 98 98 E1 E9"},
      {"DISC command poll", make_frame("N0BBS", "N0CALL", FrameType::DISC, true, true),
       "9C 60 84 84 A6 40 E0 9C 60 86 82 98 98 61 53"},
      {"DM response final", make_frame("N0BBS", "N0CALL", FrameType::DM, false, true),
       "9C 60 84 84 A6 40 60 9C 60 86 82 98 98 E1 1F"},
      {"UI to CQ", make_frame("CQ", "N0CALL", FrameType::UI, true, false, 0, 0, "x"),
       "86 A2 40 40 40 40 E0 9C 60 86 82 98 98 61 03 F0 78"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = frame_encode(c.frame);
    // Compared as text, so a failure shows the octets.
    EXPECT_EQ(hex(bytes), c.octets);

    Frame back;
    ASSERT_EQ(frame_decode(bytes.data(), bytes.size(), back), DecodeError::none);
    EXPECT_EQ(back.dest.call, c.frame.dest.call);
    // The flag of a decoded address is the top bit of its SSID octet. In the source it is set for
    // a response, hence the inverted command.
    EXPECT_EQ(back.src, (Address{c.frame.src.call, c.frame.src.ssid, !c.frame.command}));
    EXPECT_EQ(back.digis, c.frame.digis);
    EXPECT_EQ(back.type, c.frame.type);
    EXPECT_EQ(back.command, c.frame.command);
    EXPECT_EQ(back.pf, c.frame.pf);
    FrameType t = c.frame.type;
    if (t == FrameType::I || t == FrameType::RR || t == FrameType::RNR || t == FrameType::REJ) {
      EXPECT_EQ(back.nr, c.frame.nr);
    }
    if (t == FrameType::I) {
      EXPECT_EQ(back.ns, c.frame.ns);
    }
    EXPECT_EQ(back.info, c.frame.info);
    // Encoding once more also covers what is not compared above, such as the SSID of the
    // destination.
    EXPECT_EQ(frame_encode(back), bytes);
  }
}

TEST(Ax25Frame, RefusesMalformedFramesWithTheirReason) {
  const std::string sabm = "9C 60 84 84 A6 40 E0 9C 60 86 82 98 98 61 3F";
  // Stops before the source's SSID octet, so each case adds its own: 61 ends the address field, 60
  // says that digipeaters follow.
  const std::string head = "9C 60 84 84 A6 40 E0 9C 60 86 82 98 98 ";  // dest, src call
  const std::string digi = " 88 92 8E 92 62 40 60";                    // DIGI1, not last
  std::string nine_digis = head + "60";
  // One more than the eight digipeaters a path may have.
  for (int i = 0; i < 9; ++i) nine_digis += digi;
  // Turns the final 60 into 61. Otherwise the field would have no end and the frame would be
  // refused for another reason.
  nine_digis.back() = '1';  // last one ends the field
  nine_digis += " 3F";
  std::string long_ui = head + "61 03 F0";
  // One octet over the limit of 256.
  for (int i = 0; i < 257; ++i) long_ui += " 41";

  struct Case {
    const char* name;
    std::string octets;
    DecodeError want;
  };
  // Each case breaks a single rule, so the reason is not in doubt. Taking three characters off the
  // SABM removes its control octet, C4 is a shifted lower-case b, and the 40 in the call is a
  // space with letters after it. In the cut path, 60 announces a digipeater of which only three of
  // seven octets come.
  const Case cases[] = {
      {"two addresses, no control", sabm.substr(0, sabm.size() - 3), DecodeError::too_short},
      {"destination marked as the last address", "9C 60 84 84 A6 40 E1 9C 60 86 82 98 98 61 3F",
       DecodeError::bad_address},
      {"lower-case call", "9C 60 C4 84 A6 40 E0 9C 60 86 82 98 98 61 3F", DecodeError::bad_address},
      {"space inside the call", "9C 40 84 84 A6 40 E0 9C 60 86 82 98 98 61 3F",
       DecodeError::bad_address},
      {"empty call", "40 40 40 40 40 40 E0 9C 60 86 82 98 98 61 3F", DecodeError::bad_address},
      {"path cut off", head + "60 88 92 8E", DecodeError::too_short},
      {"nine digipeaters", nine_digis, DecodeError::too_many_digis},
      {"I frame without PID", head + "61 00", DecodeError::no_pid},
      {"UI with 257 octets", long_ui, DecodeError::info_too_long},
      {"RR with information", head + "61 01 41", DecodeError::info_not_allowed},
      {"SREJ (2.2 only)", head + "61 0D", DecodeError::unknown_control},
      {"unknown U frame", head + "61 27", DecodeError::unknown_control},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = unhex(c.octets);
    Frame f;
    EXPECT_EQ(frame_decode(bytes.data(), bytes.size(), f), c.want);
    if (c.want == DecodeError::unknown_control) {
      // The type is set although the frame is refused.
      EXPECT_EQ(f.type, FrameType::unknown);
    }
  }
}

TEST(Ax25Frame, ParsesCallsAndSsids) {
  struct Case {
    const char* text;
    const char* call;  // nullptr: refused
    uint8_t ssid;
  };
  // A call has one to six letters or digits and is turned to upper case. The SSID is 0 to 15 in
  // digits alone, so the sign in -+1 is refused, as is a hyphen with nothing after it.
  const Case cases[] = {
      {"N0CALL", "N0CALL", 0},   {"n0call-7", "N0CALL", 7},  {"K1A-15", "K1A", 15},
      {"N0CALL-16", nullptr, 0}, {"N0CALLX", nullptr, 0},    {"", nullptr, 0},
      {"-1", nullptr, 0},        {"N0CALL-", nullptr, 0},    {"N0CALL-+1", nullptr, 0},
      {"N0C@LL", nullptr, 0},    {"N0CALL-123", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = address_parse(c.text);
    ASSERT_EQ(a.has_value(), c.call != nullptr);
    // A refused text leaves no address to look at.
    if (!a) continue;
    EXPECT_EQ(a->call, c.call);
    EXPECT_EQ(a->ssid, c.ssid);
  }
  EXPECT_EQ(address_text(addr("N0CALL-7")), "N0CALL-7");
  // An SSID of 0 is not written.
  EXPECT_EQ(address_text(addr("N0CALL-0")), "N0CALL");
}

TEST(Ax25Frame, OnlyFramesThatPassedTheirPathAreOurs) {
  Frame f = make_frame("N0CALL", "N0BBS-1", FrameType::I, true, false, 3, 5, "x");
  // DIGI1 has repeated the frame and DIGI2 has not, so it is still on its way and must not be
  // taken, though the destination matches.
  f.digis = {addr("DIGI1", true), addr("DIGI2")};
  EXPECT_FALSE(frame_is_for(f, addr("N0CALL")));
  // The star stands only after the last digipeater that has repeated the frame. It moves to DIGI2
  // once that one has.
  EXPECT_EQ(frame_path_text(f), "N0BBS-1>N0CALL,DIGI1*,DIGI2");
  f.digis[1].flag = true;
  EXPECT_TRUE(frame_is_for(f, addr("N0CALL")));
  // The SSID is part of the address, so another SSID of the same call is another station.
  EXPECT_FALSE(frame_is_for(f, addr("N0CALL-1")));
  EXPECT_EQ(frame_path_text(f), "N0BBS-1>N0CALL,DIGI1,DIGI2*");
  // Type, C or R for command or response, then N(S) and N(R). A set poll/final bit reads P in a
  // command and F in a response, as in the next check.
  EXPECT_EQ(frame_control_text(f), "I C S3 R5");
  EXPECT_EQ(frame_control_text(make_frame("A", "B", FrameType::RR, false, true, 0, 2)),
            "RR R F R2");
}

}  // namespace
