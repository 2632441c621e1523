// The second client's source window (slot 17) on the emulated adapter: what
// the whole visible frame shows for windows, sizes and offsets that do not
// fit the mode, plain and mirrored, and the frame size a later mode set
// derives from an oversized source. Nothing may reach the adapter outside
// its visible frame, and the adapter must report no protocol error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/client_tables.h"
#include "public/display_modes.h"
#include "public/ioctl_codes.h"
#include "tests/client/client_machine.h"

namespace usbdisp::testing {
namespace {

constexpr std::uint32_t kMode1024x768x32 = 22;

struct WindowCase {
  const char* name;
  std::uint32_t mirrorMode;
  UpdateRectangle window;
  std::uint32_t sourceWidth, sourceHeight, displayWidth, displayHeight;
  // Where the window's top-left client pixel shows when unmirrored, and how
  // much of the window fits the mode from there.
  std::int32_t offsetX, offsetY, shownWidth, shownHeight;
};

const WindowCase kCases[] = {
    // Larger than its source: the rows and columns past the mode's edges are cut.
    {"WindowLargerThanItsSource", 1, {0, 0, 1024, 768}, 800, 600, 1024, 768, 112, 84, 912, 684},
    // A display far taller than the mode centres the window on the mode.
    {"DisplayTallerThanTheMode", 1, {0, 0, 800, 600}, 800, 600, 1024, 10000, 112, 84, 800, 600},
    {"DisplayWiderThanTheMode", 1, {100, 50, 900, 650}, 800, 600, 70000, 768, 112, 84, 800, 600},
    // 1021 wide at offset 1: widened to 1024, mirrored from the mode's right edge.
    {"MirroredOddWidthAtOffsetOne", 2, {0, 0, 1021, 768}, 1021, 768, 1024, 768, 1, 0, 1021, 768},
    {"MirroredLargerThanItsSource", 2, {0, 0, 1024, 768}, 800, 600, 1024, 768, 112, 84, 912, 684},
    {"FlippedLargerThanItsSource", 3, {0, 0, 1024, 768}, 800, 600, 1024, 768, 112, 84, 912, 684},
};

// A deterministic desktop whose neighbouring pixels all differ.
std::vector<std::uint8_t> DrawDesktop(std::size_t bytes) {
  std::vector<std::uint8_t> pixels(bytes);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13 | 1);
  return pixels;
}

class WindowBounds : public ClientMachine {
 protected:
  void SetUp() override {
    ClientMachine::SetUp();
    ASSERT_EQ(SetValue(kIoctlSetActiveClient, 1).status, plat::kStatusSuccess);
  }

  std::int32_t ModeWidth() { return static_cast<std::int32_t>(Extension()->ModeWidth); }
  std::int32_t ModeHeight() { return static_cast<std::int32_t>(Extension()->ModeHeight); }

  // The visible frame as the picture every case expects: black, with the
  // shown part of the window placed (and mirrored or flipped within the
  // mode) as the case says.
  std::vector<std::uint8_t> Expected(const WindowCase& c, std::int32_t frameWidth) {
    const std::int32_t m = ModeWidth();
    const std::int32_t n = ModeHeight();
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(m) * n * 3, 0);
    for (std::int32_t j = 0; j < c.shownHeight; ++j) {
      for (std::int32_t i = 0; i < c.shownWidth; ++i) {
        std::int32_t x = c.offsetX + i;
        std::int32_t y = c.offsetY + j;
        if (c.mirrorMode == 2) x = m - 1 - x;
        if (c.mirrorMode == 3) y = n - 1 - y;
        const std::size_t from =
            (static_cast<std::size_t>(c.window.Top + j) * frameWidth + static_cast<std::size_t>(c.window.Left + i)) * 4;
        std::memcpy(&picture[(static_cast<std::size_t>(y) * m + x) * 3], &desktop_[from], 3);
      }
    }
    return picture;
  }

  std::vector<std::uint8_t> VisibleFrame() {
    return adapter_.FrameMemory(0, static_cast<std::size_t>(ModeWidth()) * ModeHeight() * 3);
  }

  // Empty when the frames are equal, else the first difference.
  static std::string Difference(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& actual,
                                std::int32_t width) {
    if (expected.size() != actual.size()) return "sizes differ";
    for (std::size_t i = 0; i < expected.size(); i += 3) {
      if (std::memcmp(&expected[i], &actual[i], 3) != 0) {
        const std::size_t pixel = i / 3;
        return "pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) + ") differs";
      }
    }
    return {};
  }

  // Waits (with a deadline) until the visible frame shows `expected`.
  std::string WaitForPicture(const std::vector<std::uint8_t>& expected) {
    std::string difference = "never compared";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!difference.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      difference = Difference(expected, VisibleFrame(), ModeWidth());
    }
    return difference;
  }

  // Frame memory past the visible frame that nothing but an overlay may write.
  bool PastTheFrameUntouched() {
    const std::size_t frameBytes = static_cast<std::size_t>(ModeWidth()) * ModeHeight() * 3;
    const std::vector<std::uint8_t> past = adapter_.FrameMemory(static_cast<std::uint32_t>(frameBytes), frameBytes);
    for (std::uint8_t byte : past) {
      if (byte != 0) return false;
    }
    return true;
  }

  std::vector<std::uint8_t> desktop_;
};

