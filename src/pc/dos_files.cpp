// Streams as the DOS C library gives them, over host files. Text streams
// follow the DOS rules: reading drops every CR and ends at the first
// Ctrl-Z; writing stores each LF as CR LF. Append streams write every byte
// at the end of the file. Written bytes reach the disk within about a
// second (DosFiles::service), without a system call per byte.
//
// The one place of the machine that opens host files itself: a DOS open
// must never block, so the name is opened non-blocking and anything but a
// regular file is refused.
#include "pc/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine_impl.h"

namespace pc {

constexpr size_t STREAM_BUFFER_BYTES = 64 * 1024;

namespace {

constexpr int CR = 0x0D, LF = 0x0A, CTRL_Z = 0x1A;

Machine::Impl& enter() {
  Machine::Impl& m = machine_impl();
  m.window();
  return m;
}

void note_error(int err) {
  current_impl->files.last_error = err;  // the stand-in machine when none is built
}

void note_failed_write(PcFile* f, int err) {
  f->failed = true;
  if (f->write_error == 0) f->write_error = err;
  note_error(err);
}

void set_last(PcFile* f, PcFile::LastOp op) {
  f->last = op;
  f->quick_put = op == PcFile::LastOp::write && !f->text && f->can_write;
}

// C streams need a positioning call between reading and writing on an
// update stream; the DOS library did not ask for one, so do it here.
void switch_to(PcFile* f, PcFile::LastOp op) {
  if (f->last != PcFile::LastOp::none && f->last != op) {
    std::fseek(f->host, 0, SEEK_CUR);
    f->at_end = false;
  }
  set_last(f, op);
}

int get_byte(PcFile* f) {
  if (!f->can_read) {
    f->failed = true;
    note_error(EBADF);
    return -1;
  }
  if (f->at_end) return -1;
  switch_to(f, PcFile::LastOp::read);
  for (;;) {
    const int c = getc_unlocked(f->host);
    if (c == EOF) {
      if (std::ferror(f->host)) {
        f->failed = true;
        note_error(errno);
      } else {
        f->at_end = true;
      }
      return -1;
    }
    if (!f->text) return c;
    if (c == CR) continue;
    if (c == CTRL_Z) {
      f->at_end = true;
      return -1;
    }
    return c;
  }
}

// The machine has one thread: no stream needs stdio's lock.
bool put_raw(PcFile* f, int c) {
  f->written = true;
  if (putc_unlocked(c, f->host) == EOF) {
    note_failed_write(f, errno);
    return false;
  }
  return true;
}

bool put_byte(PcFile* f, uint8_t c) {
  if (!f->can_write) {
    f->failed = true;
    note_error(EBADF);
    return false;
  }
  switch_to(f, PcFile::LastOp::write);
  if (f->text && c == LF && !put_raw(f, CR)) return false;
  return put_raw(f, c);
}

bool write_bytes(PcFile* f, const uint8_t* p, size_t n) {
  if (!f->text && f->can_write) {
    switch_to(f, PcFile::LastOp::write);
    f->written = true;
    if (fwrite_unlocked(p, 1, n, f->host) != n) {
      note_failed_write(f, errno);
      return false;
    }
    return true;
  }
  for (size_t i = 0; i < n; ++i)
    if (!put_byte(f, p[i])) return false;
  return true;
}

struct ModeFlags {
  char kind = 0;  // 'r', 'w' or 'a'
  bool update = false;
  bool binary = false;
};

bool parse_mode(const char* mode, ModeFlags& out) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
  out.kind = mode[0];
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == '+')
      out.update = true;
    else if (*p == 'b')
      out.binary = true;
    else if (*p != 't')
      return false;
  }
  return true;
}

