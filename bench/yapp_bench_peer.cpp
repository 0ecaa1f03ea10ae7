// yapp_bench_peer: the far end of a YAPP transfer for bench/yapp_throughput.py,
// in C++ so that the benchmark measures kavot and not an interpreter. The
// wire format is the one of tests/yapp/yapp_peer.py (the tests' independent
// peer, which also misbehaves on request); this one only does a plain
// transfer in each direction:
//
//   yapp_bench_peer --pty PATH send FILE [--timeout S]
//   yapp_bench_peer --pty PATH receive FILE [--timeout S]
//
// It prints one JSON line with what happened, as yapp_peer.py does, and
// exits with 0 when the transfer completed.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One-byte codes of the wire format. Each is followed by a second byte, a length or a subtype,
// except that CAN is acted on by itself.
constexpr uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, CAN = 0x18;
// Sets both the size run_send aims at per write and, four times over, the read buffer of 262144
// bytes.
constexpr size_t BLOCK = 1 << 16;
// The largest count a length byte can state as itself; run_receive takes a length byte of 0 as
// 256.
constexpr size_t PACKET = 255;

// Ends the run with a result other than complete.
struct Outcome {
  std::string result;
  // main puts this as it stands between the result string and the closing brace, so the text from
  // expect begins with a comma and brings its own quotes.
  std::string detail;
};

// Owns the terminal's descriptor and buffers what is read from it. The descriptor is non-blocking:
// reads and writes are tried first and sleep in wait only when nothing moves. The unread bytes are
// those from pos_ up to len_, and pos_ never passes len_.
class Line {
 public:
  Line(const char* path, int timeout_ms) : timeout_ms_(timeout_ms) {
    fd_ = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) throw Outcome{"error", std::string("cannot open the line: ") + std::strerror(errno)};
    termios t{};
    // Raw mode keeps the terminal from echoing, translating or acting on bytes of the file, such
    // as 0x03 or 0x0D. If the attributes cannot be read, the line is used as it is.
    if (tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~Line() { ::close(fd_); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  void write(const uint8_t* p, size_t n) {
    // A write may take only part of the bytes, so the loop goes on from where the last one
    // stopped. It ends when the kernel has them all, not when the far end has read them.
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w > 0) {
        p += w;
        n -= static_cast<size_t>(w);
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        throw Outcome{"hangup", ""};
      } else {
        wait(POLLOUT);
      }
    }
  }
  void write(std::initializer_list<uint8_t> bytes) { write(bytes.begin(), bytes.size()); }

  // At least one byte unread, read in large pieces.
  void fill() {
    if (pos_ > 0 && pos_ == len_) pos_ = len_ = 0;
    if (len_ == buf_.size()) {
      std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
    }
    for (;;) {
      // A return of 0 counts as a hangup, so there must be room left in the buffer here; a read of
      // zero bytes would look the same.
      const ssize_t r = ::read(fd_, buf_.data() + len_, buf_.size() - len_);
      if (r > 0) {
        len_ += static_cast<size_t>(r);
        return;
      }
      if (r == 0 || (errno != EAGAIN && errno != EINTR)) throw Outcome{"hangup", ""};
      wait(POLLIN);
    }
  }
  // The next n bytes, contiguous; valid until the next call.
  const uint8_t* need(size_t n) {
    // Makes room for n contiguous bytes before filling. With pos_ at 262000 only 144 bytes remain
    // to the end, too few for a packet of 255, so the unread part moves to the front. n must not
    // exceed the buffer; the callers ask for 256 at most.
    if (len_ - pos_ < n && buf_.size() - pos_ < n) {
      std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
    }
    while (len_ - pos_ < n) fill();
    // Taken only after the loop, because fill may move the unread bytes.
    const uint8_t* p = buf_.data() + pos_;
    pos_ += n;
    return p;
  }
  uint8_t byte() { return *need(1); }

