/*
 * Builds the PC's memory image and gives the program access to it by segment and offset. The
 * constructor fills in the BIOS data area and blanks the text screen; the rest stays zero from
 * calloc. Each pc_* call runs the interrupt window before it touches memory, so a handler
 * delivered there acts before the access.
 */
#include "pc/memory.h"

#include <new>

namespace pc {

namespace {
// The highest pair, FFFF:FFFF, is linear 10FFEFh, just below this size of 110000h.
constexpr uint32_t IMAGE_BYTES = 0x100000 + 0x10000;
constexpr uint16_t COLOUR_SEGMENT = 0xB800;
constexpr uint16_t MONO_SEGMENT = 0xB000;
// Equipment word: one diskette drive (bit 0), the initial video mode in
// bits 4-5 (10b colour 80x25, 11b monochrome), four serial ports (9-11).
constexpr uint16_t EQUIP_DISKETTE = 0x0001;
constexpr uint16_t EQUIP_VIDEO_COLOUR_80 = 0x0020;
constexpr uint16_t EQUIP_VIDEO_MONO = 0x0030;
constexpr uint16_t EQUIP_FOUR_SERIAL = 4u << 9;
}  // namespace

// video_ is computed from image_ and video_segment_, so those two must stay declared before it.
Memory::Memory(bool mono)
    : image_(static_cast<uint8_t*>(std::calloc(IMAGE_BYTES, 1))), video_segment_(mono ? MONO_SEGMENT : COLOUR_SEGMENT),
      video_(image_ ? at(video_segment_, 0) : nullptr) {
  if (!image_) throw std::bad_alloc();
  static const uint16_t com_bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (int i = 0; i < 4; ++i) set_bda_word(static_cast<uint16_t>(bda::COM_PORTS + 2 * i), com_bases[i]);
  // Gives 0821h for colour and 0831h for mono.
  set_bda_word(bda::EQUIPMENT, static_cast<uint16_t>(EQUIP_DISKETTE | EQUIP_FOUR_SERIAL |
                                                     (mono ? EQUIP_VIDEO_MONO : EQUIP_VIDEO_COLOUR_80)));
  set_bda_word(bda::MEMORY_KB, 640);
  // Head equal to tail means an empty key buffer.
  set_bda_word(bda::KBD_HEAD, bda::KBD_BUFFER);
  set_bda_word(bda::KBD_TAIL, bda::KBD_BUFFER);
  set_bda_word(bda::KBD_BUFFER_START_PTR, bda::KBD_BUFFER);
  set_bda_word(bda::KBD_BUFFER_END_PTR, bda::KBD_BUFFER_END);
  set_bda_byte(bda::VIDEO_MODE, mono ? 7 : 3);
  set_bda_word(bda::VIDEO_COLUMNS, SCREEN_COLUMNS);
  set_bda_word(bda::VIDEO_PAGE_SIZE, 0x1000);
  set_bda_word(bda::VIDEO_PAGE_START, 0);
  set_bda_word(bda::CURSOR_SHAPE, mono ? 0x0B0C : 0x0607);
  set_bda_byte(bda::ACTIVE_PAGE, 0);
  set_bda_word(bda::CRTC_BASE, mono ? 0x3B4 : 0x3D4);
  set_bda_byte(bda::VIDEO_ROWS_MINUS_1, SCREEN_ROWS - 1);

  uint8_t* v = video();
  for (int i = 0; i < SCREEN_BYTES; i += 2) {
    v[i] = ' ';
    v[i + 1] = BLANK_ATTRIBUTE;
  }
}

}  // namespace pc

#include "pc/machine_impl.h"

// Accesses through the returned pointer run no window, so a loop that only polls it never lets an
// interrupt in.
uint8_t* pc_ptr(uint16_t seg, uint16_t off) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  return m.memory.at(seg, off);
}

uint8_t pc_peekb(uint16_t seg, uint16_t off) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  return m.memory.peekb(seg, off);
}

uint16_t pc_peekw(uint16_t seg, uint16_t off) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  return m.memory.peekw(seg, off);
}

void pc_pokeb(uint16_t seg, uint16_t off, uint8_t value) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  m.memory.pokeb(seg, off, value);
}

// Stored low byte first, and after any handler's own write to the same cell.
void pc_pokew(uint16_t seg, uint16_t off, uint16_t value) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  m.memory.pokew(seg, off, value);
}
