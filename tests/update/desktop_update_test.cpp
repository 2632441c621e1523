// A client's desktop reaching the adapter's frame memory through the update
// worker: plain, rotated, mirrored, flipped and windowed, in 16, 24 and 32
// bits, compared pixel for pixel with a picture computed here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hw/mode_set.h"
#include "tests/support/worker_idle.h"
#include "tests/update/worker_machine.h"
#include "update/update_queue.h"

namespace usbdisp {
namespace {

struct DesktopCase {
  const char* name;
  std::uint32_t modeNumber;
  std::uint32_t rotation;
  std::uint32_t activeClient;
  std::uint32_t mirrorMode;
  bool window;  // an 800 x 600 source window centred on the mode
};

const DesktopCase kCases[] = {
    {"Plain32", 22, 0, 0, 1, false},
    {"Plain24", 20, 0, 0, 1, false},
    {"Plain16", 18, 0, 0, 1, false},
    {"Plain32Width1366", 67, 0, 0, 1, false},
    {"Plain16Width1366", 65, 0, 0, 1, false},
    {"Plain32Size1920x1200", 91, 0, 0, 1, false},
    {"QuarterTurn32", 22, 1, 0, 1, false},
    {"HalfTurn16", 18, 2, 0, 1, false},
    {"ThreeQuarterTurn24", 20, 3, 0, 1, false},
    {"QuarterTurn32Size1920x1200", 91, 1, 0, 1, false},
    {"Mirrored32", 22, 0, 1, 2, false},
    {"Flipped16", 18, 0, 1, 3, false},
    {"MirroredIgnoredForThePrimary", 22, 0, 0, 2, false},
    {"Mirrored32Size1920x1200", 91, 0, 1, 2, false},
    {"Mirrored32Width1366", 67, 0, 1, 2, false},
    {"Mirrored16Width1366", 65, 0, 1, 2, false},
    {"Flipped32Width1366", 67, 0, 1, 3, false},
    {"Window32", 22, 0, 1, 1, true},
    {"WindowMirrored32", 22, 0, 1, 2, true},
    {"WindowFlipped24", 20, 0, 1, 3, true},
};

// A deterministic desktop: every pixel's bytes differ from its neighbours'.
std::vector<std::uint8_t> DrawDesktop(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * bytesPerPixel);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  return pixels;
}

// The 24-bit blue, green, red the adapter stores for one desktop pixel.
std::array<std::uint8_t, 3> FramePixel(const std::uint8_t* pixel, std::uint32_t bytesPerPixel) {
  if (bytesPerPixel == 2) {
    const unsigned word = pixel[0] | pixel[1] << 8;
    return {static_cast<std::uint8_t>((word & 0x1F) << 3), static_cast<std::uint8_t>(((word >> 5) & 0x3F) << 2),
            static_cast<std::uint8_t>(((word >> 11) & 0x1F) << 3)};
  }
  return {pixel[0], pixel[1], pixel[2]};
}

// Where desktop pixel (x, y) of a W x H desktop lands on a mode M wide and
// N high, as the transform in force places it.
void PlacePixel(const DesktopCase& c, std::int32_t w, std::int32_t h, std::int32_t m, std::int32_t n, std::int32_t x,
                std::int32_t y, std::int32_t* px, std::int32_t* py) {
  const std::int32_t ox = c.window ? (m - w) / 2 : 0;
  const std::int32_t oy = c.window ? (n - h) / 2 : 0;
  *px = x + ox;
  *py = y + oy;
  if (c.activeClient != 0 && c.mirrorMode == 2) *px = m - 1 - *px;
  if (c.activeClient != 0 && c.mirrorMode == 3) *py = n - 1 - *py;
  switch (c.rotation) {
    case 1: *px = h - 1 - y; *py = x; break;
    case 2: *px = w - 1 - x; *py = h - 1 - y; break;
    case 3: *px = y; *py = w - 1 - x; break;
    default: break;
  }
}

class DesktopUpdate : public testing::WorkerMachine {
 protected:
  DesktopUpdate() { clockScale_ = 100.0; }

  // The visible part of the adapter's frame: ModeWidth x ModeHeight pixels.
  std::vector<std::uint8_t> Frame() const {
    return adapter_.FrameMemory(0, static_cast<std::size_t>(extension_->ModeWidth) * extension_->ModeHeight * 3);
  }

