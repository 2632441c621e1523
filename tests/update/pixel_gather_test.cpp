/*
 * Checks the routines that copy pixels out of a frame, either turned by quarter turns or as one
 * run along a line. The coordinate maps are pinned first with fixed numbers, because the per-pixel
 * reference calls MapPixelToFrame itself and could not notice an error in it. GatherRotated and
 * GatherRun are then compared with that reference on random and hand-picked shapes, with guard
 * bytes behind the output to show writes past its end. A forced kernel form outlives the call that
 * set it, so the tests that force one put the Rotate family back to its default.
 */
#include "update/pixel_gather.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "tests/update/pixel_reference.h"
#include "update/pixel_kernel_choice.h"

namespace usbdisp {

// GoogleTest finds this through argument-dependent lookup, so it has to stay in usbdisp itself;
// inside the unnamed namespace below it would not be found and a failed comparison would print raw
// bytes.
void PrintTo(const PixelRectangle& r, std::ostream* out) {
  *out << "{" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << "}";
}

namespace {

using testing::Bytes;

// Must differ from zero: zero is what the routines write for black, and an untouched byte has to
// be told apart from a black one.
constexpr std::uint8_t kGuard = 0xA5;

TEST(PixelMaps, CornersAndPixelsOfA1024By768Frame) {
  struct Case {
    std::uint32_t rotation;
    int cornerX, cornerY;  // (10, 20) as a rectangle corner
    int pixelX, pixelY;    // the frame pixel that picture pixel (10, 20) shows
  };
  // Corners lie between pixels and pixels are counted from 0, hence the extra 1 in the pixel map.
  // For rotation 1 the corner becomes (768 - 20, 10) = (748, 10), while picture pixel (10, 20)
  // shows frame pixel (20, 768 - 1 - 10) = (20, 757). The two maps also run in opposite
  // directions, the corner from frame to picture and the pixel from picture to frame. Rotation 7
  // leaves both unchanged.
  const Case cases[] = {
      {0, 10, 20, 10, 20},       {1, 748, 10, 20, 757},   {2, 1014, 748, 1013, 747},
      {3, 20, 1014, 1003, 10},   {7, 10, 20, 10, 20},
  };
  for (const Case& c : cases) {
    int x = 10, y = 20;
    MapCornerToDevice(x, y, 1024, 768, c.rotation);
    EXPECT_EQ(std::pair(x, y), std::pair(c.cornerX, c.cornerY)) << "corner, rotation " << c.rotation;
    x = 10, y = 20;
    MapPixelToFrame(x, y, 1024, 768, c.rotation);
    EXPECT_EQ(std::pair(x, y), std::pair(c.pixelX, c.pixelY)) << "pixel, rotation " << c.rotation;
  }
}

TEST(PixelMaps, RectanglesOfA1024By768FrameInTheRotatedPicture) {
  // A turn can swap which corner is the upper left, so the result has to be put in order again.
  // For rotation 1, (0, 0) goes to (768, 0) and (100, 50) goes to (718, 100), which gives {718, 0,
  // 768, 100}.
  const PixelRectangle rectangle{0, 0, 100, 50};
  EXPECT_EQ(MapRectangleToDevice(rectangle, 1024, 768, 1), (PixelRectangle{718, 0, 768, 100}));
  EXPECT_EQ(MapRectangleToDevice(rectangle, 1024, 768, 2), (PixelRectangle{924, 718, 1024, 768}));
  EXPECT_EQ(MapRectangleToDevice(rectangle, 1024, 768, 3), (PixelRectangle{0, 924, 50, 1024}));
  EXPECT_EQ(MapRectangleToDevice(rectangle, 1024, 768, 0), rectangle);
}

// A frame whose every pixel names its own place: bytes x, x >> 8, y, y >> 8.
struct NamedFrame {
  int width, height;
  Bytes pixels;
  NamedFrame(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The index is computed in size_t, and the lines are packed without padding, which is why
        // View() gives width * 4 as the pitch.
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(x >> 8);
        p[2] = static_cast<std::uint8_t>(y), p[3] = static_cast<std::uint8_t>(y >> 8);
      }
    }
  }
  FrameView View() const { return {pixels.data(), width, height, width * 4, 4}; }
  // Puts the two 16-bit coordinates back together, low byte first: bytes 252 and 3 give 252 + 3 *
  // 256 = 1020. Coordinates up to 65535 stay distinct.
  static std::pair<int, int> PlaceOf(const std::uint8_t* p) { return {p[0] | p[1] << 8, p[2] | p[3] << 8}; }
};

