#include "tools/desktop_record.h"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "sim/x_desktop/desktop_recorder.h"
#include "tools/tool_error.h"

namespace tools {

void RunDesktopRecord(const RecordOptions& options) {
  std::string error;
  std::unique_ptr<sim::XScreen> screen = sim::XScreen::Open(options.display, &error);
  if (!screen) throw ToolError(error);
  auto writer = sim::RecordingWriter::Create(
      options.out, {screen->Width(), screen->Height(), screen->BitsPerPixel()}, &error);
  if (!writer) throw FileError(fmt::format("--out: {}", error));
  fmt::print("recording {} ({}x{}, {} bits per pixel) for {:.1f} s into {}\n", screen->Name(), screen->Width(),
             screen->Height(), screen->BitsPerPixel(), options.seconds, options.out);
  std::fflush(stdout);
  const std::atomic<bool> never{false};
  sim::RecordingTotals totals;
  const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(options.seconds));
  if (!sim::RecordDesktop(*screen, *writer, duration, never, &totals, &error)) throw ToolError(error);
  fmt::print("{} updates, {} areas, {} pixel bytes; the final frame closes the recording\n", totals.updates,
             totals.areas, totals.pixelBytes);
}

}  // namespace tools
