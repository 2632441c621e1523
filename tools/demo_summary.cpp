/*
 * Helpers that measure and picture a demo run. Traffic figures come from the machine's
 * per-endpoint totals and from the bus's transfer records, while desktop pictures are converted
 * straight from the client's frame buffer, without passing through the adapter. Wait for the data
 * pipe to go quiet before reading totals, or transfers still under way are missed.
 */
#include "tools/demo_summary.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "emulator/bandwidth_model.h"
#include "tools/demo_palette.h"

namespace tools {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kDataEndpoint = 0x02;
constexpr std::uint16_t kHighSpeedPacket = 512;
constexpr std::size_t kPixelRectangleHeaderBytes = 21;
// The worker is idle once the DataPipe has been quiet this long.
constexpr auto kQuietPeriod = std::chrono::milliseconds(150);
// Counted from the start of the wait and not extended by traffic, so a pipe that never goes quiet
// cannot hold the caller for good.
constexpr auto kDrainLimit = std::chrono::seconds(20);

struct Pipe {
  std::uint8_t endpoint;
  const char* role;
};
constexpr Pipe kPipes[] = {{0x03, "command packets"}, {0x81, "replies"}, {0x02, "pixel data"}};

std::uint64_t DataBytes(const EmbeddedMachine& machine) {
  const auto totals = machine.Summary().Totals();
  const auto found = totals.find(kDataEndpoint);
  return found == totals.end() ? 0 : found->second.bytes;
}

}  // namespace

// Polls the data pipe's byte total every 5 ms and restarts the quiet period whenever it has
// changed. Returns in the same way whether the pipe went quiet or the limit ran out.
void WaitForQuietDataPipe(const EmbeddedMachine& machine) {
  const auto limit = Clock::now() + kDrainLimit;
  std::uint64_t seen = DataBytes(machine);
  auto quietSince = Clock::now();
  while (Clock::now() < limit && Clock::now() - quietSince < kQuietPeriod) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::uint64_t now = DataBytes(machine);
    if (now != seen) {
      seen = now;
      quietSince = Clock::now();
    }
  }
}

double QuietSeconds() { return std::chrono::duration<double>(kQuietPeriod).count(); }

// Recognises a rectangle by its header, a transfer on the data pipe with a requested length of
// exactly 21 bytes, so the pixel data that follows is not counted.
std::uint64_t PixelRectanglesSent(EmbeddedMachine& machine) {
  std::uint64_t sent = 0;
  for (const sim::TransferRecord& record : machine.Machine().Bus().Transfers()) {
    if (record.endpoint == kDataEndpoint && record.requested == kPixelRectangleHeaderBytes) ++sent;
  }
  return sent;
}

// The frame must hold width * height pixels with no padding between rows. Depths of 8 and 16 bits
// have their own branches; anything else is read as blue, green, red from the lowest byte, and a
// fourth byte is skipped. An 8-bit frame is looked up in the demo's palette, so its indices must
// have been made for that table.
emu::Image FrameImage(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
                      std::uint32_t bitsPerPixel) {
  emu::Image image{width, height, {}};
  image.rgb.resize(std::size_t{width} * height * 3);
  const std::uint32_t bytes = bitsPerPixel / 8;
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    const std::uint8_t* p = &frame[i * bytes];
    std::uint8_t* out = &image.rgb[i * 3];
    if (bytes == 1) {
      const std::uint32_t rgb = PaletteColour(DemoPalette(), p[0]);
      out[0] = static_cast<std::uint8_t>(rgb >> 16);
      out[1] = static_cast<std::uint8_t>(rgb >> 8);
      out[2] = static_cast<std::uint8_t>(rgb);
    } else if (bytes == 2) {
      const unsigned word = p[0] | p[1] << 8;
      // The components are 5, 6 and 5 bits wide, shifted up with the low bits left zero: 0xFFFF
      // becomes 248, 252, 248 and not full white.
      out[0] = static_cast<std::uint8_t>(((word >> 11) & 0x1F) << 3);
      out[1] = static_cast<std::uint8_t>(((word >> 5) & 0x3F) << 2);
      out[2] = static_cast<std::uint8_t>((word & 0x1F) << 3);
    } else {
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
    }
  }
  return image;
}

emu::Image DesktopImage(const sim::KernelDisplayClient& client) {
  return FrameImage(client.FrameBuffer().data(), client.Width(), client.Height(), client.BitsPerPixel());
}

void PrintPipeTotals(const std::map<std::uint8_t, EndpointTotals>& totals, std::uint64_t frames, bool usb2,
                     const char* what) {
  std::uint64_t busNs = 0;
  for (const Pipe& pipe : kPipes) {
    const auto found = totals.find(pipe.endpoint);
    const EndpointTotals sum = found == totals.end() ? EndpointTotals{} : found->second;
    fmt::print("   {:#04x} {:<16} {:6} transfers {:10} bytes\n", pipe.endpoint, pipe.role, sum.transfers, sum.bytes);
    // Each pipe's bytes are timed as one bulk transfer and the times added up, as the pipes share
    // one bus. With 30 frames and 0.5 s in total, the line below reports at most 60.0 per second.
    busNs += emu::BulkTransferTimeNs(sum.bytes, kHighSpeedPacket, false);
  }
  if (usb2) {
    const double busSeconds = static_cast<double>(busNs) * 1e-9;
    fmt::print("   on a USB 2.0 high-speed bus these bytes take {:.2f} s: at most {:.1f} {} per second\n", busSeconds,
               static_cast<double>(frames) / busSeconds, what);
  }
}

}  // namespace tools
