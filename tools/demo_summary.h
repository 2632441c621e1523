// What the demos tell at their end, and the waits they share: the DataPipe
// gone quiet (the worker has sent what was posted), the pixel rectangles
// that crossed it, a picture of a client's desktop, and the bytes per pipe
// with what a USB 2.0 high-speed bus would allow.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "emulator/types.h"
#include "sim/display_client.h"
#include "tools/embedded_machine.h"

namespace tools {

// Returns once the DataPipe has been quiet for a while (at most 20 s).
void WaitForQuietDataPipe(const EmbeddedMachine& machine);
// How long WaitForQuietDataPipe waits after the last transfer.
double QuietSeconds();
// Pixel-rectangle headers sent on the DataPipe since the bus record was cleared.
std::uint64_t PixelRectanglesSent(EmbeddedMachine& machine);
// The client's desktop as an RGB picture: 16-bit pixels widened as the
// adapter widens them, 8-bit indices looked up in the demo's palette.
emu::Image DesktopImage(const sim::KernelDisplayClient& client);
// The same for a desktop frame held elsewhere.
emu::Image FrameImage(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel);
// One line per pipe; with `usb2`, the bus time of their bytes and the rate
// of `frames` it allows, named `what` ("frames", "updates").
void PrintPipeTotals(const std::map<std::uint8_t, EndpointTotals>& totals, std::uint64_t frames, bool usb2,
                     const char* what);

}  // namespace tools
