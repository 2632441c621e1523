/*
 * Works out the picture that a desktop and its screen settings should leave in frame memory, three
 * bytes a pixel in blue, green, red order, and compares such pictures. Painting and coverage share
 * one walk over the shown pixels, so they agree on where a pixel lands; a second walk gives the
 * pixels a widened send may also touch. A check can start from BlackFrame, paint into it, excuse
 * the slack with IgnoreSlack and end in CompareFrames. Masks and pixel lists are indexed by y *
 * modeWidth + x, so they fit only frames of the same mode.
 */
#include "tests/support/screen_model.h"

#include <algorithm>
#include <climits>

#include "tests/support/picture_pixels.h"

namespace usbdisp::testing {

namespace {

// The frame pixel a pixel of the turned picture shows (r quarter turns
// clockwise of a w x h frame).
void TurnedToFrame(std::int64_t px, std::int64_t py, std::int64_t w, std::int64_t h, std::uint32_t r,
                   std::int64_t& fx, std::int64_t& fy) {
  // Maps from the turned place back to its source, so a walk over the turned picture fills each
  // place once. With w = 4, h = 3 and r = 1, place (0, 0) reads (0, 2), the bottom left corner,
  // and (2, 3) reads (3, 0), the top right.
  switch (r) {
    case 1: fx = py; fy = h - 1 - px; break;
    case 2: fx = w - 1 - px; fy = h - 1 - py; break;
    case 3: fx = w - 1 - py; fy = px; break;
    default: fx = px; fy = py; break;
  }
}

// Window and mirror settings count only while a client is active; rotation has no such condition.
bool WindowPath(const ScreenSettings& s) { return s.activeClient != 0 && s.windowActive; }
bool Mirrored(const ScreenSettings& s) { return s.activeClient != 0 && s.mirrorMode == 2; }
bool Flipped(const ScreenSettings& s) { return s.activeClient != 0 && s.mirrorMode == 3; }

// Calls paint(frameX, frameY, desktopX, desktopY) for every desktop pixel
// the whole-desktop send shows, at its place inside the frame.
template <typename Paint>
void ForEachShownPixel(const ScreenSettings& s, Paint paint) {
  // Signed 64-bit values let places left of or above the frame come out negative, so that inFrame
  // can drop them instead of seeing a wrapped number.
  const std::int64_t w = s.visibleWidth;
  const std::int64_t h = s.visibleHeight;
  const std::int64_t frameWidth = s.modeWidth;
  const std::int64_t frameHeight = s.modeHeight;
  const auto inFrame = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < frameWidth && y < frameHeight;
  };
  // Tested first: while a window is shown, the rotation is not looked at.
  if (WindowPath(s)) {
    // The window's part of the desktop, its first pixel at the centring
    // offsets; a mirror turns the shown window over on the screen.
    const std::int64_t left = std::max<std::int64_t>(s.window.Left, 0);
    const std::int64_t top = std::max<std::int64_t>(s.window.Top, 0);
    const std::int64_t right = std::min<std::int64_t>(s.window.Right, w);
    const std::int64_t bottom = std::min<std::int64_t>(s.window.Bottom, h);
    for (std::int64_t y = top; y < bottom; ++y) {
      for (std::int64_t x = left; x < right; ++x) {
        // Measured from the window's own edge, not the clipped one, so a window hanging off the
        // desktop keeps its place: with Left = -10 and centerX = 20, desktop column 0 lands in
        // frame column 30.
        std::int64_t fx = x - s.window.Left + s.centerX;
        std::int64_t fy = y - s.window.Top + s.centerY;
        // Turned about the whole frame, so the centring offset changes sides too: in a frame 100
        // wide, column 10 becomes 89.
        if (Mirrored(s)) fx = frameWidth - 1 - fx;
        if (Flipped(s)) fy = frameHeight - 1 - fy;
        if (inFrame(fx, fy)) paint(fx, fy, x, y);
      }
    }
    return;
  }
  // A turned desktop takes no mirror. Quarter turns swap the sides, so 1024x768 becomes 768x1024,
  // and the loop bounds cut off what the mode cannot hold.
  if (s.rotation >= 1 && s.rotation <= 3) {
    const bool quarter = s.rotation != 2;
    const std::int64_t pictureWidth = quarter ? h : w;
    const std::int64_t pictureHeight = quarter ? w : h;
    for (std::int64_t py = 0; py < std::min(pictureHeight, frameHeight); ++py) {
      for (std::int64_t px = 0; px < std::min(pictureWidth, frameWidth); ++px) {
        std::int64_t x = 0;
        std::int64_t y = 0;
        TurnedToFrame(px, py, w, h, s.rotation, x, y);
        paint(px, py, x, y);
      }
    }
    return;
  }
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      // Turned about the desktop's width, not the frame's, so a desktop smaller than the mode
      // stays in the top left corner.
      const std::int64_t fx = Mirrored(s) ? w - 1 - x : x;
      const std::int64_t fy = Flipped(s) ? h - 1 - y : y;
      if (inFrame(fx, fy)) paint(fx, fy, x, y);
    }
  }
}