// A descriptor for `name` opened as `flags` say, or -1 with `error` set.
// A name that is something else than a regular file is not opened at all
// (opening some devices does things); the open itself is non-blocking, so
// that a FIFO put in its place meanwhile cannot hold the program either.
// Only a regular file is kept, and only then is a "w" file emptied.
int open_regular_file(const char* name, const ModeFlags& flags, int& error) {
  struct stat st {};
  if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : DOS_NOT_A_FILE;
    return -1;
  }
  int how = flags.update ? O_RDWR : (flags.kind == 'r' ? O_RDONLY : O_WRONLY);
  if (flags.kind != 'r') how |= O_CREAT;
  if (flags.kind == 'a') how |= O_APPEND;
  const int fd = ::open(name, how | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A FIFO with no reader and a socket answer ENXIO to an open.
    error = errno == ENXIO ? DOS_NOT_A_FILE : errno;
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : DOS_NOT_A_FILE;
    ::close(fd);
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if ((flags.kind == 'w' && ::ftruncate(fd, 0) != 0) || fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool DosFiles::remove(PcFile* f) {
  auto it = std::find(open_.begin(), open_.end(), f);
  if (it == open_.end()) return false;
  open_.erase(it);
  return true;
}

void DosFiles::close_all() {
  std::vector<PcFile*> all;
  all.swap(open_);
  for (PcFile* f : all) {
    const bool writes = f->can_write;
    // A write that failed on the way (a full disk at a timed flush) counts
    // as much as one that fails at the close.
    int err = f->write_error;
    const std::string name = f->name;
    if (close(f) != 0 && err == 0) err = last_error;
    if (writes && err != 0)
      end_report.push_back("not everything written to " + name + " reached the disk: " + std::strerror(err) +
                           ".");
  }
}

int DosFiles::service(int64_t now_ms) {
  int64_t next = -1;
  for (PcFile* f : open_) {
    if (f->written) {
      f->written = false;
      f->last_write_ms = now_ms;
      if (f->unflushed_since_ms < 0) f->unflushed_since_ms = now_ms;
    }
    if (f->unflushed_since_ms < 0) continue;
    const int64_t due = std::min(f->unflushed_since_ms + FLUSH_AGE_MS, f->last_write_ms + FLUSH_QUIET_MS);
    if (due <= now_ms) {
      if (std::fflush(f->host) != 0) note_failed_write(f, errno);
      f->unflushed_since_ms = -1;
      continue;
    }
    if (next < 0 || due - now_ms < next) next = due - now_ms;
  }
  return static_cast<int>(next);
}

void DosFiles::flush_written() {
  for (PcFile* f : open_) {
    if (!f->written && f->unflushed_since_ms < 0) continue;
    if (std::fflush(f->host) != 0) note_failed_write(f, errno);
    f->written = false;
    f->unflushed_since_ms = -1;
  }
}

std::vector<std::string> dos_files_take_end_report(Machine& machine) {
  std::vector<std::string> lines;
  lines.swap(machine.impl().files.end_report);
  return lines;
}

int DosFiles::close(PcFile* f) {
  const int rc = std::fclose(f->host);
  if (rc != 0) last_error = errno;
  delete f;
  return rc == 0 ? 0 : -1;
}

}  // namespace pc

using pc::enter;

PcFile* pc_fopen(const char* name, const char* mode) {
  pc::Machine::Impl& m = enter();
  pc::ModeFlags flags;
  if (!name || !pc::parse_mode(mode, flags)) {
    m.files.last_error = EINVAL;
    return nullptr;
  }
  const int fd = pc::open_regular_file(name, flags, m.files.last_error);
  if (fd < 0) return nullptr;
  // The host gets binary modes always: the text rules are applied here.
  std::string host_mode(1, flags.kind);
  host_mode += 'b';
  if (flags.update) host_mode += '+';
  std::FILE* host = fdopen(fd, host_mode.c_str());
  if (!host) {
    m.files.last_error = errno;
    ::close(fd);
    return nullptr;
  }
  auto* f = new PcFile;
  f->host = host;
  f->name = name;
  f->buffer = std::make_unique<char[]>(pc::STREAM_BUFFER_BYTES);
  std::setvbuf(host, f->buffer.get(), _IOFBF, pc::STREAM_BUFFER_BYTES);
  f->text = !flags.binary;
  f->can_read = flags.kind == 'r' || flags.update;
  f->can_write = flags.kind != 'r' || flags.update;
  m.files.add(f);
  return f;
}

int pc_fclose(PcFile* f) {
  pc::Machine::Impl& m = enter();
  if (!f || !m.files.remove(f)) {
    m.files.last_error = EBADF;
    return -1;
  }
  return m.files.close(f);
}

int pc_fgetc(PcFile* f) {
  enter();
  return pc::get_byte(f);
}

char* pc_fgets(char* buf, int size, PcFile* f) {
  enter();
  if (!buf || size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    const int c = pc::get_byte(f);
    if (c < 0) break;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  if (n == 0 && size > 1) return nullptr;
  return buf;
}

size_t pc_fread(void* buf, size_t size, size_t count, PcFile* f) {
  enter();
  if (size == 0 || count == 0) return 0;
  auto* out = static_cast<uint8_t*>(buf);
  if (!f->text && f->can_read && !f->at_end) {
    pc::switch_to(f, PcFile::LastOp::read);
    const size_t got = std::fread(out, size, count, f->host);
    if (got < count) {
      if (std::ferror(f->host)) {
        f->failed = true;
        pc::note_error(errno);
      } else {
        f->at_end = true;
      }
    }
    return got;
  }
  size_t items = 0;
  for (; items < count; ++items) {
    for (size_t i = 0; i < size; ++i) {
      const int c = pc::get_byte(f);
      if (c < 0) return items;
      out[items * size + i] = static_cast<uint8_t>(c);
    }
  }
  return items;
}

size_t pc_fwrite(const void* buf, size_t size, size_t count, PcFile* f) {
  enter();
  const auto* p = static_cast<const uint8_t*>(buf);
  if (size > 0 && count > 0 && !f->text && f->can_write) {
    // A binary stream takes the whole block in one call, as the DOS
    // library's fwrite does.
    pc::switch_to(f, PcFile::LastOp::write);
    f->written = true;
    const size_t items = fwrite_unlocked(p, size, count, f->host);
    if (items != count) {
      pc::note_failed_write(f, errno);
    }
    return items;
  }
  size_t items = 0;
  for (; items < count; ++items)
    if (!pc::write_bytes(f, p + items * size, size)) break;
  return items;
}

namespace pc {

int fputc_general(PcFile* f, uint8_t byte) { return put_byte(f, byte) ? byte : -1; }

int fputc_failed(PcFile* f) {
  note_failed_write(f, errno);
  return -1;
}

}  // namespace pc

int pc_fputs(const char* s, PcFile* f) {
  enter();
  return pc::write_bytes(f, reinterpret_cast<const uint8_t*>(s), std::strlen(s)) ? 0 : -1;
}

int pc_fprintf(PcFile* f, const char* fmt, ...) {
  enter();
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n < 0) {
    va_end(again);
    return -1;
  }
  std::vector<char> text(static_cast<size_t>(n) + 1);
  std::vsnprintf(text.data(), text.size(), fmt, again);
  va_end(again);
  return pc::write_bytes(f, reinterpret_cast<const uint8_t*>(text.data()), static_cast<size_t>(n)) ? n : -1;
}

int pc_fseek(PcFile* f, long offset, int whence) {
  enter();
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
    pc::note_error(EINVAL);
    return -1;
  }
  if (std::fseek(f->host, offset, whence) != 0) {
    pc::note_error(errno);
    return -1;
  }
  f->at_end = false;
  pc::set_last(f, PcFile::LastOp::none);
  return 0;
}

