/*
 * Exercises the pc_f* calls, C-style streams that apply DOS text rules to files on the host. Text
 * mode translates line ends and stops reading at Ctrl-Z; binary mode passes bytes unchanged. The
 * tests set up or inspect raw bytes with write_file and read_file and use a stream for the other
 * side, so that any translation shows. Contents on disk are compared after a close, during a child
 * program or after the program's exit.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "pc/dos_files.h"
#include "pc/pc.h"
#include "support/machine_fixture.h"

namespace {

class DosFilesTest : public test::MachineTest {
 protected:
  std::string read_all(const char* name, const char* mode) {
    PcFile* f = pc_fopen(name, mode);
    EXPECT_NE(f, nullptr);
    // EXPECT_NE lets the function go on, so a failed open has to leave here.
    if (!f) return {};
    std::string s;
    // c is an int so that a byte of FFh stays distinct from the -1 at the end.
    for (int c; (c = pc_fgetc(f)) >= 0;) s.push_back(static_cast<char>(c));
    EXPECT_TRUE(pc_feof(f));
    pc_fclose(f);
    return s;
  }
};

TEST_F(DosFilesTest, TextReadingDropsCrAndEndsAtTheFirstCtrlZ) {
  // The literal is split after \x1A because the "af" of "after" would otherwise be read as more
  // hex digits.
  write_file("T.TXT", std::string("one\r\ntwo\r\r\n\x1A" "after\x1A", 17));
  EXPECT_EQ(read_all("T.TXT", "r"), "one\ntwo\n");
  EXPECT_EQ(read_all("T.TXT", "rb"), std::string("one\r\ntwo\r\r\n\x1A" "after\x1A", 17));

  PcFile* f = pc_fopen("T.TXT", "rt");
  char buf[16];
  ASSERT_NE(pc_fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "one\n");
  // A size of 3 means two characters and the terminator; the next call goes on in the middle of
  // the line.
  ASSERT_NE(pc_fgets(buf, 3, f), nullptr);
  EXPECT_STREQ(buf, "tw");
  ASSERT_NE(pc_fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "o\n");
  // Ctrl-Z ends the text here although more bytes follow it in the file.
  EXPECT_EQ(pc_fgets(buf, sizeof buf, f), nullptr);
  pc_fclose(f);

  f = pc_fopen("T.TXT", "r");
  char block[32] = {};
  // The count is of translated characters, 4 + 4, not of the bytes read from disk. pc_fread adds
  // no terminator; the zeroed block supplies it.
  EXPECT_EQ(pc_fread(block, 1, sizeof block, f), 8u);
  EXPECT_EQ(std::string(block), "one\ntwo\n");
  pc_fclose(f);
}

TEST_F(DosFilesTest, TextWritingStoresLfAsCrLfAndBinaryWritesBytes) {
  PcFile* t = pc_fopen("T.TXT", "w");
  PcFile* b = pc_fopen("B.BIN", "wb");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(b, nullptr);
  for (PcFile* f : {t, b}) {
    EXPECT_EQ(pc_fputs("a\nb", f), 0);
    EXPECT_EQ(pc_fputc('\n', f), '\n');
    // The result counts characters before translation: "42\r\n" is 4, though text mode stores 5
    // bytes because the LF gains a CR of its own.
    EXPECT_EQ(pc_fprintf(f, "%d\r\n", 42), 4);
    EXPECT_EQ(pc_fwrite("x\ny", 1, 3, f), 3u);
    EXPECT_EQ(pc_fputc(0x1A, f), 0x1A);
  }
  pc_fclose(t);
  pc_fclose(b);
  EXPECT_EQ(read_file("T.TXT"), "a\r\nb\r\n42\r\r\nx\r\ny\x1A");
  EXPECT_EQ(read_file("B.BIN"), "a\nb\n42\r\nx\ny\x1A");
}

TEST_F(DosFilesTest, AppendWritesEveryByteAtTheEnd) {
  write_file("A.TXT", "old\r\n");
  PcFile* f = pc_fopen("A.TXT", "a");
  ASSERT_NE(f, nullptr);
  pc_fputs("new\n", f);
  // Seeking does not move where an append stream writes; "end" still lands after "new".
  pc_fseek(f, 0, 0);
  pc_fputs("end\n", f);
  pc_fclose(f);
  EXPECT_EQ(read_file("A.TXT"), "old\r\nnew\r\nend\r\n");

  f = pc_fopen("A.BIN", "ab");
  pc_fputs("1\n", f);
  pc_fclose(f);
  f = pc_fopen("A.BIN", "ab+");
  pc_fputs("2", f);
  pc_fseek(f, 0, 0);
  EXPECT_EQ(pc_fgetc(f), '1');
  // The read left the position at 1, yet the 3 goes after the 2 at the end.
  pc_fputs("3", f);
  pc_fclose(f);
  EXPECT_EQ(read_file("A.BIN"), "1\n23");
}

TEST_F(DosFilesTest, SeekTellAndLength) {
  write_file("S.BIN", "0123456789");
  PcFile* f = pc_fopen("S.BIN", "rb+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pc_filelength(f), 10);
  EXPECT_EQ(pc_fseek(f, 4, 0), 0);
  EXPECT_EQ(pc_fgetc(f), '4');
  EXPECT_EQ(pc_ftell(f), 5);
  // Origin 2 counts from the end: -1 of 10 bytes is offset 9.
  EXPECT_EQ(pc_fseek(f, -1, 2), 0);
  EXPECT_EQ(pc_fgetc(f), '9');
  EXPECT_EQ(pc_fgetc(f), -1);
  EXPECT_TRUE(pc_feof(f));
  // A seek clears the end-of-file state, even one that goes to the end.
  EXPECT_EQ(pc_fseek(f, 0, 2), 0);
  EXPECT_FALSE(pc_feof(f));
  pc_fputs("AB", f);
  // The length already includes the two bytes just put, before the commit.
  EXPECT_EQ(pc_filelength(f), 12);
  EXPECT_EQ(pc_ftell(f), 12);
  EXPECT_EQ(pc_fcommit(f), 0);
  EXPECT_EQ(pc_ferror(f), 0);
  pc_fclose(f);
  EXPECT_EQ(read_file("S.BIN"), "0123456789AB");
}

// A byte put on an update stream after a read, a seek or a length still
// goes where the DOS library puts it, and ends the end-of-file state.
TEST_F(DosFilesTest, BytePutsOnAnUpdateStreamFollowReadsAndSeeks) {
  write_file("U.BIN", "0123456789");
  PcFile* f = pc_fopen("U.BIN", "rb+");
  ASSERT_NE(f, nullptr);
  // Reads and writes share one position and follow each other with no seek between, which standard
  // C would require. Here a goes to offset 0, '1' is read from 1 and b goes to 2.
  EXPECT_EQ(pc_fputc('a', f), 'a');
  EXPECT_EQ(pc_fgetc(f), '1');
  EXPECT_EQ(pc_fputc('b', f), 'b');
  EXPECT_EQ(pc_fseek(f, 5, 0), 0);
  EXPECT_EQ(pc_fputc('c', f), 'c');
  // Asking for the length must not move the position: c went to offset 5, so d belongs at 6.
  EXPECT_EQ(pc_filelength(f), 10);
  EXPECT_EQ(pc_fputc('d', f), 'd');
  EXPECT_EQ(pc_fseek(f, 9, 0), 0);
  EXPECT_EQ(pc_fgetc(f), '9');
  EXPECT_EQ(pc_fgetc(f), -1);
  EXPECT_TRUE(pc_feof(f));
  EXPECT_EQ(pc_fputc('e', f), 'e');
  EXPECT_FALSE(pc_feof(f));
  pc_fclose(f);
  EXPECT_EQ(read_file("U.BIN"), "a1b34cd789e");
}

TEST_F(DosFilesTest, FailuresGiveNullAndAReasonInPlainWords) {
  EXPECT_EQ(pc_fopen("MISSING.TXT", "r"), nullptr);
  EXPECT_EQ(pc_errno(), ENOENT);
  EXPECT_STREQ(pc_strerror(pc_errno()), "No such file or directory");
  EXPECT_STREQ(pc_strerror(ENOSPC), "No space left on device");

  EXPECT_EQ(pc_fopen("X.TXT", "q"), nullptr);
  EXPECT_EQ(pc_fopen("X.TXT", "rw"), nullptr);
  // A bad mode has to be refused before the host file is created.
  EXPECT_FALSE(std::filesystem::exists("X.TXT"));

  std::filesystem::create_directory("DIR");
  EXPECT_EQ(pc_fopen("DIR", "rb"), nullptr);
  EXPECT_EQ(pc_errno(), EISDIR);

  PcFile* r = pc_fopen("R.TXT", "w");
  pc_fclose(r);
  r = pc_fopen("R.TXT", "r");
  EXPECT_EQ(pc_fputc('x', r), -1);  // a read-only stream takes no bytes
  EXPECT_EQ(pc_ferror(r), 1);
  // The refused byte set the error flag, but closing still succeeds.
  EXPECT_EQ(pc_fclose(r), 0);
  EXPECT_EQ(pc_fclose(r), -1);  // closed already
  EXPECT_EQ(pc_fclose(nullptr), -1);
}

// A DOS open takes files only. A FIFO would block the open (and with it
// the whole machine) until a peer came; a device or a socket is no file.
TEST_F(DosFilesTest, NamesThatAreNotRegularFilesAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo("FIFO", 0600), 0);
  // The name is a link, so the check has to look at what it leads to.
  std::filesystem::create_symlink("/dev/null", "DEVICE");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "SOCKET");
  // Binding creates the name SOCKET in the directory.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  for (const char* name : {"FIFO", "DEVICE", "SOCKET"}) {
    // A FIFO blocks a reader without a writer and a writer without a reader, so modes of both
    // directions are tried.
    for (const char* mode : {"r", "rb", "r+b", "w", "wb", "a", "ab", "w+"}) {
      EXPECT_EQ(pc_fopen(name, mode), nullptr) << name << " " << mode;
      EXPECT_EQ(pc_errno(), pc::DOS_NOT_A_FILE) << name << " " << mode;
    }
  }
  EXPECT_STREQ(pc_strerror(pc::DOS_NOT_A_FILE), "Not a file (a device, pipe or socket)");
  close(sock);
}

TEST_F(DosFilesTest, WrittenBytesAreOnDiskWhileAChildProgramRuns) {
  PcFile* f = pc_fopen("C.BIN", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(pc_fputs("before the shell", f), 0);
  std::string seen;
  // Reads the file while the child is running and f is still open, so the bytes must have been
  // written out by pc_spawn and not by the close.
  system.during_program = [&] { seen = read_file("C.BIN"); };
  pc_spawn("/bin/sh");
  EXPECT_EQ(seen, "before the shell");
  pc_fclose(f);
}

TEST_F(DosFilesTest, ExitCompletesAndClosesEveryOpenStream) {
  PcFile* cap = pc_fopen("CAPTURE.TXT", "ab");
  PcFile* log = pc_fopen("LOG.TXT", "w");
  pc_fputs("captured bytes", cap);
  pc_fputs("line\n", log);
  // The test closes neither stream; pc_exit has to write out both, with the text stream's LF
  // stored as CR LF, and pass on status 3.
  EXPECT_EQ(run_until_exit([] { pc_exit(3); }), 3);
  EXPECT_EQ(read_file("CAPTURE.TXT"), "captured bytes");
  EXPECT_EQ(read_file("LOG.TXT"), "line\r\n");
}

}  // namespace
