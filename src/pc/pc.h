// The program's whole view of the PC: I/O ports, the CPU interrupt flag,
// interrupt vectors, the memory image, BIOS and DOS services, and the
// DOS C library's streams. Program code includes this header and nothing
// of the host. Every call below is an interrupt window: pending hardware
// interrupts (serial receive, keyboard) are delivered on entry when the
// interrupt flag is set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/pc_types.h"

// ---- CPU ------------------------------------------------------------------

inline void pc_disable();  // CLI
inline void pc_enable();   // STI; delivers what became pending meanwhile
bool pc_interrupts_enabled();

// ---- I/O ports ------------------------------------------------------------

inline uint8_t pc_inb(uint16_t port);
inline void pc_outb(uint16_t port, uint8_t value);

// ---- Interrupt vectors (DOS int 21h functions 35h and 25h) ---------------

PcIsr pc_getvect(uint8_t vector);
void pc_setvect(uint8_t vector, PcIsr handler);

// ---- BIOS and DOS services by register (int86) ---------------------------

// Supported: 10h (AH = 02h 03h 06h 09h 0Eh), 11h, 16h (AH = 00h 01h 05h
// 10h 11h), 2Fh (AX = 1680h: release the time slice). Others do nothing.
inline void pc_int86(uint8_t intno, PcRegs& regs);

// ---- Memory ---------------------------------------------------------------

// Far pointer into the 1 MB memory image (MK_FP). The bytes from the
// returned pointer up to the end of the image are addressable.
uint8_t* pc_ptr(uint16_t seg, uint16_t off);
uint8_t pc_peekb(uint16_t seg, uint16_t off);
uint16_t pc_peekw(uint16_t seg, uint16_t off);  // little-endian
void pc_pokeb(uint16_t seg, uint16_t off, uint8_t value);
void pc_pokew(uint16_t seg, uint16_t off, uint16_t value);

// DOS memory blocks beyond the program's data segment (int 21h 48h/49h).
// Null when the memory that is left cannot supply the block.
void* pc_farmalloc(uint32_t bytes);
void pc_farfree(void* block);
// The program's own heap; null when exhausted.
void* pc_malloc(size_t bytes);
void pc_free(void* block);

// ---- Files (the DOS C library's streams) ---------------------------------

// Modes as the DOS C library takes them: "r" "w" "a" (text: CR dropped and
// Ctrl-Z ends the file on reading, LF written as CR LF), "rb" "wb" "ab"
// (binary), optionally with "+". Names are taken as typed, relative to the
// current directory.

PcFile* pc_fopen(const char* name, const char* mode);  // null on failure
int pc_fclose(PcFile* f);
int pc_fgetc(PcFile* f);                  // byte 0..255, or -1 at end/error
char* pc_fgets(char* buf, int size, PcFile* f);  // as fgets
size_t pc_fread(void* buf, size_t size, size_t count, PcFile* f);
size_t pc_fwrite(const void* buf, size_t size, size_t count, PcFile* f);
inline int pc_fputc(int c, PcFile* f);    // -1 on error
int pc_fputs(const char* s, PcFile* f);   // -1 on error
int pc_fprintf(PcFile* f, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));  // -1 on error
int pc_fseek(PcFile* f, long offset, int whence);  // 0 = SEEK_SET 1 CUR 2 END
long pc_ftell(PcFile* f);
long pc_filelength(PcFile* f);  // size of the open file, -1 on error
int pc_fflush(PcFile* f);       // 0, or -1 on error
int pc_fcommit(PcFile* f);      // flush and commit to disk (int 21h 68h)
int pc_ferror(PcFile* f);
int pc_feof(PcFile* f);
int pc_errno();                  // reason of the last failed file call
const char* pc_strerror(int err);  // plain words for a reason

// ---- Console --------------------------------------------------------------

// DOS buffered line input (int 21h 0Ah on the standard input): echoes at
// the hardware cursor, Backspace edits, Enter ends (echoed as CR only).
// Keeps at most size - 1 characters; further typing beeps and is dropped.
// Returns the length read, or -1 when the input has ended before a line.
int pc_read_line(char* buf, int size);

// ---- System ---------------------------------------------------------------

int32_t pc_time();  // calendar clock, whole seconds

PcDateTime pc_localtime(int32_t t);

const char* pc_getenv(const char* name);  // null when not set
// Runs a program interactively with an empty command tail and waits for
// it; the display is handed to it meanwhile. -1 when it cannot be run.
int pc_spawn(const char* path);
[[noreturn]] void pc_exit(int status);  // flushes and closes every stream
void pc_idle();  // int 2Fh AX=1680h
// The same idle for a wait that reads only keys (a help screen, the
// viewer, a wait for the transmitter): received bytes may still wait in
// the program's ring, so a line that has hung up does not end the
// program here.
void pc_idle_key_wait();

// CLI, STI, IN, OUT and int86 are inline (pc/pc_inline.h): program code
// calls them as above and uses nothing else of the machine's insides.
#include "pc/machine_impl.h"
