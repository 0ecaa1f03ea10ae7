#include "host/tnc/tnc_monitor.h"

namespace host {

std::string tnc_monitor_line(const ax25::Frame& f) {
  std::string line = ax25::frame_path_text(f);
  if (f.type != ax25::FrameType::UI) line += " <" + ax25::frame_control_text(f) + ">";
  const bool has_text = f.type == ax25::FrameType::I || f.type == ax25::FrameType::UI;
  if (!has_text) return line;
  line += ":";
  if (f.info.empty()) return line;
  line += " ";
  size_t n = f.info.size();
  if (f.info[n - 1] == '\r') --n;
  const size_t shown = std::min(n, kMonitorTextMax);
  for (size_t i = 0; i < shown; ++i) {
    const uint8_t b = f.info[i];
    if (b < 0x20 || b == 0x7F) {
      line += '^';
      // Adding 0x40 gives the caret letter, so 0x1B shows as ^[.
      line += static_cast<char>(b == 0x7F ? '?' : b + '@');
    } else {
      line += static_cast<char>(b);
    }
  }
  if (shown < n) line += "...";
  return line;
}

}  // namespace host
