/*
 * Checks an adapter's frame memory against a desktop by painting that desktop with the screen
 * model and comparing the two pictures byte for byte. The waiting form repeats the check for
 * callers whose frame may still be on its way.
 */
#include "tests/support/frame_compare.h"

#include <thread>

#include "tests/support/screen_model.h"

namespace usbdisp::testing {

namespace {
constexpr std::size_t kFrameBytesPerPixel = 3;
constexpr std::size_t kDesktopBytesPerPixel = 4;
}  // namespace

std::string VisibleFrameDifference(const emu::Adapter& adapter, std::uint32_t width, std::uint32_t height,
                                   const std::uint8_t* desktop32) {
  ScreenSettings settings;
  // Mode and visible size are equal, so no border is left around the desktop. Its length below
  // comes from the same width and height, so PaintDesktop cannot run short and its result is
  // dropped.
  settings.modeWidth = settings.visibleWidth = width;
  settings.modeHeight = settings.visibleHeight = height;
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  FramePicture expected = BlackFrame(settings);
  PaintDesktop(expected, settings, {desktop32, pixels * kDesktopBytesPerPixel, 32});
  const FramePicture actual{width, height, adapter.FrameMemory(0, pixels * kFrameBytesPerPixel)};
  if (actual.bytes.size() != expected.bytes.size()) return "frame memory is shorter than the desktop";
  return CompareFrames(expected, actual);
}

std::string WaitForVisibleFrame(const emu::Adapter& adapter, std::uint32_t width, std::uint32_t height,
                                const std::uint8_t* desktop32, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Compared once before the clock is looked at, so a zero limit still gives a real answer.
  std::string difference = VisibleFrameDifference(adapter, width, height, desktop32);
  while (!difference.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    difference = VisibleFrameDifference(adapter, width, height, desktop32);
  }
  return difference;
}

}  // namespace usbdisp::testing