 private:
  void wait(short events) {
    pollfd p{fd_, events, 0};
    // The limit covers this one sleep, not the whole transfer, so a slow line that keeps moving
    // does not time out. An interrupted poll just returns, and the caller tries its read or write
    // again.
    const int r = ::poll(&p, 1, timeout_ms_);
    if (r == 0) throw Outcome{"timeout", ""};
    if (r < 0 && errno != EINTR) throw Outcome{"hangup", ""};
  }

  int fd_ = -1;
  int timeout_ms_;
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(4 * BLOCK);
  size_t pos_ = 0, len_ = 0;
};

std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    s += two;
  }
  return s;
}

void expect(Line& line, uint8_t first, uint8_t second, const char* what) {
  // CAN is tested before the second byte is read, so a cancel is reported even if nothing follows
  // it. Otherwise both bytes are read before comparing, so that the report can show the pair, such
  // as "1500" for 0x15 0x00.
  const uint8_t got = line.byte();
  if (got == CAN) throw Outcome{"remote-cancel", std::string(", \"at\": \"") + what + "\""};
  const uint8_t next = line.byte();
  if (got != first || next != second) {
    const uint8_t both[2] = {got, next};
    throw Outcome{"protocol-error", std::string(", \"at\": \"") + what + "\", \"got\": \"" + hex(both, 2) + "\""};
  }
}

std::string run_send(Line& line, const char* path) {
  const int fd = ::open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) throw Outcome{"error", ", \"why\": \"cannot read the file\""};
  const size_t size = static_cast<size_t>(st.st_size);
  const uint8_t* data = nullptr;
  // mmap refuses a length of 0, so an empty file stays unmapped; the data loop is then skipped and
  // data is never used. The mapping outlives the close of fd.
  void* mapped = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  if (mapped == MAP_FAILED) throw Outcome{"error", ", \"why\": \"cannot map the file\""};
  data = static_cast<const uint8_t*>(mapped);
  ::close(fd);

  line.write({ENQ, 0x01});
  expect(line, ACK, 0x01, "receive-ready");
  const char* slash = std::strrchr(path, '/');
  const std::string name = slash ? slash + 1 : path;
  char size_text[32];
  std::snprintf(size_text, sizeof size_text, "%6zu", size);
  // Each NUL is appended as a character, since size_text by itself stops before its own. For
  // "a.bin" of 1000 bytes the body is 5 + 1 + 6 + 1 = 13 bytes, the size padded with blanks to six
  // places.
  std::string body = name + '\0' + size_text + '\0';
  if (body.size() > 255) throw Outcome{"error", ", \"why\": \"name too long\""};
  std::vector<uint8_t> head = {SOH, static_cast<uint8_t>(body.size())};
  head.insert(head.end(), body.begin(), body.end());
  line.write(head.data(), head.size());
  expect(line, ACK, 0x02, "receive-file");

  // Whole packets, about a block of them per write.
  std::vector<uint8_t> piece;
  // The inner loop can start its last packet at 65535 bytes and add 257, which makes 65792, so
  // this reserve is enough and the pointer insertions never reallocate.
  piece.reserve(BLOCK + PACKET + 2);
  for (size_t at = 0; at < size;) {
    piece.clear();
    while (at < size && piece.size() < BLOCK) {
      // A file of 600 bytes goes out as packets of 255, 255 and 90. No answer is awaited between
      // them; only a full line holds the sender back.
      const size_t n = size - at < PACKET ? size - at : PACKET;
      piece.push_back(STX);
      piece.push_back(static_cast<uint8_t>(n));
      piece.insert(piece.end(), data + at, data + at + n);
      at += n;
    }
    line.write(piece.data(), piece.size());
  }
  line.write({ETX, 0x01});
  expect(line, ACK, 0x03, "ack-end-of-file");
  line.write({EOT, 0x01});
  expect(line, ACK, 0x04, "ack-end-of-transfer");
  if (mapped) munmap(mapped, size);
  return "{\"result\": \"complete\", \"sent\": " + std::to_string(size) + ", \"announced\": " + std::to_string(size) +
         "}";
}

