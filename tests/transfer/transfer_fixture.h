// A started program on the test machine, as the transfer commands find it:
// configuration set, UART open, window cleared, scrollback store in place,
// capture off.
#pragma once

#include <cstring>
#include <string>

#include "core/config.h"
#include "pc/pc.h"
#include "screen/rx_display.h"
#include "screen/scrollback.h"
#include "screen/window.h"
#include "serial/com.h"
#include "support/program_fixture.h"
#include "transfer/capture.h"

namespace test {

class TransferTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    start_program();
  }

  void TearDown() override {
    // The machine closes whatever stream is still open when it goes.
    capture_reset();
    MachineTest::TearDown();
  }

  // What start-up does before the main loop, on the current machine.
  void start_program() {
    config_reset();
    com_reset();
    win_reset();
    scrollback_reset();
    capture_reset();
    config = ConfigRecord{9600, 0x3F8, 4, 0, 7, 0};
    video_seg = machine->video_segment();
    ASSERT_NO_FATAL_FAILURE(allocate_scrollback());
    scrollback.write_pos = 0;
    scrollback.line_count = 0;
    com_open();
    pc_enable();
    win_clear();
    win_gotoxy(1, 1);
  }

  // The main loop's receive step until the line and the ring stay empty.
  void receive_all() {
    for (int quiet = 0; quiet < 8;) {
      if (rx_display() == -1) {
        ++quiet;
        deliver();
      } else {
        quiet = 0;
      }
    }
  }

  bool ring_empty() const { return rx_ring.free_count == RX_RING_SIZE; }

  std::string cells() { return std::string(reinterpret_cast<const char*>(machine->video_cells()), 4000); }
};

}  // namespace test
