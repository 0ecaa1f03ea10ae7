// The BIOS and DOS services that pc_int86 reaches, and the pieces of them
// that other services reuse.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/machine_impl.h"

namespace pc {

void bios_video_int10(Machine::Impl& m, PcRegs& r);
void bios_equipment_int11(Machine::Impl& m, PcRegs& r);
void bios_keyboard_int16(Machine::Impl& m, PcRegs& r);

// Teletype output at the cursor (int 10h function 0Eh).
void bios_teletype(Machine::Impl& m, uint8_t ch);
// The next keystroke word as int 16h function 00h returns it, taken from
// the buffer; nothing when none waits. Never waits itself.
std::optional<uint16_t> bios_take_key(Machine::Impl& m);

}  // namespace pc