std::string run_receive(Line& line, const char* path) {
  expect(line, ENQ, 0x01, "send-init");
  line.write({ACK, 0x01});
  const uint8_t first = line.byte();
  if (first != SOH) throw Outcome{"protocol-error", ", \"at\": \"header\", \"got\": \"" + hex(&first, 1) + "\""};
  const uint8_t length_byte = line.byte();
  const size_t header_length = length_byte == 0 ? 256 : length_byte;
  const uint8_t* body = line.need(header_length);
  // Copied, because the next read from the line may overwrite or move what body points to.
  const std::string fields(reinterpret_cast<const char*>(body), header_length);
  const std::string name = fields.substr(0, fields.find('\0'));
  // The size text starts after the first NUL, and atol skips its leading blanks. Without a NUL the
  // whole header is the name and the size counts as 0.
  const long announced = fields.find('\0') == std::string::npos ? 0 : std::atol(fields.c_str() + name.size() + 1);
  line.write({ACK, 0x02});

  std::FILE* out = std::fopen(path, "wb");
  if (!out) throw Outcome{"error", ", \"why\": \"cannot write the file\""};
  size_t received = 0, packets = 0, largest = 0;
  for (;;) {
    const uint8_t kind = line.byte();
    if (kind == STX) {
      const uint8_t n_byte = line.byte();
      const size_t n = n_byte == 0 ? 256 : n_byte;
      std::fwrite(line.need(n), 1, n, out);
      received += n;
      ++packets;
      if (n > largest) largest = n;
    } else if (kind == ETX) {
      const uint8_t second = line.byte();
      if (second != 0x01) {
        std::fclose(out);
        throw Outcome{"protocol-error", ", \"at\": \"end-of-file\""};
      }
      break;
    } else {
      std::fclose(out);
      throw Outcome{kind == CAN ? "remote-cancel" : "protocol-error", ", \"at\": \"data\""};
    }
  }
  // Closing flushes what is still buffered, so a failure here is found before the end of file is
  // acknowledged to the sender.
  if (std::fclose(out) != 0) throw Outcome{"error", ", \"why\": \"cannot write the file\""};
  line.write({ACK, 0x03});
  expect(line, EOT, 0x01, "end-of-transfer");
  line.write({ACK, 0x04});
  std::string quoted;
  // Quotes, backslashes and control characters would break the JSON line, so each becomes a
  // question mark.
  for (char c : name) quoted += (c == '"' || c == '\\' || static_cast<uint8_t>(c) < 0x20) ? '?' : c;
  return "{\"result\": \"complete\", \"name\": \"" + quoted + "\", \"announced\": " + std::to_string(announced) +
         ", \"received\": " + std::to_string(received) + ", \"packets\": " + std::to_string(packets) +
         ", \"largest_packet\": " + std::to_string(largest) + "}";
}

int usage() {
  std::fprintf(stderr, "usage: yapp_bench_peer --pty PATH (send|receive) FILE [--timeout SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[1], "--pty") != 0) return usage();
  const char* pty = argv[2];
  const std::string role = argv[3];
  const char* file = argv[4];
  double timeout_s = 60;
  for (int i = 5; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--timeout") == 0) timeout_s = std::atof(argv[i + 1]);
  if (role != "send" && role != "receive") return usage();
  std::string report;
  try {
    // The Line lives inside the try block, so the terminal is closed before the report is printed.
    Line line(pty, static_cast<int>(timeout_s * 1000));
    report = role == "send" ? run_send(line, file) : run_receive(line, file);
  } catch (const Outcome& o) {
    report = "{\"result\": \"" + o.result + "\"" + o.detail + "}";
  }
  std::printf("%s\n", report.c_str());
  std::fflush(stdout);
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  return report.rfind("{\"result\": \"complete\"", 0) == 0 ? 0 : 1;
}