// Calls mark(frameX, frameY) for the pixels a widened send may fill past
// the right edge of the shown part of the desktop.
template <typename Mark>
void ForEachSlackPixel(const ScreenSettings& s, Mark mark) {
  constexpr std::int64_t kWidening = 3;
  constexpr std::int64_t kNarrowestSend = 28;
  constexpr std::int64_t kNarrow = 2 * kNarrowestSend;
  const std::int64_t w = s.visibleWidth;
  const std::int64_t h = s.visibleHeight;
  const std::int64_t frameWidth = s.modeWidth;
  const std::int64_t frameHeight = s.modeHeight;
  const auto inFrame = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < frameWidth && y < frameHeight;
  };
  if (WindowPath(s)) {
    const std::int64_t left = std::max<std::int64_t>(s.window.Left, 0);
    const std::int64_t top = std::max<std::int64_t>(s.window.Top, 0);
    const std::int64_t right = std::min<std::int64_t>(s.window.Right, w);
    const std::int64_t bottom = std::min<std::int64_t>(s.window.Bottom, h);
    // A window from 100 to 110 is under 56 wide, so its slack ends at max(156, 113) = 156. One
    // from 100 to 160 ends at 163.
    const std::int64_t end = right - left < kNarrow ? std::max(left + kNarrow, right + kWidening) : right + kWidening;
    // At least two lines are walked; for a window one line high, the whole second line is slack.
    for (std::int64_t y = top; y < std::max(bottom, top + 2); ++y) {
      for (std::int64_t x = left - kWidening; x < end; ++x) {
        if (x >= left && x < right && y < bottom) continue;
        std::int64_t fx = x - s.window.Left + s.centerX;
        std::int64_t fy = y - s.window.Top + s.centerY;
        // Placed exactly as the shown pixels are, so under a mirror the slack to the right of the
        // window appears to its left.
        if (Mirrored(s)) fx = frameWidth - 1 - fx;
        if (Flipped(s)) fy = frameHeight - 1 - fy;
        if (inFrame(fx, fy)) mark(fx, fy);
      }
    }
    return;
  }
  // A desktop narrower than the narrowest send is sent that wide, and a
  // desktop of one line two lines high.
  const bool quarter = s.rotation == 1 || s.rotation == 3;
  const std::int64_t pictureWidth = quarter ? h : w;
  const std::int64_t pictureHeight = quarter ? w : h;
  // A picture 20 wide has slack in columns 20 to 27, one 800 wide in 800 to 802. A mirrored
  // desktop still fills columns 0 to w - 1, so its slack also starts at w.
  const std::int64_t end = std::max(pictureWidth + kWidening, kNarrowestSend);
  for (std::int64_t y = 0; y < std::max<std::int64_t>(pictureHeight, 2); ++y) {
    // Lines below the picture are slack from column 0, the others only from the picture's right
    // edge.
    for (std::int64_t x = y < pictureHeight ? pictureWidth : 0; x < end; ++x) {
      if (inFrame(x, y)) mark(x, y);
    }
  }
}

}  // namespace

// The walk reports only places inside the frame, so each index is valid for a mask or frame of
// this mode.
std::vector<std::size_t> WideningSlackPixels(const ScreenSettings& settings) {
  std::vector<std::size_t> pixels;
  ForEachSlackPixel(settings, [&](std::int64_t fx, std::int64_t fy) {
    pixels.push_back(static_cast<std::size_t>(fy) * settings.modeWidth + static_cast<std::size_t>(fx));
  });
  return pixels;
}

