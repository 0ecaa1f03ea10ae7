// The 1 MB memory image with the BIOS data area and text video memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pc {

// Cells of the BIOS data area (segment 0040h) that the machine keeps.
namespace bda {
constexpr uint16_t SEGMENT = 0x0040;
constexpr uint16_t COM_PORTS = 0x00;       // 4 words: UART bases
constexpr uint16_t EQUIPMENT = 0x10;       // word, int 11h
constexpr uint16_t MEMORY_KB = 0x13;       // word
constexpr uint16_t KBD_FLAGS = 0x17;       // byte
constexpr uint16_t KBD_FLAGS2 = 0x18;      // byte
constexpr uint16_t KBD_HEAD = 0x1A;        // word: offset of the next word to take
constexpr uint16_t KBD_TAIL = 0x1C;        // word: offset of the next free slot
constexpr uint16_t KBD_BUFFER = 0x1E;      // 16 words up to 3Dh
constexpr uint16_t KBD_BUFFER_END = 0x3E;  // one past the last slot
constexpr uint16_t VIDEO_MODE = 0x49;      // byte
constexpr uint16_t VIDEO_COLUMNS = 0x4A;   // word
constexpr uint16_t VIDEO_PAGE_SIZE = 0x4C; // word
constexpr uint16_t VIDEO_PAGE_START = 0x4E;// word
constexpr uint16_t CURSOR_POS = 0x50;      // 8 words (column, row) per page
constexpr uint16_t CURSOR_SHAPE = 0x60;    // word: end line, start line
constexpr uint16_t ACTIVE_PAGE = 0x62;     // byte
constexpr uint16_t CRTC_BASE = 0x63;       // word
constexpr uint16_t TIMER_TICKS = 0x6C;     // dword: timer ticks (18.2 a second) since midnight
constexpr uint16_t KBD_BUFFER_START_PTR = 0x80;  // word
constexpr uint16_t KBD_BUFFER_END_PTR = 0x82;    // word
constexpr uint16_t VIDEO_ROWS_MINUS_1 = 0x84;    // byte
constexpr uint16_t BREAK_FLAG = 0x71;            // byte: bit 7 Ctrl+Break seen
constexpr uint8_t BREAK_SEEN = 0x80;

// Keyboard flags at 0040:0017.
constexpr uint8_t FLAG_RIGHT_SHIFT = 0x01;
constexpr uint8_t FLAG_LEFT_SHIFT = 0x02;
constexpr uint8_t FLAG_CTRL = 0x04;
constexpr uint8_t FLAG_ALT = 0x08;
constexpr uint8_t FLAG_SCROLL_LOCK = 0x10;
}  // namespace bda

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_BYTES = SCREEN_ROWS * SCREEN_COLUMNS * 2;
constexpr uint8_t BLANK_ATTRIBUTE = 0x07;

class Memory {
 public:
  explicit Memory(bool mono);

  // Linear address seg * 16 + off. The image reaches 64 KB beyond 1 MB, so
  // every segment:offset pair lands inside it without wrapping.
  uint8_t* at(uint16_t seg, uint16_t off) {
    return image_.get() + (static_cast<uint32_t>(seg) << 4) + off;
  }
  uint8_t peekb(uint16_t seg, uint16_t off) { return *at(seg, off); }
  uint16_t peekw(uint16_t seg, uint16_t off) {
    const uint8_t* p = at(seg, off);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  void pokeb(uint16_t seg, uint16_t off, uint8_t v) { *at(seg, off) = v; }
  void pokew(uint16_t seg, uint16_t off, uint16_t v) {
    uint8_t* p = at(seg, off);
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
  }

  uint8_t bda_byte(uint16_t off) { return peekb(bda::SEGMENT, off); }
  uint16_t bda_word(uint16_t off) { return peekw(bda::SEGMENT, off); }
  void set_bda_byte(uint16_t off, uint8_t v) { pokeb(bda::SEGMENT, off, v); }
  void set_bda_word(uint16_t off, uint16_t v) { pokew(bda::SEGMENT, off, v); }

  uint16_t video_segment() const { return video_segment_; }
  uint8_t* video() { return video_; }

  // Page 0 cursor from the BIOS data area, 0-based, as stored.
  int cursor_row() { return bda_byte(bda::CURSOR_POS + 1); }
  int cursor_col() { return bda_byte(bda::CURSOR_POS); }
  void set_cursor(int row, int col) {
    set_bda_byte(bda::CURSOR_POS, static_cast<uint8_t>(col));
    set_bda_byte(bda::CURSOR_POS + 1, static_cast<uint8_t>(row));
  }

 private:
  // From calloc: a program touches a few pages of its megabyte (the data
  // area, video memory), and the host backs only those.
  struct FreeImage {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeImage> image_;
  uint16_t video_segment_;
  uint8_t* video_;  // at(video_segment_, 0), asked for by every character written
};

}  // namespace pc
