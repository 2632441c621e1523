/*
 * Computes in plain code the picture that should be on the screen after a video overlay or a
 * client image is put over a background. Both paths turn the source and window rectangles, settle
 * the size of the staged picture that is sent, and let Paint walk the window. For each window
 * pixel, Paint asks a colour function for the staged pixel shown there, which is traced back
 * through shrinking and rotation to the source. The order of the roundings matters, because
 * DescribeDifference accepts no deviation at all.
 */
#include "tests/support/expected_video.h"

#include <algorithm>
#include <cmath>

#include "emulator/pixel_formats.h"
#include "public/image_request.h"
#include "tests/support/picture_pixels.h"

namespace usbdisp::video {

namespace {

using testing::Bgr;
using testing::kScaleFractionBits;
using testing::StretchedIndex;
using testing::Widen565;

constexpr std::uint32_t kScaleOne = 1u << kScaleFractionBits;

// A rectangle of the frame as it lies on the turned screen.
UpdateRectangle Turn(const UpdateRectangle& a, std::int32_t w, std::int32_t h, std::uint32_t rotation) {
  // `w` and `h` are the size before the turn; turns 1 and 3 swap them. On a 1024x768 desktop, turn
  // 1 takes {0, 0, 100, 50} to {718, 0, 768, 100}.
  switch (rotation) {
    case 1: return {h - a.Bottom, a.Left, h - a.Top, a.Right};
    case 2: return {w - a.Right, h - a.Bottom, w - a.Left, h - a.Top};
    case 3: return {a.Top, w - a.Right, a.Bottom, w - a.Left};
    default: return a;
  }
}

// The frame pixel a pixel of the turned screen shows.
void ToFrame(std::int32_t& x, std::int32_t& y, std::int32_t w, std::int32_t h, std::uint32_t rotation) {
  // Both values are kept first, since each result needs the other's old value. This undoes Turn
  // for single pixels, hence the -1: with a height of 768, turn 1 takes (718, 0) back to (0, 49).
  const std::int32_t px = x;
  const std::int32_t py = y;
  switch (rotation) {
    case 1: x = py; y = h - 1 - px; break;
    case 2: x = w - 1 - px; y = h - 1 - py; break;
    case 3: x = w - 1 - py; y = px; break;
    default: break;
  }
}

// The adapter's 2.14 stretch factor: the ratio truncated, 1:1 when equal.
std::uint32_t Factor(std::uint32_t from, std::uint32_t to) {
  if (from == to) return kScaleOne;
  // The division is done in single precision and only then scaled, so the truncation falls where
  // it should: 100 to 300 gives 5461. The mask keeps 16 bits, so a ratio of 4 would wrap to 0.
  const float ratio = static_cast<float>(from) / static_cast<float>(to);
  return static_cast<std::uint32_t>(std::floor(static_cast<double>(ratio) * kScaleOne)) & 0xFFFF;
}

// The driver's shrink: the integer part of a single-precision product.
std::int32_t Sampled(std::uint32_t k, float ratio) { return static_cast<std::int32_t>(static_cast<float>(k) * ratio); }

Bgr Decode(const std::uint8_t* pixel, std::uint32_t bytesPerPixel) {
  // 16-bit pixels are stored low byte first. Wider ones start with blue, green and red, and a
  // fourth byte is ignored.
  if (bytesPerPixel == 2) return Widen565(static_cast<std::uint32_t>(pixel[0] | pixel[1] << 8));
  return {pixel[0], pixel[1], pixel[2]};
}

Bgr At(const emu::Image& image, std::int32_t x, std::int32_t y) {
  // The image stores red first while Bgr starts with blue, so At and Put both swap the order.
  const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3];
  return {p[2], p[1], p[0]};
}

void Put(emu::Image& image, std::int32_t x, std::int32_t y, Bgr c) {
  std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

std::int32_t Width(const UpdateRectangle& r) { return r.Right - r.Left; }
std::int32_t Height(const UpdateRectangle& r) { return r.Bottom - r.Top; }

// Paints `window` of the screen from a sent picture of staged pixels that
// the adapter stretches to the window.
template <typename StagedColour, typename Shown>
void Paint(emu::Image& screen, const UpdateRectangle& window, std::uint32_t stagedWidth, std::uint32_t stagedHeight,
           StagedColour colourOf, Shown shown) {
  const std::uint32_t h = Factor(stagedWidth, static_cast<std::uint32_t>(Width(window)));
  const std::uint32_t v = Factor(stagedHeight, static_cast<std::uint32_t>(Height(window)));
  // Only the part on the screen is painted, but positions still count from the window's own edge:
  // with Left at -10, screen column 0 shows what belongs to window column 10.
  for (std::int32_t y = std::max(window.Top, 0); y < std::min<std::int32_t>(window.Bottom, screen.height); ++y) {
    for (std::int32_t x = std::max(window.Left, 0); x < std::min<std::int32_t>(window.Right, screen.width); ++x) {
      const Bgr c = colourOf(StretchedIndex(static_cast<std::uint32_t>(x - window.Left), h, stagedWidth),
                             StretchedIndex(static_cast<std::uint32_t>(y - window.Top), v, stagedHeight));
      // Each pixel is visited once, so what At reads here is still the background, as the
      // destination key test needs.
      if (shown(c, At(screen, x, y))) Put(screen, x, y, c);
    }
  }
}

}  // namespace

emu::Image ExpectedOverlay(const emu::Image& background, const OverlayScene& scene) {
  const sim::TestClip& clip = *scene.clip;
  const sim::ClipFrame& frame = clip.Frame(scene.frame);
  const auto surfaceWidth = static_cast<std::int32_t>(frame.width);
  const auto surfaceHeight = static_cast<std::int32_t>(frame.height);
  const bool yuv = clip.Format() == sim::ClipFormat::Yuy2;
  const std::uint32_t bytes = sim::ClipBytesPerPixel(clip.Format());
  UpdateRectangle source = scene.source.value_or(UpdateRectangle{0, 0, surfaceWidth, surfaceHeight});
  UpdateRectangle window = scene.window;
  const std::uint32_t r = scene.rotation;
  // Two packed YUV pixels share one U and V, so a source cannot start in the middle of a pair: 5
  // becomes 6. This happens before the turn.
  if (yuv && source.Left % 2 != 0) ++source.Left;
  if (r != 0) {
    source = Turn(source, surfaceWidth, surfaceHeight, r);
    window = Turn(window, static_cast<std::int32_t>(scene.desktopWidth), static_cast<std::int32_t>(scene.desktopHeight), r);
    // After the turn the left edge moves down to even instead, and an odd width then loses a
    // column: 5 to 11 becomes 4 to 10.
    if (source.Left % 2 != 0) --source.Left;
    if (Width(source) % 2 != 0) --source.Right;
  }
  auto sw = static_cast<std::uint32_t>(Width(source));
  const auto sh = static_cast<std::uint32_t>(Height(source));
  const auto windowWidthBefore = static_cast<std::uint32_t>(Width(window));
  const auto wh = static_cast<std::uint32_t>(Height(window));
  // Shrinking starts when either side of the window is below 52% of the source: for a source 640
  // wide, a 332 window shrinks and a 333 one does not. Above that the whole source is sent and the
  // adapter scales it.
  const bool shrink = std::uint64_t{windowWidthBefore} * 100 < std::uint64_t{sw} * 52 || std::uint64_t{wh} * 100 < std::uint64_t{sh} * 52;
  if (shrink && windowWidthBefore % 2 != 0) --window.Right;
  const auto ww = static_cast<std::uint32_t>(Width(window));
  const bool wholeSurface = sw == frame.width && sh == frame.height;
  // A cut-out of odd width loses its last column so that whole pairs are sent; a surface shown
  // whole keeps its width.
  if (r == 0 && !shrink && yuv && !wholeSurface && sw % 2 != 0) --sw;
  // A shrunk picture is sent at the window's size, which makes the adapter's factor 1:1.
  const std::uint32_t stagedWidth = shrink ? ww : sw;
  const std::uint32_t stagedHeight = shrink ? wh : sh;
  // The turned path takes its ratio from the window before it was made even.
  const float xRatio = static_cast<float>(sw) / static_cast<float>(r != 0 ? windowWidthBefore : ww);
  const float yRatio = static_cast<float>(sh) / static_cast<float>(wh);

  const auto surfacePoint = [&](std::uint32_t k, std::uint32_t j) {
    // The staged position is first scaled and moved in the turned surface, and only then turned
    // back to where the pixel lies in the clip.
    std::int32_t x = source.Left + (shrink ? Sampled(k, xRatio) : static_cast<std::int32_t>(k));
    std::int32_t y = source.Top + (shrink ? Sampled(j, yRatio) : static_cast<std::int32_t>(j));
    if (r != 0) ToFrame(x, y, surfaceWidth, surfaceHeight, r);
    return std::pair{x, y};
  };
  const auto pixelAt = [&](std::int32_t x, std::int32_t y) {
    return frame.bytes.data() + static_cast<std::size_t>(y) * frame.pitch + static_cast<std::size_t>(x) * bytes;
  };
  // A sent YUV pair carries the U and V of the source pair its second
  // pixel was taken from.
  const auto colourOf = [&](std::uint32_t k, std::uint32_t j) {
    const auto [x, y] = surfacePoint(k, j);
    if (!yuv) return Decode(pixelAt(x, y), bytes);
    // `k | 1` is the second pixel of the sent pair. With a ratio of 3 from column 0, staged pixels
    // 4 and 5 take their brightness from columns 12 and 15, but both take U and V from the pair at
    // 14.
    const auto [px, py] = surfacePoint(k | 1, j);
    const std::uint8_t* pair = pixelAt(px & ~1, py);
    Bgr c{};
    emu::YuvToRgb(pixelAt(x, y)[0], pair[1], pair[3], c.r, c.g, c.b);
    return c;
  };
  // Packed YUV widens no source key: the key registers keep their
  // power-on zeros, so black video would be cut out.
  const std::uint32_t key = clip.SourceKey();
  const Bgr sourceKey = clip.Format() == sim::ClipFormat::Rgb565 ? Widen565(key)
                        : yuv ? Bgr{0, 0, 0}
                              : Bgr{static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                                    static_cast<std::uint8_t>(key >> 16)};
  const Bgr destinationKey = {scene.destinationKeyBgr[0], scene.destinationKeyBgr[1], scene.destinationKeyBgr[2]};
  emu::Image screen = background;
  Paint(screen, window, stagedWidth, stagedHeight, colourOf, [&](Bgr video, Bgr desktop) {
    // The destination key lets video through only where the desktop has the key colour; the source
    // key leaves out video pixels of its own colour. With both set, a pixel must pass both.
    return (!scene.destinationKey || desktop == destinationKey) && (!scene.sourceKey || !(video == sourceKey));
  });
  return screen;
}

namespace {

// The geometry of one image, used for both the byte count and the picture so that the two cannot
// disagree.
struct ImagePlan {
  UpdateRectangle window;
  std::uint32_t stagedWidth;
  std::uint32_t stagedHeight;
  std::uint32_t sentBytesPerPixel;
  bool shrink;
  UpdateRectangle turnedSource;
  float xRatio;
  float yRatio;
};

ImagePlan PlanImage(const ImageScene& scene) {
  const sim::ClientImage& image = *scene.image;
  const std::uint32_t bytes = ImageFormatBytesPerPixel(image.format);
  // An odd last column is dropped: an image 641 wide is treated as 640.
  const auto sw = static_cast<std::int32_t>(image.width & ~1u);
  const auto sh = static_cast<std::int32_t>(image.height);
  ImagePlan plan{};
  const std::uint32_t r = scene.rotation;
  // Unlike the overlay, an image shrinks as soon as either side is larger than its destination.
  // This is decided on the unturned rectangles.
  plan.shrink = sw > Width(scene.destination) || sh > Height(scene.destination);
  plan.turnedSource = Turn({0, 0, sw, sh}, sw, sh, r);
  plan.window = Turn(scene.destination, static_cast<std::int32_t>(scene.desktopWidth),
                     static_cast<std::int32_t>(scene.desktopHeight), r);
  if (plan.shrink && Width(plan.window) % 2 != 0) --plan.window.Right;
  if (plan.shrink) {
    plan.stagedWidth = static_cast<std::uint32_t>(Width(plan.window));
    plan.stagedHeight = static_cast<std::uint32_t>(Height(plan.window));
  } else if (r != 0) {
    // Every second column; the adapter doubles it back.
    plan.stagedWidth = static_cast<std::uint32_t>(Width(plan.turnedSource) / 2);
    // All rows are kept while the columns are halved: a 640x480 image after a quarter turn is
    // 480x640 and is staged as 240x640.
    plan.stagedHeight = static_cast<std::uint32_t>(Height(plan.turnedSource));
  } else {
    plan.stagedWidth = static_cast<std::uint32_t>(sw);
    plan.stagedHeight = static_cast<std::uint32_t>(sh);
  }
  plan.xRatio = static_cast<float>(Width(plan.turnedSource)) / static_cast<float>(Width(plan.window));
  plan.yRatio = static_cast<float>(Height(plan.turnedSource)) / static_cast<float>(Height(plan.window));
  // An unturned 32-bit image is sent without its unused fourth byte; a turned one keeps its full
  // pixels.
  plan.sentBytesPerPixel = r == 0 && image.format == kImageFormatBgrx32 ? 3 : bytes;
  return plan;
}

}  // namespace

std::uint32_t ExpectedImageBytes(const ImageScene& scene) {
  const ImagePlan plan = PlanImage(scene);
  return plan.stagedWidth * plan.stagedHeight * plan.sentBytesPerPixel;
}

emu::Image ExpectedImage(const emu::Image& background, const ImageScene& scene) {
  const sim::ClientImage& image = *scene.image;
  const std::uint32_t bytes = ImageFormatBytesPerPixel(image.format);
  const ImagePlan plan = PlanImage(scene);
  const auto sw = static_cast<std::int32_t>(image.width & ~1u);
  const auto sh = static_cast<std::int32_t>(image.height);
  const auto colourOf = [&](std::uint32_t k, std::uint32_t j) {
    std::int32_t x = plan.shrink ? Sampled(k, plan.xRatio) : static_cast<std::int32_t>(k);
    std::int32_t y = plan.shrink ? Sampled(j, plan.yRatio) : static_cast<std::int32_t>(j);
    // Staged column k stands for turned column 2k, because only every second one was sent. A
    // shrunk picture has its ratio applied already and must not be doubled.
    if (scene.rotation != 0 && !plan.shrink) {
      x = plan.turnedSource.Left + 2 * x;
      y += plan.turnedSource.Top;
    }
    ToFrame(x, y, sw, sh, scene.rotation);
    return Decode(image.pixels.data() + static_cast<std::size_t>(y) * image.pitch + static_cast<std::size_t>(x) * bytes,
                  bytes);
  };
  emu::Image screen = background;
  Paint(screen, plan.window, plan.stagedWidth, plan.stagedHeight, colourOf, [](Bgr, Bgr) { return true; });
  return screen;
}

std::string DescribeDifference(const emu::Image& expected, const emu::Image& actual) {
  // Sizes are compared first, because the loop below indexes both pictures by the expected one's
  // length.
  if (expected.width != actual.width || expected.height != actual.height) {
    return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + " instead of " +
           std::to_string(expected.width) + "x" + std::to_string(expected.height);
  }
  std::size_t differing = 0;
  std::string first;
  for (std::size_t i = 0; i < expected.rgb.size(); i += 3) {
    if (std::equal(&expected.rgb[i], &expected.rgb[i] + 3, &actual.rgb[i])) continue;
    // Every differing pixel is counted but only the first is described. Byte 3075 is pixel 1025,
    // which is (1, 1) on a screen 1024 wide.
    if (differing++ == 0) {
      const std::size_t pixel = i / 3;
      first = " first at (" + std::to_string(pixel % expected.width) + ", " + std::to_string(pixel / expected.width) +
              "): expected " + std::to_string(expected.rgb[i]) + "," + std::to_string(expected.rgb[i + 1]) + "," +
              std::to_string(expected.rgb[i + 2]) + " got " + std::to_string(actual.rgb[i]) + "," +
              std::to_string(actual.rgb[i + 1]) + "," + std::to_string(actual.rgb[i + 2]);
    }
  }
  return differing == 0 ? std::string() : std::to_string(differing) + " pixels differ;" + first;
}

}  // namespace usbdisp::video