std::vector<bool> WideningSlack(const ScreenSettings& settings) {
  std::vector<bool> mask(std::size_t{settings.modeWidth} * settings.modeHeight, false);
  for (const std::size_t pixel : WideningSlackPixels(settings)) mask[pixel] = true;
  return mask;
}

// Copies the actual pixels into the expected frame, so later comparisons cannot see a difference
// there. On a size mismatch nothing is changed, which leaves the mismatch for CompareFrames to
// report.
void IgnoreSlack(FramePicture& expected, const FramePicture& actual, const std::vector<bool>& slack) {
  if (expected.bytes.size() != actual.bytes.size() || slack.size() * 3 != expected.bytes.size()) return;
  for (std::size_t pixel = 0; pixel < slack.size(); ++pixel) {
    if (slack[pixel]) std::copy_n(&actual.bytes[pixel * 3], 3, &expected.bytes[pixel * 3]);
  }
}

// Sized by the mode, not the desktop, so whatever is not painted later is expected to be black.
FramePicture BlackFrame(const ScreenSettings& settings) {
  FramePicture frame;
  frame.width = settings.modeWidth;
  frame.height = settings.modeHeight;
  frame.bytes.assign(std::size_t{frame.width} * frame.height * 3, 0);
  return frame;
}

// An 8-bit index is stored three times over. A 16-bit word is read low byte first and its low bits
// stay zero, so 0xFFFF gives 248, 252, 248. Other depths keep the first three bytes and drop the
// rest.
std::array<std::uint8_t, 3> StoredPixel(const std::uint8_t* pixel, std::uint32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 8: return {pixel[0], pixel[0], pixel[0]};
    case 16: {
      const Bgr c = Widen565(static_cast<std::uint32_t>(pixel[0] | pixel[1] << 8));
      return {c.b, c.g, c.r};
    }
    default: return {pixel[0], pixel[1], pixel[2]};
  }
}

bool PaintDesktop(FramePicture& frame, const ScreenSettings& settings, const DesktopPixels& desktop) {
  const UpdateRectangle everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  return PaintDesktopArea(frame, settings, desktop, everything);
}

// Pixels outside the area keep what the frame held, so an update can be painted over an earlier
// picture. Marks in painted are set but not cleared, so they add up over several calls; it needs
// an entry for each frame pixel.
bool PaintDesktopArea(FramePicture& frame, const ScreenSettings& settings, const DesktopPixels& desktop,
                      const UpdateRectangle& area, std::vector<bool>* painted) {
  const std::size_t bytes = desktop.bitsPerPixel / 8;
  // Lines follow each other without padding: at 16 bits and 800 wide, pixel (3, 2) starts at 2 *
  // 1600 + 6 = 3206.
  const std::size_t pitch = bytes * settings.visibleWidth;
  bool inside = true;
  ForEachShownPixel(settings, [&](std::int64_t fx, std::int64_t fy, std::int64_t x, std::int64_t y) {
    // The area is in desktop coordinates with right and bottom exclusive, so it is tested before
    // any turn or mirror matters.
    if (x < area.Left || x >= area.Right || y < area.Top || y >= area.Bottom) return;
    const std::size_t offset = static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bytes;
    // A desktop buffer that is too short costs only the pixels past its end; the rest are still
    // painted and the result turns false.
    if (offset + bytes > desktop.size) {
      inside = false;
      return;
    }
    const auto stored = StoredPixel(desktop.pixels + offset, desktop.bitsPerPixel);
    std::copy(stored.begin(), stored.end(), frame.At(static_cast<std::uint32_t>(fx), static_cast<std::uint32_t>(fy)));
    if (painted != nullptr) (*painted)[static_cast<std::size_t>(fy) * frame.width + static_cast<std::size_t>(fx)] = true;
  });
  return inside;
}

// Marks what PaintDesktop would write without needing a desktop; as a mask for CompareFrames it
// leaves the border out.
std::vector<bool> DesktopCoverage(const ScreenSettings& settings) {
  std::vector<bool> mask(std::size_t{settings.modeWidth} * settings.modeHeight, false);
  ForEachShownPixel(settings, [&](std::int64_t fx, std::int64_t fy, std::int64_t, std::int64_t) {
    mask[static_cast<std::size_t>(fy) * settings.modeWidth + static_cast<std::size_t>(fx)] = true;
  });
  return mask;
}

