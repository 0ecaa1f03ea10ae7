// UART driver for one 8250-family serial port: receive under interrupt
// into RxRing, send by polling. Register names follow the 8250 data sheet.
#include "serial/com.h"

#include "core/config.h"
#include "core/keyboard.h"
#include "core/main_loop.h"
#include "pc/pc.h"
#include "screen/window.h"

RxRing rx_ring = {{}, 0, 0, RX_RING_SIZE};

// Offsets from the port base.
constexpr uint16_t UART_RBR = 0;  // read: receiver buffer
constexpr uint16_t UART_THR = 0;  // write: transmitter holding
constexpr uint16_t UART_DLL = 0;  // divisor low byte while LCR bit 7
constexpr uint16_t UART_IER = 1;
constexpr uint16_t UART_DLM = 1;  // divisor high byte while LCR bit 7
constexpr uint16_t UART_IIR = 2;
constexpr uint16_t UART_LCR = 3;
constexpr uint16_t UART_MCR = 4;
constexpr uint16_t UART_LSR = 5;
constexpr uint16_t UART_MSR = 6;

constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint8_t LCR_8N1 = 0x03;
constexpr uint8_t MCR_LOOPBACK = 0x10;
constexpr uint8_t MCR_DTR_RTS = 0x03;
constexpr uint8_t MCR_DTR_RTS_OUT2 = 0x0B;  // OUT2 gates the IRQ line
constexpr uint8_t MCR_DTR_OUT2 = 0x09;      // RTS dropped: peer, hold on
constexpr uint8_t IER_RX_DATA = 0x01;
constexpr uint8_t IIR_CAUSE_MASK = 0x06;
constexpr uint8_t IIR_RX_DATA = 0x04;
constexpr uint8_t LSR_THR_EMPTY = 0x20;
constexpr uint8_t MSR_CTS = 0x10;

constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint16_t PIC_MASK_PORT = 0x21;
constexpr uint8_t PIC_EOI = 0x20;
// Clears the mask bits of IRQ 3, 4 and 7, whatever IRQ is configured.
constexpr uint8_t PIC_UNMASK_COM = 0x67;

constexpr uint32_t UART_CLOCK_DIVIDEND = 115200;
constexpr int COM_SETTLE_PASSES = 10000;

