#include "tests/support/frame_compare.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace usbdisp::testing {

namespace {
constexpr std::size_t kFrameBytesPerPixel = 3;
constexpr std::size_t kDesktopBytesPerPixel = 4;
}  // namespace

std::string VisibleFrameDifference(const emu::Adapter& adapter, std::uint32_t width, std::uint32_t height,
                                   const std::uint8_t* desktop32) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  const std::vector<std::uint8_t> frame = adapter.FrameMemory(0, pixels * kFrameBytesPerPixel);
  if (frame.size() < pixels * kFrameBytesPerPixel) return "frame memory is shorter than the desktop";
  for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
    const std::uint8_t* shown = &frame[pixel * kFrameBytesPerPixel];
    if (!std::equal(shown, shown + kFrameBytesPerPixel, desktop32 + pixel * kDesktopBytesPerPixel)) {
      return "pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) + ") differs";
    }
  }
  return {};
}

std::string WaitForVisibleFrame(const emu::Adapter& adapter, std::uint32_t width, std::uint32_t height,
                                const std::uint8_t* desktop32, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string difference = VisibleFrameDifference(adapter, width, height, desktop32);
  while (!difference.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    difference = VisibleFrameDifference(adapter, width, height, desktop32);
  }
  return difference;
}

}  // namespace usbdisp::testing