long pc_ftell(PcFile* f) {
  enter();
  const long pos = std::ftell(f->host);
  if (pos < 0) pc::note_error(errno);
  return pos;
}

long pc_filelength(PcFile* f) {
  enter();
  if (std::fflush(f->host) != 0) {
    pc::note_error(errno);
    return -1;
  }
  const long here = std::ftell(f->host);
  if (here < 0 || std::fseek(f->host, 0, SEEK_END) != 0) {
    pc::note_error(errno);
    return -1;
  }
  const long size = std::ftell(f->host);
  std::fseek(f->host, here, SEEK_SET);
  pc::set_last(f, PcFile::LastOp::none);
  return size;
}

int pc_fflush(PcFile* f) {
  enter();
  if (std::fflush(f->host) != 0) {
    if (f->can_write) pc::note_failed_write(f, errno);
    return -1;
  }
  if (f->can_write) f->unflushed_since_ms = -1;
  return 0;
}

int pc_fcommit(PcFile* f) {
  pc::Machine::Impl& m = enter();
  errno = 0;
  if (std::fflush(f->host) != 0 || m.system.commit_file(f->host) != 0) {
    pc::note_failed_write(f, errno ? errno : EIO);
    return -1;
  }
  return 0;
}

int pc_ferror(PcFile* f) {
  enter();
  return (f->failed || std::ferror(f->host)) ? 1 : 0;
}

int pc_feof(PcFile* f) {
  enter();
  return f->at_end ? 1 : 0;
}

int pc_errno() { return enter().files.last_error; }

const char* pc_strerror(int err) {
  enter();
  if (err == 0) return "No error";
  if (err == pc::DOS_NOT_A_FILE) return "Not a file (a device, pipe or socket)";
  return std::strerror(err);
}