TEST_F(WindowBounds, TheVisibleFrameShowsOnlyThePartOfTheWindowThatFitsTheMode) {
  for (const WindowCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Writing a scaling record that is off ends the previous case's window.
    ScalingRecord off{};
    ASSERT_TRUE(SecondaryTable.AccessScalingRecord(Device(), &off, true));
    ASSERT_EQ(SetValue(kIoctlSetMirrorMode, c.mirrorMode).status, plat::kStatusSuccess);
    SecondaryTable.SetMode(Device(), kMode1024x768x32);
    ASSERT_EQ(Extension()->VisibleWidth, 1024u);
    desktop_ = DrawDesktop(std::size_t{1024} * 768 * 4);
    ASSERT_TRUE(SecondaryTable.StartUpdates(Device(), desktop_.data(), 0, 0, 0, 0));
    ASSERT_TRUE(SecondaryTable.SetSourceWindow(Device(), &c.window, c.sourceWidth, c.sourceHeight, c.displayWidth,
                                               c.displayHeight));
    EXPECT_EQ(WaitForPicture(Expected(c, 1024)), "");
    EXPECT_TRUE(PastTheFrameUntouched());
    EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
    ASSERT_TRUE(SecondaryTable.StopUpdates(Device()));
  }
}

TEST_F(WindowBounds, AModeSetTakesAnOversizedSourceOnlyAsFarAsTheModeReaches) {
  SecondaryTable.SetMode(Device(), kMode1024x768x32);
  const UpdateRectangle window = {0, 0, 800, 600};
  // A source width whose 32-bit line length wraps to 1024 bytes.
  ASSERT_TRUE(SecondaryTable.SetSourceWindow(Device(), &window, 0x40000100, 600, 1024, 768));
  SecondaryTable.SetMode(Device(), kMode1024x768x32);
  const DeviceExtension* e = Extension();
  ASSERT_EQ(e->VisibleWidth, 1024u);
  EXPECT_EQ(e->VisibleHeight, 600u);
  EXPECT_EQ(static_cast<std::int64_t>(e->FramePitch), std::int64_t{e->VisibleWidth} * 4);
  EXPECT_EQ(e->CenterOffsetX, 0u);
  EXPECT_EQ(e->CenterOffsetY, 84u);

  // The client sizes its frame from the mode set and shows the window.
  desktop_ = DrawDesktop(std::size_t{e->VisibleWidth} * e->VisibleHeight * 4);
  ASSERT_TRUE(SecondaryTable.StartUpdates(Device(), desktop_.data(), 0, 0, 0, 0));
  const WindowCase shown = {"", 1, window, 0, 0, 0, 0, 0, 84, 800, 600};
  EXPECT_EQ(WaitForPicture(Expected(shown, static_cast<std::int32_t>(e->VisibleWidth))), "");
  EXPECT_TRUE(PastTheFrameUntouched());
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
  ASSERT_TRUE(SecondaryTable.StopUpdates(Device()));
}

// A client may set its window before the mode set that sizes the desktop
// from the window's source: on a device with no mode yet, or after a
// smaller mode, the whole window shows once the mode is set.
TEST_F(WindowBounds, AWindowSetBeforeTheModeShowsWholeOnceTheModeIsSet) {
  const UpdateRectangle window = {0, 0, 800, 600};
  for (const bool smallerModeFirst : {false, true}) {
    SCOPED_TRACE(smallerModeFirst ? "after a 640x480 mode" : "before any mode");
    if (smallerModeFirst) SecondaryTable.SetMode(Device(), PublishedModeNumber(640, 480, 32));
    ASSERT_TRUE(SecondaryTable.SetSourceWindow(Device(), &window, 800, 600, 1024, 768));
    SecondaryTable.SetMode(Device(), kMode1024x768x32);
    ASSERT_EQ(Extension()->VisibleWidth, 800u);
    desktop_ = DrawDesktop(std::size_t{800} * 600 * 4);
    ASSERT_TRUE(SecondaryTable.StartUpdates(Device(), desktop_.data(), 0, 0, 0, 0));
    const WindowCase shown = {"", 1, window, 0, 0, 0, 0, 112, 84, 800, 600};
    EXPECT_EQ(WaitForPicture(Expected(shown, 800)), "");
    ASSERT_TRUE(SecondaryTable.StopUpdates(Device()));
  }
}

}  // namespace
}  // namespace usbdisp::testing