  // Empty when the frame shows the expected picture, else the first
  // difference.
  std::string Compare(const DesktopCase& c, const std::vector<std::uint8_t>& desktop,
                      const std::vector<std::uint8_t>& frame) const {
    const auto w = static_cast<std::int32_t>(extension_->VisibleWidth);
    const auto h = static_cast<std::int32_t>(extension_->VisibleHeight);
    const auto m = static_cast<std::int32_t>(extension_->ModeWidth);
    const auto n = static_cast<std::int32_t>(extension_->ModeHeight);
    const std::uint32_t bytes = extension_->BitsPerPixel / 8;
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        std::int32_t px = 0;
        std::int32_t py = 0;
        PlacePixel(c, w, h, m, n, x, y, &px, &py);
        if (px >= m || py >= n) continue;  // a turned desktop larger than the mode is cut to it
        const auto expected = FramePixel(&desktop[(static_cast<std::size_t>(y) * w + x) * bytes], bytes);
        const std::uint8_t* got = &frame[(static_cast<std::size_t>(py) * m + px) * 3];
        if (std::memcmp(got, expected.data(), 3) != 0) {
          return "desktop pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") shows wrong at (" +
                 std::to_string(px) + ", " + std::to_string(py) + ")";
        }
      }
    }
    return {};
  }

  // Waits (with a deadline) until the frame shows the case's picture.
  std::string CompareWhenSent(const DesktopCase& c, const std::vector<std::uint8_t>& desktop) const {
    std::string difference = "never compared";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!difference.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      difference = Compare(c, desktop, Frame());
    }
    return difference;
  }

  // Every line sent lies in the visible frame: none runs on past its end.
  void ExpectEveryLineInTheFrame() {
    const std::uint64_t frameEnd = std::uint64_t{extension_->ModeWidth} * extension_->ModeHeight;
    for (const testing::SentRectangle& sent : SentRectangles()) {
      EXPECT_LE((std::uint64_t{sent.y} + sent.height - 1) * extension_->ModeWidth + sent.x + sent.width, frameEnd)
          << sent.width << "x" << sent.height << " at (" << sent.x << ", " << sent.y << ")";
    }
  }

  void PostWholeDesktop() {
    const UpdateRectangle whole = {0, 0, static_cast<std::int32_t>(extension_->VisibleWidth),
                                   static_cast<std::int32_t>(extension_->VisibleHeight)};
    PostUpdateRectangle(Device(), &whole);
  }
};

TEST_F(DesktopUpdate, TheAdaptersFrameShowsTheClientsDesktop) {
  for (const DesktopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    plat::DeviceObject* device = Device();
    StopUpdateWorker(device);
    extension_->Rotation = c.rotation;
    extension_->ActiveClient = c.activeClient;
    extension_->MirrorMode = c.mirrorMode;
    extension_->SourceWindowActive = c.window;
    extension_->SourceWidth = 800;
    extension_->SourceHeight = 600;
    extension_->SourceWindow = {0, 0, 800, 600};
    SetDisplayMode(device, c.modeNumber);
    machine_->Bus().ClearTransfers();
    const std::vector<std::uint8_t> desktop =
        DrawDesktop(extension_->VisibleWidth, extension_->VisibleHeight, extension_->BitsPerPixel / 8);
    ASSERT_TRUE(StartUpdateWorker(device, const_cast<std::uint8_t*>(desktop.data())));
    PostWholeDesktop();
    EXPECT_EQ(CompareWhenSent(c, desktop), "");
    EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
    ExpectEveryLineInTheFrame();
    StopUpdateWorker(device);
  }
}

// A turn set after the mode set leaves the desktop unturned: its turned
// picture is taller than the mode, and only its part on the mode is sent,
// nothing past the visible frame (the overlay buffers follow it).
TEST_F(DesktopUpdate, ATurnAfterTheModeSetShowsOnlyThePartOnTheMode) {
  const DesktopCase cases[] = {
      {"QuarterTurn32", 22, 1, 0, 1, false},
      {"ThreeQuarterTurn16", 18, 3, 0, 1, false},
      {"QuarterTurn8", 16, 1, 0, 1, false},
  };
  for (const DesktopCase& c : cases) {
    SCOPED_TRACE(c.name);
    plat::DeviceObject* device = Device();
    StopUpdateWorker(device);
    extension_->Rotation = 0;
    SetDisplayMode(device, c.modeNumber);
    extension_->Rotation = c.rotation;
    machine_->Bus().ClearTransfers();
    const std::vector<std::uint8_t> desktop =
        DrawDesktop(extension_->VisibleWidth, extension_->VisibleHeight, extension_->BitsPerPixel / 8);
    ASSERT_TRUE(StartUpdateWorker(device, const_cast<std::uint8_t*>(desktop.data())));
    PostWholeDesktop();
    // An 8-bit frame holds colour-table indices, which this picture does not model.
    if (extension_->BitsPerPixel != 8) {
      EXPECT_EQ(CompareWhenSent(c, desktop), "");
    }
    EXPECT_TRUE(testing::WaitForIdleWorker(*machine_, extension_));
    EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
    ExpectEveryLineInTheFrame();
    StopUpdateWorker(device);
  }
}

}  // namespace
}  // namespace usbdisp