TEST(PixelGather, WidenedRotatedRectangleStartsAtTheFramePixelBelowTheOriginal) {
  const NamedFrame frame(1024, 768);
  // Frame rows 0 to 49 turn into picture columns 718 to 767. Starting two columns further left, at
  // 716, takes in rows 50 and 51, so the first output pixel comes from row 768 - 1 - 716 = 51 and
  // not from row 49.
  const PixelRectangle picture{716, 0, 768, 100};
  Bytes out(52 * 100 * 4);
  ASSERT_TRUE(GatherRotated(out.data(), out.size(), frame.View(), picture, 1));
  EXPECT_EQ(NamedFrame::PlaceOf(out.data()), std::pair(0, 51));
  EXPECT_EQ(NamedFrame::PlaceOf(&out[51 * 4]), std::pair(0, 0));           // end of the first line
  EXPECT_EQ(NamedFrame::PlaceOf(&out[(99 * 52) * 4]), std::pair(99, 51));  // start of the last line
}

TEST(PixelGather, RunsReadALineForwardsOrBackwardsAndBlackOutsideTheArea) {
  const NamedFrame frame(1024, 768);
  const PixelRectangle whole{0, 0, 1024, 768};
  // A mirrored line: columns 39 down to 10.
  Bytes mirrored(30 * 4);
  GatherRun(mirrored.data(), frame.View(), whole, 0, 39, -1, 30);
  for (int k = 0; k < 30; ++k) EXPECT_EQ(NamedFrame::PlaceOf(&mirrored[k * 4]), std::pair(39 - k, 0)) << k;
  // Forwards from column 1020, past the frame's right edge: black there.
  Bytes edge(8 * 4, kGuard);
  // Columns 1020 to 1023 exist and fill the first 16 bytes; the other four pixels must be written
  // as zeros, not skipped, or the guard value would remain in them.
  GatherRun(edge.data(), frame.View(), whole, 11, 1020, 1, 8);
  EXPECT_EQ(NamedFrame::PlaceOf(&edge[0]), std::pair(1020, 11));
  EXPECT_EQ(NamedFrame::PlaceOf(&edge[3 * 4]), std::pair(1023, 11));
  EXPECT_EQ(Bytes(edge.begin() + 16, edge.end()), Bytes(16, 0));
}

TEST(PixelGather, RefusesWithoutWritingWhatDoesNotFitOrMakesNoSense) {
  const NamedFrame frame(64, 32);
  struct Case {
    const char* name;
    FrameView view;
    PixelRectangle rectangle;
    std::size_t capacity;
    std::uint32_t rotation;
  };
  const FrameView good = frame.View();
  // Each row breaks one condition and keeps the others valid, so a refusal can only come from the
  // condition it names. The five-byte row, for example, narrows the frame to 16 pixels so that its
  // 80-byte lines still fit the pitch of 256.
  const Case cases[] = {
      {"capacity one byte short", good, {0, 0, 8, 4}, 8 * 4 * 4 - 1, 1},
      {"empty rectangle", good, {5, 5, 5, 9}, 256, 1},
      {"inverted rectangle", good, {5, 9, 9, 5}, 256, 1},
      {"five bytes per pixel", {frame.pixels.data(), 16, 32, 64 * 4, 5}, {0, 0, 2, 2}, 256, 1},
      {"pitch shorter than a line", {frame.pixels.data(), 64, 32, 100, 4}, {0, 0, 2, 2}, 256, 1},
      {"no pixels", {nullptr, 64, 32, 256, 4}, {0, 0, 2, 2}, 256, 1},
      {"rotation 4", good, {0, 0, 2, 2}, 256, 4},
  };
  for (const Case& c : cases) {
    // The buffer is 256 bytes whatever capacity is passed, so a write beyond the stated 127 bytes
    // of the first case would land in guard bytes and be seen.
    Bytes out(256, kGuard);
    EXPECT_FALSE(GatherRotated(out.data(), c.capacity, c.view, c.rectangle, c.rotation)) << c.name;
    EXPECT_EQ(out, Bytes(256, kGuard)) << c.name;
  }
}

