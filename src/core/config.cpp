// The six settings of a run: KAVOT.DEF, loaded or made by the setup, and
// the opening screen.
#include "core/config.h"

#include "core/console.h"
#include "pc/pc.h"
#include "screen/window.h"
#include "serial/com.h"

ConfigRecord config = {};
// Colour until the equipment word says otherwise: never segment 0.
uint16_t video_seg = 0xB800;

constexpr const char* CONFIG_FILE = "KAVOT.DEF";
constexpr int CONFIG_FILE_BYTES = 12;

static void config_put_word(uint8_t* bytes, int offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

static uint16_t config_get_word(const uint8_t* bytes, int offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Whether the settings of this run are in KAVOT.DEF; the reason when a
// save failed, else null.
static bool config_saved = true;
static const char* config_save_error = nullptr;

// Bytes past the twelfth are not read. A shorter file (a save that stopped
// on a full disk) would read as port 0 and black on black: it counts as
// absent, so the setup runs again.
static bool config_load() {
  PcFile* f = pc_fopen(CONFIG_FILE, "rb");
  if (f == nullptr) return false;
  uint8_t bytes[CONFIG_FILE_BYTES] = {};
  const size_t got = pc_fread(bytes, 1, CONFIG_FILE_BYTES, f);
  pc_fclose(f);
  if (got < static_cast<size_t>(CONFIG_FILE_BYTES)) {
    win_printf("KAVOT.DEF holds %u of its %d bytes and is not used.\r\n", static_cast<unsigned>(got),
               CONFIG_FILE_BYTES);
    return false;
  }
  config.speed = config_get_word(bytes, 0);
  config.port_base = config_get_word(bytes, 2);
  config.irq = static_cast<int16_t>(config_get_word(bytes, 4));
  config.cts_wait = config_get_word(bytes, 6);
  config.text_color = static_cast<int16_t>(config_get_word(bytes, 8));
  config.back_color = static_cast<int16_t>(config_get_word(bytes, 10));
  return true;
}

// A file that cannot be created or is written short is reported; the
// answers then hold for this run only.
static void config_save() {
  uint8_t bytes[CONFIG_FILE_BYTES];
  config_put_word(bytes, 0, config.speed);
  config_put_word(bytes, 2, config.port_base);
  config_put_word(bytes, 4, static_cast<uint16_t>(config.irq));
  config_put_word(bytes, 6, config.cts_wait);
  config_put_word(bytes, 8, static_cast<uint16_t>(config.text_color));
  config_put_word(bytes, 10, static_cast<uint16_t>(config.back_color));
  config_saved = false;
  PcFile* f = pc_fopen(CONFIG_FILE, "wb");
  if (f == nullptr) {
    config_save_error = pc_strerror(pc_errno());
    return;
  }
  const bool written = pc_fwrite(bytes, 1, CONFIG_FILE_BYTES, f) == static_cast<size_t>(CONFIG_FILE_BYTES);
  // A full disk shows only when the stream's buffer goes out, at the close.
  const bool closed = pc_fclose(f) == 0;
  if (!written || !closed) {
    config_save_error = pc_strerror(pc_errno());
    return;
  }
  config_saved = true;
}

static uint16_t config_video_segment() {
  PcRegs r;
  pc_int86(0x11, r);
  // Bits 4-5 both set: initial video mode 80x25 monochrome.
  return (r.ax & 0x30) == 0x30 ? 0xB000 : 0xB800;
}

void show_setup_values() {
  win_printf("KAVOT Version 1.04 for Linux\r\n");
  win_printf("Setup values: Port %X Int %d Speed %u Text color %d Background %d  CTS %s\r\n",
             config.port_base, config.irq, config.speed, config.text_color, config.back_color,
             config.cts_wait != 0 ? "Enabled" : "Disabled");
  if (config_saved)
    win_printf("\nThese values are saved in the file KAVOT.DEF\r\n");
  else if (config_save_error != nullptr)
    win_printf("\nThese values could not be saved in the file KAVOT.DEF (%s): they hold for this run only\r\n",
               config_save_error);
  else
    win_printf("\nThese values are not saved in the file KAVOT.DEF: they hold for this run only\r\n");
  win_printf("If you ever want to change these values, simply delete KAVOT.DEF\r\n");
  win_printf("and start this program again.\r\n\r\n");
  win_printf("KAVOT is free software for radio amateurs.\r\n");
  win_printf("Good contacts and 73!\r\n\r\n");
}

void config_load_or_setup() {
  win_textbackground(1);
  win_textcolor(14);
  video_seg = config_video_segment();
  win_clear();

  if (!config_load()) {
    config_run_setup();
    // Answers never given are not kept for the next start.
    if (con_input_ended()) {
      win_printf("The console input ended during the setup: KAVOT.DEF is not written.\r\n");
      config_saved = false;
    } else {
      config_save();
    }
  }

  show_setup_values();
  win_printf("For help, press F1\r\n");
  win_printf("To terminate execution of this program press Alt/X!\r\n\n");
  win_textcolor(config.text_color);
  win_textbackground(config.back_color);
  com_open();
}

void config_reset() {
  config = ConfigRecord{};
  video_seg = 0xB800;
  config_saved = true;
  config_save_error = nullptr;
}
