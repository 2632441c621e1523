// Records an X screen as a desktop workload: the whole screen first, then
// every damaged area with its pixels and time, and at the end whatever
// changed after the last damage report, then the final frame, so that the
// updates compose exactly the screen as it was at the end.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "sim/x_desktop/desktop_recording.h"
#include "sim/x_desktop/x_screen.h"

namespace sim {

struct RecordingTotals {
  std::uint64_t updates = 0;
  std::uint64_t areas = 0;
  std::uint64_t pixelBytes = 0;
};

// Runs for `duration` or until `stop` turns true. False with the reason
// when the X server goes away or the file cannot be written.
bool RecordDesktop(XScreen& screen, RecordingWriter& writer, std::chrono::milliseconds duration,
                   const std::atomic<bool>& stop, RecordingTotals* totals, std::string* error);

}  // namespace sim
