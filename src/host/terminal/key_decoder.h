// The user's keys as PC keystrokes: what an enhanced PC keyboard and its
// BIOS would report for each key that the terminal (through libtermkey)
// tells us about.
#pragma once

#include <termkey.h>

#include <optional>
#include <vector>

#include "pc/host_ports.h"

namespace host {

// The keystroke for one decoded terminal key, or nothing when a PC
// keyboard has no such key (mouse reports, unknown sequences, characters
// outside code page 437). Pure: tests call it with a made-up key.
std::optional<pc::KeyEvent> pc_keystroke(const TermKeyKey& key);

// The keystroke of a byte that libtermkey decodes by itself whatever the
// terminal, its flags or its state (printable ASCII, 20h-7Eh, with nothing
// of a sequence waiting before it), as it would give it; nothing for any
// other byte. Lets a typed character skip the parser.
std::optional<pc::KeyEvent> plain_byte_keystroke(unsigned char byte);

// Turns a stream of terminal keys into keystrokes. Keeps the little state
// needed for the Linux console's F1-F5 (ESC [ [ A..E), which the generic
// parser splits into an unknown "CSI [" and a letter when $TERM is not
// "linux".
class KeyDecoder {
 public:
  explicit KeyDecoder(TermKey* tk) : tk_(tk) {}

  enum class Taken {
    all,        // nothing left over
    wait_more,  // a partial sequence: look again after the wait time
  };
  // Takes every complete key waiting in libtermkey's buffer. With `force`
  // a lone ESC or a partial sequence is taken as it stands (the wait time
  // has passed).
  Taken take_keys(bool force, std::vector<pc::KeyEvent>& out);

  // One decoded key; false when it gives no keystroke (yet).
  bool decode(const TermKeyKey& key, pc::KeyEvent& out);

 private:
  TermKey* tk_;
  bool after_csi_bracket_ = false;
};

}  // namespace host