// The serial ports of a PC and the interrupt line each one raises.
struct ComPortSlot {
  uint16_t base;
  int16_t irq;
};
constexpr ComPortSlot COM_PORT_SLOTS[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
// IRQ 0 timer, 1 keyboard, 2 cascade: their vectors belong to the machine.
constexpr int16_t COM_FIRST_FREE_IRQ = 3;
constexpr int16_t COM_LAST_IRQ = 7;

// False when no UART sits at the port base: then no register is touched,
// for at another base the writes would reach some other device.
static bool com_uart_present = true;
bool com_rts_dropped = false;
static bool com_vector_installed = false;
static uint8_t com_vector = 0;
static PcIsr com_saved_vector = nullptr;
static bool com_mask_changed = false;
static uint8_t com_saved_mask = 0;
// Written in the settle delay so that the loop is not an empty one.
static volatile uint16_t com_delay_sink = 0;

static uint16_t com_port(uint16_t offset) {
  return static_cast<uint16_t>(config.port_base + offset);
}

static void com_settle_delay() {
  for (int i = 0; i < COM_SETTLE_PASSES; ++i) com_delay_sink = static_cast<uint16_t>(i);
}

// Speeds 0 and 1 have no 16-bit divisor; divisor 1 is the nearest there is.
static uint16_t com_divisor() {
  if (config.speed <= 1) {
    win_printf("Speed %u cannot be set on the port; using 115200\r\n", config.speed);
    return 1;
  }
  return static_cast<uint16_t>(UART_CLOCK_DIVIDEND / config.speed);
}

static const ComPortSlot* com_slot_at(uint16_t base) {
  for (const ComPortSlot& s : COM_PORT_SLOTS)
    if (s.base == base) return &s;
  return nullptr;
}

// One line, within a screen row, for the first setting that keeps the
// port from working; true when the interrupt handler may be installed.
static bool com_check_settings(const ComPortSlot* slot) {
  static const char* const machine_irq_owner[COM_FIRST_FREE_IRQ] = {"timer", "keyboard", "cascade"};
  if (slot == nullptr) {
    win_printf("No COM port at %X: nothing is sent or received. Delete KAVOT.DEF to set up.\r\n",
               config.port_base);
    return false;
  }
  if (config.irq < 0 || config.irq > COM_LAST_IRQ) {
    win_printf("IRQ %d is not one of 0 to 7: nothing is received. Delete KAVOT.DEF to set up.\r\n",
               config.irq);
    return false;
  }
  if (config.irq < COM_FIRST_FREE_IRQ) {
    win_printf("IRQ %d is the %s's: nothing is received. Delete KAVOT.DEF to set up.\r\n", config.irq,
               machine_irq_owner[config.irq]);
    return false;
  }
  if (config.irq != slot->irq)
    win_printf("COM port %X uses IRQ %d, not %d: nothing is received. Delete KAVOT.DEF to set up.\r\n",
               config.port_base, slot->irq, config.irq);
  return true;
}

void com_open() {
  com_uart_present = com_slot_at(config.port_base) != nullptr;
  const bool irq_usable = com_check_settings(com_slot_at(config.port_base));
  if (!com_uart_present) return;
  const uint16_t divisor = com_divisor();

  pc_outb(com_port(UART_IER), 0x00);
  pc_outb(com_port(UART_MCR), MCR_LOOPBACK);
  pc_outb(com_port(UART_LCR), LCR_DLAB);
  pc_outb(com_port(UART_DLL), static_cast<uint8_t>(divisor & 0xFF));
  pc_outb(com_port(UART_DLM), static_cast<uint8_t>(divisor >> 8));
  pc_outb(com_port(UART_LCR), LCR_8N1);
  pc_outb(com_port(UART_MCR), MCR_DTR_RTS);
  pc_inb(com_port(UART_RBR));
  com_settle_delay();
  pc_inb(com_port(UART_RBR));

  if (irq_usable) {
    com_vector = static_cast<uint8_t>(config.irq + 8);
    com_saved_vector = pc_getvect(com_vector);
    pc_setvect(com_vector, com_isr);
    com_vector_installed = true;
    com_saved_mask = pc_inb(PIC_MASK_PORT);
    pc_outb(PIC_MASK_PORT, static_cast<uint8_t>(com_saved_mask & PIC_UNMASK_COM));
    com_mask_changed = true;
  }

  pc_outb(com_port(UART_MCR), MCR_DTR_RTS_OUT2);
  com_rts_dropped = false;
  pc_inb(com_port(UART_RBR));
  com_settle_delay();
  pc_inb(com_port(UART_RBR));
  pc_outb(com_port(UART_IER), IER_RX_DATA);
}

// Runs with interrupts disabled; one byte per interrupt. The free count
// is read once: nothing else changes it meanwhile.
void com_isr() {
  if ((pc_inb(com_port(UART_IIR)) & IIR_CAUSE_MASK) == IIR_RX_DATA) {
    const uint8_t byte = pc_inb(com_port(UART_RBR));
    uint16_t free = rx_ring.free_count;
    if (free != 0) {
      const uint16_t at = rx_ring.write_pos;
      rx_ring.storage[at] = byte;
      rx_ring.write_pos = at + 1 < RX_RING_SIZE ? static_cast<uint16_t>(at + 1) : 0;
      free = static_cast<uint16_t>(free - 1);
      rx_ring.free_count = free;
    }
    // Hold the peer back before the ring fills; one that ignores RTS
    // loses only what the ring cannot hold.
    if (!com_rts_dropped && free < RX_RTS_OFF_FREE) {
      pc_outb(com_port(UART_MCR), MCR_DTR_OUT2);
      com_rts_dropped = true;
    }
  }
  pc_outb(PIC_COMMAND_PORT, PIC_EOI);
}

void com_raise_rts() {
  pc_outb(com_port(UART_MCR), MCR_DTR_RTS_OUT2);
  com_rts_dropped = false;
}

int16_t com_waitc() {
  for (;;) {
    const int16_t c = com_getc();
    if (c >= 0) return c;
    pc_idle();
  }
}

// A wait for the line that found nothing: give the time slice away, and
// let Alt/X end the program if the line never comes.
static void com_wait_step() {
  pc_idle_key_wait();
  if (kbd_alt_x_waiting()) quit_program();
}

[[gnu::always_inline]] static inline void com_wait_thr_empty() {
  while ((pc_inb(com_port(UART_LSR)) & LSR_THR_EMPTY) == 0) com_wait_step();
}

static void com_putc_waiting(uint16_t value) {
  if (config.cts_wait != 0) {
    while ((pc_inb(com_port(UART_MSR)) & MSR_CTS) == 0) com_wait_step();
  }
  com_wait_thr_empty();
  pc_outb(com_port(UART_THR), static_cast<uint8_t>(value & 0xFF));
}

// Most bytes find no CTS wait set and THR empty: one LSR read, no loop.
void com_putc(uint16_t value) {
  if (!com_uart_present) [[unlikely]]
    return;
  if (config.cts_wait != 0 || (pc_inb(com_port(UART_LSR)) & LSR_THR_EMPTY) == 0) [[unlikely]] {
    com_putc_waiting(value);
    return;
  }
  pc_outb(com_port(UART_THR), static_cast<uint8_t>(value & 0xFF));
}

// Never waits for CTS: the YAPP cancel packet must get out even then.
void com_puts(const char* text) {
  if (!com_uart_present) return;
  for (const char* p = text; *p != '\0'; ++p) {
    com_wait_thr_empty();
    pc_outb(com_port(UART_THR), static_cast<uint8_t>(*p));
  }
}

bool com_port_present() { return com_uart_present; }

// Only the mask bits that com_open cleared get their old state back.
void com_restore_interrupt() {
  if (com_mask_changed) {
    const uint8_t now = pc_inb(PIC_MASK_PORT);
    const uint8_t restored = static_cast<uint8_t>((now & PIC_UNMASK_COM) |
                                                  (com_saved_mask & ~PIC_UNMASK_COM));
    pc_outb(PIC_MASK_PORT, restored);
    com_mask_changed = false;
  }
  if (com_vector_installed) {
    pc_setvect(com_vector, com_saved_vector);
    com_vector_installed = false;
  }
}

void com_reset() {
  for (uint8_t& b : rx_ring.storage) b = 0;
  rx_ring.write_pos = 0;
  rx_ring.read_pos = 0;
  rx_ring.free_count = RX_RING_SIZE;
  com_uart_present = true;
  com_rts_dropped = false;
  com_vector_installed = false;
  com_vector = 0;
  com_saved_vector = nullptr;
  com_mask_changed = false;
  com_saved_mask = 0;
}
