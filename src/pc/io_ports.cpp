// The I/O port space: each port goes to the device behind it; ports with
// nothing behind them read FFh and ignore writes, as on an open ISA bus.
#include "pc/machine_impl.h"
#include "pc/pc.h"

namespace pc {

uint8_t Machine::Impl::io_read_other(uint16_t port) {
  switch (port) {
    case Pic8259::COMMAND_PORT:
    case Pic8259::MASK_PORT:
      return pic.read(port);
    case KeyboardCtrl::DATA_PORT:
    case KeyboardCtrl::CONTROL_PORT:
      return keyboard.read(port);
    default:
      break;
  }
  return 0xFF;
}

void Machine::Impl::io_write_other(uint16_t port, uint8_t value) {
  switch (port) {
    case Pic8259::COMMAND_PORT:
    case Pic8259::MASK_PORT:
      pic.write(port, value);
      return;
    case KeyboardCtrl::DATA_PORT:
    case KeyboardCtrl::CONTROL_PORT:
      keyboard.write(port, value);
      return;
    default:
      break;
  }
}

}  // namespace pc

