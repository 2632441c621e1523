// What the monitor shows after a client's overlay frames and images: the
// emulated adapter's scanned-out picture, pixel for pixel, against a
// picture computed from the clip (or bitmap), window, keys and format.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "public/image_request.h"
#include "tests/support/expected_video.h"
#include "tests/update/video_screen.h"

namespace usbdisp::video {
namespace {

using sim::ClipFormat;

// The desktop colour differs from the key colour in blue, green and red alike, so a destination
// key can match only inside the key area that was painted for it.
constexpr sim::Colour kDesktopColour = {0xC0, 0x80, 0x40};  // blue, green, red
// Both colours are exact in a 16-bit desktop too.
constexpr sim::Colour kKeyColour = {0x30, 0x20, 0x10};
// This is the key colour again as blue, green and red bytes, the form the expected picture is
// computed with. The driver gets the same colour through KeyValue, so a change to kKeyColour must
// be made here as well, or the expected and the real picture would use different keys.
constexpr std::uint8_t kKeyBgr[3] = {0x30, 0x20, 0x10};
constexpr std::uint32_t kMode1024x768x16 = 18;
constexpr std::uint32_t kMode1920x1080x32 = 87;
// 16 MiB, or 16777216 bytes. It decides whether a mode has room for two overlay buffers, and it
// ends the range searched for stray writes.
constexpr std::uint32_t kFrameMemoryBytes = 16u << 20;
constexpr std::uint16_t kShownBufferRegister = 0xFB65;
// The buffer shown is read from the upper four bits of the register. The tests mask with 0xF0
// before they compare, so the lower bits may hold anything.
constexpr std::uint8_t kShowA = 0x10;
constexpr std::uint8_t kShowB = 0x20;
// Three is the smallest count that returns to buffer A after B has been used. The clip is made
// with as many frames, so each frame index in the loop is valid.
constexpr std::uint32_t kFramesPerCase = 3;
constexpr std::uint32_t kLinePadding = 8;

// One row of the overlay tables. The mode comes last because it has a default, so a row names it
// only when it needs another one.
struct OverlayCase {
  const char* name;
  ClipFormat format;
  std::uint32_t clipWidth;
  std::uint32_t clipHeight;
  UpdateRectangle window;  // desktop coordinates
  // With no value the whole clip is shown; otherwise only this part of it is stretched over the
  // window.
  std::optional<UpdateRectangle> source;
  bool sourceKey;
  bool destinationKey;
  // Counted in quarter turns: 1 is a turned desktop, 2 a half turn and 3 three quarters.
  std::uint32_t rotation;
  std::uint32_t mode = VideoScreen::kMode1024x768x32;
};

// The key colour as a pixel of the desktop's depth.
std::uint32_t KeyValue(std::uint32_t bitsPerPixel) {
  // A 16-bit desktop holds 5, 6 and 5 bits per pixel, so the key must be packed the same way to
  // equal a desktop pixel.
  if (bitsPerPixel == 16) return sim::PackRgb565(kKeyColour.Red, kKeyColour.Green, kKeyColour.Blue);
  // Red goes into the high byte and blue into the low one: red 0x10, green 0x20 and blue 0x30 give
  // 0x102030.
  return std::uint32_t{kKeyColour.Red} << 16 | std::uint32_t{kKeyColour.Green} << 8 | kKeyColour.Blue;
}

// Part of the window keeps the desktop colour, so a destination key both
// shows and hides video.
UpdateRectangle KeyAreaOf(const UpdateRectangle& window) {
  // The left three fifths of the window, at full height. Multiplying before dividing matters, as 3
  // / 5 alone would be zero in integers. For the window {100, 80, 740, 560} the width is 640, 640
  // * 3 / 5 is 384, and the key area ends at column 484; columns 484 to 739 keep the desktop
  // colour.
  return {window.Left, window.Top, window.Left + (window.Right - window.Left) * 3 / 5, window.Bottom};
}

// The rows mix pixel formats, scaling, keys, turns and desktop depths. For example, {100, 80, 740,
// 560} is 640 x 480, twice a 320 x 240 clip each way, while {10, 20, 311, 220} shrinks 720 x 480
// to 301 x 200. A new row must change at least one pixel of the painted desktop, because the test
// also checks that its video would be visible.
const OverlayCase kOverlayCases[] = {
    {"565 enlarged", ClipFormat::Rgb565, 320, 240, {100, 80, 740, 560}, std::nullopt, false, false, 0},
    {"565 source key", ClipFormat::Rgb565, 320, 240, {100, 80, 740, 560}, std::nullopt, true, false, 0},
    {"24-bit destination key", ClipFormat::Rgb24, 320, 240, {50, 60, 530, 420}, std::nullopt, false, true, 0},
    {"24-bit both keys", ClipFormat::Rgb24, 320, 240, {50, 60, 530, 420}, std::nullopt, true, true, 0},
    {"32-bit shrunk into an odd width", ClipFormat::Rgb32, 720, 480, {10, 20, 311, 220}, std::nullopt, true, false, 0},
    {"32-bit part of the source, keys", ClipFormat::Rgb32, 320, 240, {400, 300, 1000, 700}, UpdateRectangle{10, 8, 250, 200},
     true, true, 0},
    {"YUV full screen", ClipFormat::Yuy2, 320, 240, {0, 0, 1024, 768}, std::nullopt, false, false, 0},
    {"YUV shrunk from an odd left edge", ClipFormat::Yuy2, 720, 480, {100, 100, 440, 340}, UpdateRectangle{11, 0, 720, 480},
     false, false, 0},
    {"YUV source key", ClipFormat::Yuy2, 320, 240, {200, 100, 600, 400}, std::nullopt, true, false, 0},
    {"YUV destination key", ClipFormat::Yuy2, 320, 240, {200, 100, 600, 400}, std::nullopt, false, true, 0},
    {"565 turned", ClipFormat::Rgb565, 320, 240, {100, 200, 500, 500}, std::nullopt, false, false, 1},
    {"24-bit turned, keys", ClipFormat::Rgb24, 320, 240, {100, 200, 500, 500}, std::nullopt, true, true, 1},
    {"32-bit turned, shrunk", ClipFormat::Rgb32, 720, 480, {30, 40, 331, 240}, std::nullopt, false, false, 1},
    {"YUV turned", ClipFormat::Yuy2, 320, 240, {60, 100, 700, 580}, std::nullopt, false, true, 1},
    {"32-bit half turn, keys", ClipFormat::Rgb32, 320, 240, {100, 80, 740, 560}, std::nullopt, true, true, 2},
    {"YUV three quarters", ClipFormat::Yuy2, 320, 240, {100, 200, 500, 500}, std::nullopt, false, false, 3},
    {"565 on a 16-bit desktop, keys", ClipFormat::Rgb565, 320, 240, {100, 80, 740, 560}, std::nullopt, true, true, 0,
     kMode1024x768x16},
    {"32-bit turned on a 16-bit desktop", ClipFormat::Rgb32, 320, 240, {100, 200, 500, 500}, std::nullopt, false, true, 1,
     kMode1024x768x16},
    {"YUV with one buffer only", ClipFormat::Yuy2, 720, 480, {200, 100, 1640, 1060}, std::nullopt, false, true, 0,
     kMode1920x1080x32},
};

// Three frames in a row go to buffers A, B and A (to A alone when the mode
// leaves room for one); each one is on the screen exactly as computed.
TEST(VideoOverlayScreen, FramesShowAsComputed) {
  for (const OverlayCase& c : kOverlayCases) {
    SCOPED_TRACE(c.name);
    const sim::TestClip clip(c.format, c.clipWidth, c.clipHeight, kFramesPerCase, kLinePadding);
    // Each case gets its own screen. The expected buffer order counts from the first frame after a
    // start, so a screen kept from the previous case would upset it.
    VideoScreen screen;
    // A failed ASSERT leaves the whole test, so the later rows do not run; a failed EXPECT lets
    // the loop go on.
    ASSERT_TRUE(screen.Start(c.rotation, c.mode));
    ASSERT_TRUE(screen.PaintDesktop(kDesktopColour, KeyAreaOf(c.window), kKeyColour));
    // Taken after painting and before the first frame. The expected picture is built on it, both
    // for the pixels around the window and for those a key leaves uncovered.
    const emu::Image background = screen.Screen();
    // Visible frame, buffer A and buffer B take 3 bytes per pixel each, hence 9. At 1024 x 768
    // that is 7077888 bytes, which fits; at 1920 x 1080 it is 18662400, which does not, so only A
    // is used.
    const bool twoBuffers = std::uint64_t{background.width} * background.height * 9 < kFrameMemoryBytes;
    sim::OverlayPlacement placement{c.window, c.source, c.sourceKey, c.destinationKey,
                                    KeyValue(screen.Client().BitsPerPixel())};
    for (std::uint32_t frame = 0; frame < kFramesPerCase; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      ASSERT_TRUE(screen.ShowFrame(clip, frame, placement));
      // With one buffer the mode set's choice of A stays.
      const std::uint8_t shown = !twoBuffers || frame % 2 == 0 ? kShowA : kShowB;
      // Checked apart from the picture, since the right pixels could also come from a frame
      // written into the wrong buffer.
      EXPECT_EQ(screen.Register(kShownBufferRegister) & 0xF0, shown);
      const OverlayScene scene{&clip,          frame,
                               c.window,       c.source,
                               c.sourceKey,    c.destinationKey,
                               {kKeyBgr[0], kKeyBgr[1], kKeyBgr[2]},
                               c.rotation,     screen.Client().Width(),
                               screen.Client().Height()};
      // Each frame is computed from the same background and not from the previous picture, so
      // anything left over from an earlier frame shows up as a difference.
      const emu::Image expected = ExpectedOverlay(background, scene);
      // Guards the next check: if the expected picture equalled the background, a driver that
      // showed nothing would pass.
      EXPECT_NE(DescribeDifference(expected, background), "") << "the video would not show at all";
      EXPECT_EQ(DescribeDifference(expected, screen.Screen()), "");
    }
  }
}

// Windows reaching past the desktop: the part on it shows what the whole
// window would have shown there, and nothing is written outside the
// overlay buffer the frame went to. Packed YUV is checked at its own size
// from an even left edge, where each sent pair is a pair of the clip.
const OverlayCase kCutOverlayCases[] = {
    {"565 enlarged past the bottom right corner", ClipFormat::Rgb565, 320, 240, {800, 600, 1440, 1080}, std::nullopt,
     false, false, 0},
    {"24-bit enlarged unevenly past the left and top edges", ClipFormat::Rgb24, 320, 240, {-101, -53, 540, 430},
     std::nullopt, true, false, 0},
    {"32-bit shrunk into an odd width past the right edge", ClipFormat::Rgb32, 720, 480, {900, 100, 1201, 300},
     std::nullopt, false, false, 0},
    {"YUV at its own size past the left edge", ClipFormat::Yuy2, 320, 240, {-100, 50, 220, 290}, std::nullopt, false,
     false, 0},
    {"32-bit turned, past the right and bottom", ClipFormat::Rgb32, 320, 240, {500, 800, 900, 1100}, std::nullopt,
     false, false, 1},
    {"24-bit half turn, past the top left", ClipFormat::Rgb24, 320, 240, {-50, -30, 350, 270}, std::nullopt, false,
     false, 2},
};

// Only one frame is shown per case. A second one would go to buffer B and fill the memory that the
// last checks expect to be zero.
TEST(VideoOverlayScreen, WindowsReachingPastTheDesktopShowOnlyTheirPartOnIt) {
  for (const OverlayCase& c : kCutOverlayCases) {
    SCOPED_TRACE(c.name);
    const sim::TestClip clip(c.format, c.clipWidth, c.clipHeight, 1, kLinePadding);
    VideoScreen screen;
    ASSERT_TRUE(screen.Start(c.rotation, c.mode));
    // The empty key area leaves the desktop in one colour.
    ASSERT_TRUE(screen.PaintDesktop(kDesktopColour, {0, 0, 0, 0}, kKeyColour));
    const emu::Image background = screen.Screen();
    // The key value is 0, matching the {0, 0, 0} in the scene below. No row of this table uses a
    // destination key; one that did would need a real key and a painted key area, as in
    // FramesShowAsComputed.
    const sim::OverlayPlacement placement{c.window, c.source, c.sourceKey, c.destinationKey, 0};
    ASSERT_TRUE(screen.ShowFrame(clip, 0, placement));
    EXPECT_EQ(screen.Register(kShownBufferRegister) & 0xF0, kShowA);
    const OverlayScene scene{&clip, 0, c.window, c.source, c.sourceKey, c.destinationKey, {0, 0, 0},
                             c.rotation, screen.Client().Width(), screen.Client().Height()};
    EXPECT_EQ(DescribeDifference(ExpectedOverlay(background, scene), screen.Screen()), "");
    // The first frame goes to buffer A, right after the visible frame.
    const std::uint32_t frameBytes = background.width * background.height * 3;
    // Skips the visible frame and buffer A, then reads to the end of the memory. At 1024 x 768 a
    // frame is 2359296 bytes, so the search starts at 4718592.
    const std::vector<std::uint8_t> past = screen.Adapter().FrameMemory(2 * frameBytes, kFrameMemoryBytes - 2 * frameBytes);
    EXPECT_EQ(std::count(past.begin(), past.end(), 0), static_cast<std::ptrdiff_t>(past.size()))
        << "written past overlay buffer A";
    // A picture can look right although the adapter met a malformed stream, so its error count is
    // checked too.
    EXPECT_EQ(screen.Adapter().GetCounters().protocolErrors, 0u);
  }
}

// One row of the image tables. Images have no keys or source part, and their tests run in the
// default mode.
struct ImageCase {
  const char* name;
  std::uint32_t format;
  std::uint32_t width;
  std::uint32_t height;
  UpdateRectangle destination;  // desktop coordinates
  std::uint32_t rotation;
};

// The scale follows from the image size and the destination: 320 x 240 into {100, 100, 740, 580}
// is doubled each way, and 800 x 600 into {10, 10, 411, 310} shrinks to 401 x 300.
const ImageCase kImageCases[] = {
    {"32-bit at its own size", kImageFormatBgrx32, 640, 480, {0, 0, 640, 480}, 0},
    {"16-bit enlarged twice", kImageFormatRgb565, 320, 240, {100, 100, 740, 580}, 0},
    {"24-bit shrunk into an odd width", kImageFormatBgr24, 800, 600, {10, 10, 411, 310}, 0},
    {"32-bit enlarged unevenly", kImageFormatBgrx32, 200, 150, {300, 200, 700, 500}, 0},
    {"24-bit turned, every second column", kImageFormatBgr24, 200, 100, {50, 60, 350, 210}, 1},
    {"16-bit turned, odd turned width", kImageFormatRgb565, 200, 101, {50, 60, 350, 270}, 1},
    {"32-bit turned, shrunk", kImageFormatBgrx32, 400, 300, {0, 0, 201, 150}, 1},
    {"32-bit half turn", kImageFormatBgrx32, 200, 100, {20, 30, 420, 330}, 2},
};

// An image changes the desktop picture itself, so there is no buffer to check as with overlays,
// only the resulting pixels.
TEST(VideoImageScreen, ImagesShowAsComputed) {
  for (const ImageCase& c : kImageCases) {
    SCOPED_TRACE(c.name);
    const sim::ClientImage image = sim::GeneratedImage(c.width, c.height, c.format);
    VideoScreen screen;
    ASSERT_TRUE(screen.Start(c.rotation));
    ASSERT_TRUE(screen.PaintDesktop(kDesktopColour, {0, 0, 0, 0}, kKeyColour));
    const emu::Image background = screen.Screen();
    // The scene points to the image and does not own it. It is built before posting because the
    // byte count to wait for is computed from it.
    const ImageScene scene{&image, c.destination, c.rotation, screen.Client().Width(), screen.Client().Height()};
    // The wait ends on the predicted number of pixel bytes, so the prediction must match what the
    // driver sends for this scaling and turn.
    ASSERT_TRUE(screen.PostImage(image, c.destination, ExpectedImageBytes(scene)));
    const emu::Image expected = ExpectedImage(background, scene);
    EXPECT_NE(DescribeDifference(expected, background), "") << "the image would not show at all";
    EXPECT_EQ(DescribeDifference(expected, screen.Screen()), "");
  }
}

// Destinations reaching past the 1024 x 768 desktop: the part on it shows
// what the whole image would have shown there, nothing else changes, and
// nothing is written past the visible frame.
const ImageCase kCutImageCases[] = {
    {"enlarged past the bottom right corner", kImageFormatBgrx32, 200, 150, {900, 700, 1300, 1000}, 0},
    {"shrunk into an odd width past the right edge", kImageFormatBgr24, 800, 600, {700, 100, 1101, 400}, 0},
    {"enlarged unevenly past the left and top edges", kImageFormatRgb565, 320, 240, {-101, -53, 540, 430}, 0},
    {"far taller and wider than the desktop", kImageFormatBgrx32, 640, 480, {0, 0, 1366, 8000}, 0},
    {"wholly right of the desktop", kImageFormatBgrx32, 200, 150, {2000, 100, 2200, 250}, 0},
    {"wholly above the desktop", kImageFormatBgr24, 200, 150, {10, -400, 210, -250}, 0},
    {"turned, past the right edge", kImageFormatBgr24, 200, 100, {900, 60, 1200, 210}, 1},
    {"turned, shrunk past the bottom", kImageFormatBgrx32, 400, 300, {100, 700, 301, 850}, 3},
    {"half turn, past the top left", kImageFormatRgb565, 200, 100, {-50, -30, 350, 270}, 2},
};

// Unlike ImagesShowAsComputed, this does not require a visible change: for the rows wholly off the
// desktop the right result is the untouched background.
TEST(VideoImageScreen, ImagesReachingPastTheDesktopShowOnlyTheirPartOnIt) {
  for (const ImageCase& c : kCutImageCases) {
    SCOPED_TRACE(c.name);
    const sim::ClientImage image = sim::GeneratedImage(c.width, c.height, c.format);
    VideoScreen screen;
    ASSERT_TRUE(screen.Start(c.rotation));
    ASSERT_TRUE(screen.PaintDesktop(kDesktopColour, {0, 0, 0, 0}, kKeyColour));
    const emu::Image background = screen.Screen();
    const ImageScene scene{&image, c.destination, c.rotation, screen.Client().Width(), screen.Client().Height()};
    // Waits for the worker to finish and not for a byte count, since an image wholly off the
    // desktop may send nothing at all.
    ASSERT_TRUE(screen.PostImageAndSettle(image, c.destination));
    EXPECT_EQ(DescribeDifference(ExpectedImage(background, scene), screen.Screen()), "");
    const std::uint32_t frameBytes = 1024 * 768 * 3;
    // Starts right after the visible frame and covers two more frames, the places of overlay
    // buffers A and B. No overlay is shown in this test, so both must still be zero. An image such
    // as the one 8000 lines high would reach them if its rows were not cut at the desktop's bottom
    // edge.
    const std::vector<std::uint8_t> past = screen.Adapter().FrameMemory(frameBytes, 2 * frameBytes);
    EXPECT_EQ(std::count(past.begin(), past.end(), 0), static_cast<std::ptrdiff_t>(past.size()))
        << "the overlay buffers were written";
    EXPECT_EQ(screen.Adapter().GetCounters().protocolErrors, 0u);
  }
}

}  // namespace
}  // namespace usbdisp::video