// A random frame (any of 1 to 4 bytes per pixel, padded lines) and a random
// rectangle that may reach past any edge of the frame or picture.
struct Scene {
  FrameView view;
  Bytes pixels;
  PixelRectangle rectangle;
};

// The view points into the scene's own byte vector. Returning the scene keeps that pointer valid
// because a moved vector keeps its buffer, but a copied Scene would still refer to the bytes of
// the first one. The upper bound of inRange is excluded, so sizes are 1 to 79 and pixels 1 to 4
// bytes.
Scene GenerateScene(bool rotatedPicture, std::uint32_t rotation) {
  Scene scene;
  const int width = *rc::gen::inRange(1, 80);
  const int height = *rc::gen::inRange(1, 80);
  const auto bytesPerPixel = static_cast<std::uint32_t>(*rc::gen::inRange(1, 5));
  const int pitch = width * static_cast<int>(bytesPerPixel) + *rc::gen::inRange(0, 8);
  scene.pixels = testing::RandomBytes(static_cast<std::size_t>(pitch) * height, *rc::gen::arbitrary<std::uint32_t>());
  scene.view = {scene.pixels.data(), width, height, pitch, bytesPerPixel};
  const bool quarter = rotatedPicture && (rotation == 1 || rotation == 3);
  const int areaWidth = quarter ? height : width;
  const int areaHeight = quarter ? width : height;
  const int left = *rc::gen::inRange(-6, areaWidth + 2);
  const int top = *rc::gen::inRange(-6, areaHeight + 2);
  // Right and Bottom are at least one more than Left and Top, so the rectangle is never empty,
  // which GatherRotated would refuse. It may still lie wholly outside the picture.
  scene.rectangle = {left, top, left + *rc::gen::inRange(1, areaWidth + 8), top + *rc::gen::inRange(1, areaHeight + 8)};
  return scene;
}

std::size_t SizeOf(const Scene& scene) {
  return static_cast<std::size_t>(scene.rectangle.Right - scene.rectangle.Left) *
         (scene.rectangle.Bottom - scene.rectangle.Top) * scene.view.BytesPerPixel;
}

// Every form forced in turn on the same scene.
RC_GTEST_PROP(PixelGatherProperty, RotatedMatchesPerPixelMappingInEveryForm, ()) {
  const auto rotation = static_cast<std::uint32_t>(*rc::gen::inRange(0, 4));
  const Scene scene = GenerateScene(true, rotation);
  Bytes expected = testing::ReferenceGatherRotated(scene.view, scene.rectangle, rotation);
  expected.insert(expected.end(), 4, kGuard);
  for (std::uint32_t setting = pixel_kernels::kSettingFirstForced; setting <= pixel_kernels::kSettingLastForced;
       ++setting) {
    pixel_kernels::ChoosePixelKernels(setting, nullptr, 0);
    // Only SizeOf(scene) is passed as the capacity, so the last four bytes are out of bounds for
    // the routine and must still equal the guards appended to the expected bytes.
    Bytes out(SizeOf(scene) + 4, kGuard);
    RC_ASSERT(GatherRotated(out.data(), SizeOf(scene), scene.view, scene.rectangle, rotation));
    RC_ASSERT(out == expected);
  }
  pixel_kernels::SetChosenForm(pixel_kernels::Family::Rotate, pixel_kernels::kDefaultForm);
}

