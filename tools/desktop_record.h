// `usbdisp desktop record :N --seconds S --out FILE`: an X display's
// screen recorded as a desktop workload (sim/x_desktop/desktop_recording.h
// describes the file).
#pragma once
#include <string>

namespace tools {

struct RecordOptions {
  std::string display;  // ":N"
  double seconds = 5;
  std::string out;
};

// Throws ToolError when the display cannot be used or goes away, FileError
// when the file cannot be written.
void RunDesktopRecord(const RecordOptions& options);

}  // namespace tools