emu::Image ScanOutFrame(const FramePicture& frame, bool indexed8, const std::array<std::uint8_t, 768>& colourTable) {
  constexpr std::size_t kRun = 256;
  emu::Image image{frame.width, frame.height, std::vector<std::uint8_t>(frame.bytes.size())};
  for (std::size_t i = 0; i < frame.bytes.size(); i += 3) {
    if (indexed8) {
      // The three stored bytes are the same index, so the first is enough. The table holds three
      // runs of 256, red first: index 5 reads entries 5, 261 and 517.
      const std::uint8_t index = frame.bytes[i];
      image.rgb[i] = colourTable[index];
      image.rgb[i + 1] = colourTable[kRun + index];
      image.rgb[i + 2] = colourTable[2 * kRun + index];
    } else {
      image.rgb[i] = frame.bytes[i + 2];
      image.rgb[i + 1] = frame.bytes[i + 1];
      image.rgb[i + 2] = frame.bytes[i];
    }
  }
  return image;
}

void FillPattern(std::uint8_t* bytes, std::size_t size, std::uint32_t seed) {
  // The same seed gives the same bytes. Adding 1 keeps seed 0 from a zero state, which the shifts
  // below would never leave.
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<std::uint8_t>(state >> 11);
  }
}

// An empty mask compares the whole frame; otherwise it needs an entry for each pixel, and only the
// set ones count. A mask with none set gives an empty result.
std::string CompareFrames(const FramePicture& expected, const FramePicture& actual, const std::vector<bool>& mask) {
  if (expected.width != actual.width || expected.height != actual.height ||
      expected.bytes.size() != actual.bytes.size()) {
    return "frame " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + " (" +
           std::to_string(actual.bytes.size()) + " bytes) instead of " + std::to_string(expected.width) + "x" +
           std::to_string(expected.height);
  }
  // Equal frames, the common case, are told at memory speed.
  if (mask.empty() && expected.bytes == actual.bytes) return {};
  std::size_t differing = 0;
  std::size_t compared = 0;
  std::string first;
  for (std::size_t pixel = 0; pixel < expected.bytes.size() / 3; ++pixel) {
    if (!mask.empty() && !mask[pixel]) continue;
    ++compared;
    const std::uint8_t* e = &expected.bytes[pixel * 3];
    const std::uint8_t* a = &actual.bytes[pixel * 3];
    if (std::equal(e, e + 3, a)) continue;
    if (differing++ == 0) {
      const auto bgr = [](const std::uint8_t* p) {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
      };
      // Pixels are walked line by line, so this is the topmost difference, leftmost in its line:
      // at width 800, pixel 1605 is (5, 2).
      first = "; first at (" + std::to_string(pixel % expected.width) + ", " + std::to_string(pixel / expected.width) +
              "): expected " + bgr(e) + " got " + bgr(a) + " (blue, green, red)";
    }
  }
  if (differing == 0) return {};
  return std::to_string(differing) + " of " + std::to_string(compared) + " pixels differ" + first;
}

// Exact pixels must match the expected frame; the others may also still show the earlier one.
// Where 9 is expected and 4 was there before, a 4 passes if the pixel is not exact, but a 7 fails
// either way.
std::string CompareFramesAllowing(const FramePicture& expected, const FramePicture& earlier,
                                  const std::vector<bool>& exact, const FramePicture& actual) {
  if (earlier.bytes.size() != expected.bytes.size() || actual.bytes.size() != expected.bytes.size() ||
      exact.size() * 3 != expected.bytes.size()) {
    return "the frames compared differ in size";
  }
  // Pixels still as they were count as expected where that is allowed.
  FramePicture allowed = actual;
  for (std::size_t pixel = 0; pixel < exact.size(); ++pixel) {
    if (exact[pixel]) continue;
    const std::uint8_t* now = &actual.bytes[pixel * 3];
    if (std::equal(now, now + 3, &earlier.bytes[pixel * 3])) {
      std::copy_n(&expected.bytes[pixel * 3], 3, &allowed.bytes[pixel * 3]);
    }
  }
  return CompareFrames(expected, allowed);
}

}  // namespace usbdisp::testing
