// The telnet layer: its own bytes are taken out and answered, all other
// bytes pass unchanged, however the network splits them.
#include <gtest/gtest.h>

#include <string>

#include "host/tnc/telnet_codec.h"

namespace {

struct Decoded {
  std::string data;
  std::string reply;
};

// Decodes `in` in pieces of `piece` bytes (0: all at once).
Decoded decode(const std::string& in, size_t piece = 0) {
  host::TelnetDecoder decoder;
  Decoded d;
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  if (piece == 0) piece = in.size();
  for (size_t i = 0; i < in.size(); i += piece)
    decoder.decode(p + i, std::min(piece, in.size() - i), d.data, d.reply);
  return d;
}

TEST(TelnetDecoder, FbbsGreetingLosesOnlyItsWontEcho) {
  Decoded d = decode("\xFF\xFC\x01\r\nN0BBS BBS. TELNET Access\r\n\r\nCallsign : ");
  EXPECT_EQ(d.data, "\r\nN0BBS BBS. TELNET Access\r\n\r\nCallsign : ");
  EXPECT_EQ(d.reply, "");  // a WONT agrees with what we do: no answer
}

TEST(TelnetDecoder, RefusesEveryOptionAndSkipsSubnegotiation) {
  const struct {
    const char* name;
    std::string in;
    std::string data;
    std::string reply;
  } cases[] = {
      {"DO echo", "a\xFF\xFD\x01z", "az", "\xFF\xFC\x01"},
      {"DO terminal type", "\xFF\xFD\x18", "", "\xFF\xFC\x18"},
      {"WILL suppress go ahead", "\xFF\xFB\x03", "", "\xFF\xFE\x03"},
      {"WILL linemode", "\xFF\xFB\x22", "", "\xFF\xFE\x22"},
      {"WONT and DONT", "\xFF\xFC\x01\xFF\xFE\x03", "", ""},
      {"DO IAC as the option", "\xFF\xFD\xFFx", "x", std::string("\xFF\xFC\xFF")},
      {"sub-negotiation", "a\xFF\xFA\x18\x01\xFF\xF0z", "az", ""},
      {"IAC IAC inside it", "a\xFF\xFA\x18\xFF\xFF\x01\xFF\xF0z", "az", ""},
      {"NOP, GA, AYT", "a\xFF\xF1" "b\xFF\xF9" "c\xFF\xF6" "d", "abcd", ""},
      {"IAC IAC", "\xFF\xFF\xFF\xFF", "\xFF\xFF", ""},
      // A peer that does not double FFh: its bytes are kept.
      {"lone FFh", "\xFF" "A\xFF\r", "\xFF" "A\xFF\r", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.in);
    EXPECT_EQ(d.data, c.data);
    EXPECT_EQ(d.reply, c.reply);
  }
}

TEST(TelnetDecoder, KeepsCrAsTheLineEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"line\r\n", "line\r\n"},
      {"line\r", "line\r"},
      {"a\rb", "a\rb"},
      {std::string("a\r\0b", 4), "a\rb"},  // telnet's bare CR
      {std::string("a\r\r\0", 4), "a\r\r"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL not after CR is data
  };
  for (const auto& [in, data] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(decode(in).data, data);
  }
}

TEST(TelnetDecoder, ReadsTheSameHoweverTheStreamIsSplit) {
  // IAC IAC, DO, a sub-negotiation with IAC IAC in it, CR NUL, WILL.
  const std::string in =
      std::string("a\xFF\xFF" "b\xFF\xFD\x18" "c\xFF\xFA\x18\x01\xFF\xFF\xFF\xF0") +
      std::string("d\r\0e\r\n\xFF\xFB\x01" "f", 10);
  Decoded whole = decode(in);
  EXPECT_EQ(whole.data, "a\xFF" "bcd\re\r\nf");
  EXPECT_EQ(whole.reply, "\xFF\xFC\x18\xFF\xFE\x01");
  for (size_t piece = 1; piece < in.size(); ++piece) {
    SCOPED_TRACE(piece);
    Decoded split = decode(in, piece);
    EXPECT_EQ(split.data, whole.data);
    EXPECT_EQ(split.reply, whole.reply);
  }
}

TEST(TelnetEscape, DoublesIacOnlyAndDecodesBack) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string escaped;
  host::telnet_escape(reinterpret_cast<const uint8_t*>(all.data()), all.size(), escaped);
  EXPECT_EQ(escaped, all + "\xFF");
  EXPECT_EQ(decode(escaped).data, all);
}

}  // namespace