// 32-bit frames large enough for every form's whole tiles, with ragged
// edges, rectangles reaching past the picture, padded and odd pitches:
// each form forced in turn writes the per-pixel mapping's bytes.
TEST(PixelGather, EveryFormRotatesLargeFramesLikeThePerPixelMapping) {
  struct Case {
    const char* name;
    int width, height, padPixels;
    PixelRectangle picture;  // in the rotated picture (quarter turns swap the sizes)
  };
  // The rectangle stays the same for all four rotations while the picture's size changes. A 64 x
  // 48 frame leaves rows 48 to 63 of the first rectangle black at rotation 0, and columns 48 to 63
  // black at a quarter turn.
  const Case cases[] = {
      {"whole 64 x 48", 64, 48, 0, {0, 0, 64, 64}},
      {"ragged 83 x 37, padded", 83, 37, 3, {0, 0, 83, 83}},
      {"inner rectangle of 1024 x 768", 1024, 768, 0, {716, 0, 768, 100}},
      {"past every edge", 50, 41, 1, {-5, -3, 60, 60}},
      {"one line", 40, 1, 0, {0, 0, 40, 40}},
  };
  for (const Case& c : cases) {
    const int pitch = (c.width + c.padPixels) * 4;
    const Bytes pixels = testing::RandomBytes(static_cast<std::size_t>(pitch) * c.height, 9);
    const FrameView view{pixels.data(), c.width, c.height, pitch, 4};
    for (std::uint32_t rotation = 0; rotation <= 3; ++rotation) {
      const Bytes expected = testing::ReferenceGatherRotated(view, c.picture, rotation);
      for (std::uint32_t setting = pixel_kernels::kSettingFirstForced;
           setting <= pixel_kernels::kSettingLastForced; ++setting) {
        pixel_kernels::ChoosePixelKernels(setting, nullptr, 0);
        Bytes out(expected.size() + 4, kGuard);
        ASSERT_TRUE(GatherRotated(out.data(), expected.size(), view, c.picture, rotation));
        ASSERT_EQ(Bytes(out.begin(), out.end() - 4), expected) << c.name << ", rotation " << rotation << ", setting "
                                                              << setting;
        ASSERT_EQ(Bytes(out.end() - 4, out.end()), Bytes(4, kGuard)) << c.name;
      }
    }
  }
  pixel_kernels::SetChosenForm(pixel_kernels::Family::Rotate, pixel_kernels::kDefaultForm);
}

RC_GTEST_PROP(PixelGatherProperty, RunsMatchPerPixelReads, ()) {
  const Scene scene = GenerateScene(false, 0);
  const int step = *rc::gen::element(1, -1);
  // A count of 0 is included, for which nothing but the guards may remain; long counts run past
  // the end of the line in either direction.
  const int count = *rc::gen::inRange(0, scene.view.Width + 8);
  const std::int64_t row = *rc::gen::inRange(-2, scene.view.Height + 2);
  const std::int64_t first = *rc::gen::inRange(-6, scene.view.Width + 6);
  const std::size_t size = static_cast<std::size_t>(count) * scene.view.BytesPerPixel;
  Bytes out(size + 4, kGuard);
  GatherRun(out.data(), scene.view, scene.rectangle, row, first, step, count);
  Bytes expected = testing::ReferenceGatherRun(scene.view, scene.rectangle, row, first, step, count);
  expected.insert(expected.end(), 4, kGuard);
  RC_ASSERT(out == expected);
}

// Rotating a whole frame and rotating the picture back by the opposite turn
// gives the frame again.
RC_GTEST_PROP(PixelGatherProperty, OppositeTurnsRestoreTheFrame, ()) {
  const auto rotation = static_cast<std::uint32_t>(*rc::gen::inRange(1, 4));
  const int width = *rc::gen::inRange(1, 60);
  const int height = *rc::gen::inRange(1, 60);
  const auto bytesPerPixel = static_cast<std::uint32_t>(*rc::gen::inRange(1, 5));
  const int pitch = width * static_cast<int>(bytesPerPixel);
  const Bytes pixels = testing::RandomBytes(static_cast<std::size_t>(pitch) * height, 1);
  const bool quarter = rotation != 2;
  const int pictureWidth = quarter ? height : width;
  const int pictureHeight = quarter ? width : height;
  Bytes picture(pixels.size());
  RC_ASSERT(GatherRotated(picture.data(), picture.size(), {pixels.data(), width, height, pitch, bytesPerPixel},
                          {0, 0, pictureWidth, pictureHeight}, rotation));
  Bytes back(pixels.size());
  const FrameView pictureView{picture.data(), pictureWidth, pictureHeight,
                              pictureWidth * static_cast<int>(bytesPerPixel), bytesPerPixel};
  // Turn 1 is undone by 3, and 2 by itself. After turn 1, picture pixel (x, y) holds frame pixel
  // (y, height - 1 - x); turn 3 then reads picture pixel (height - 1 - y, x) for place (x, y),
  // which is frame pixel (x, y). The frame has no line padding, so both buffers have the same
  // size.
  RC_ASSERT(GatherRotated(back.data(), back.size(), pictureView, {0, 0, width, height}, 4 - rotation));
  RC_ASSERT(back == pixels);
}

}  // namespace
}  // namespace usbdisp
