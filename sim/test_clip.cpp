/*
 * Renders a moving picture into memory, one buffer per frame. The constructor calls Render for
 * each frame; Render asks DesignColour for every pixel and stores the answer in the clip's format.
 * DesignColour depends on its arguments alone, so a caller can compute the colour expected at a
 * position without a clip.
 */
#include "sim/test_clip.h"

#include <cstring>

namespace sim {

namespace {

constexpr std::uint32_t kPairPixels = 2;
constexpr std::uint32_t kBallRadiusDivisor = 5;
constexpr std::uint32_t kBarHeightDivisor = 16;

struct Yuv {
  int y;
  int u;
  int v;
};

// Limited-range BT.601, the adapter's reading of packed YUV.
Yuv ToYuv(ClipRgb c) {
  const int r = c.red;
  const int g = c.green;
  const int b = c.blue;
  // Adding 128 before each shift rounds to nearest. The key colour (248, 0, 248) gives y = ((22568
  // + 128) >> 8) + 16 = 104, u = 200 and v = 219.
  return {((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
          ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

std::uint16_t To565(ClipRgb c) { return PackRgb565(c.red, c.green, c.blue); }

// A position that runs from 0 to `span` and back as `step` grows.
std::uint32_t Bounce(std::uint32_t step, std::uint32_t span) {
  if (span == 0) return 0;
  // With span 3, steps 0 to 6 give 0, 1, 2, 3, 2, 1, 0.
  const std::uint32_t phase = step % (2 * span);
  return phase < span ? phase : 2 * span - phase;
}

}  // namespace

const char* ClipFormatName(ClipFormat format) {
  switch (format) {
    case ClipFormat::Rgb565: return "RGB 5-6-5";
    case ClipFormat::Rgb24: return "24-bit BGR";
    case ClipFormat::Rgb32: return "32-bit BGRX";
    case ClipFormat::Yuy2: return "packed YUV 4:2:2";
  }
  return "?";
}

bool ParseClipFormat(const char* text, ClipFormat* format) {
  struct Name {
    const char* text;
    ClipFormat format;
  };
  static constexpr Name kNames[] = {{"565", ClipFormat::Rgb565}, {"24", ClipFormat::Rgb24},
                                    {"32", ClipFormat::Rgb32},   {"yuv", ClipFormat::Yuy2},
                                    {"yuy2", ClipFormat::Yuy2}};
  for (const Name& name : kNames) {
    // The match is case-sensitive; when nothing matches, *format keeps its old value.
    if (std::strcmp(text, name.text) == 0) {
      *format = name.format;
      return true;
    }
  }
  return false;
}

std::uint16_t PackRgb565(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<std::uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

std::uint32_t ClipBytesPerPixel(ClipFormat format) {
  switch (format) {
    case ClipFormat::Rgb565: return 2;
    case ClipFormat::Rgb24: return 3;
    case ClipFormat::Rgb32: return 4;
    case ClipFormat::Yuy2: return 2;
  }
  return 0;
}

TestClip::TestClip(ClipFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t frames,
                   std::uint32_t padding)
    : format_(format), width_(width & ~(kPairPixels - 1)), height_(height) {
  frames_.reserve(frames == 0 ? 1 : frames);
  // A count of 0 still renders one frame, so the modulo in Frame never divides by zero.
  for (std::uint32_t n = 0; n < (frames == 0 ? 1 : frames); ++n) frames_.push_back(Render(n, padding));
}

std::uint32_t TestClip::SourceKey() const {
  switch (format_) {
    case ClipFormat::Rgb565: return To565(kClipKeyColour);
    case ClipFormat::Rgb24:
    case ClipFormat::Rgb32:
      // Laid out as Render stores the pixels, with the fourth byte zero: 0x00F800F8.
      return std::uint32_t{kClipKeyColour.blue} | std::uint32_t{kClipKeyColour.green} << 8 |
             std::uint32_t{kClipKeyColour.red} << 16;
    case ClipFormat::Yuy2: return 0;
  }
  return 0;
}

// Drifting gradients with a fine cross-hatch (so a wrongly sampled column
// or line shows), the key-coloured ball bouncing across, and a bar along
// the top whose length counts the frames. No background pixel has the key
// colour: its blue stays below the key's.
ClipRgb TestClip::DesignColour(std::uint32_t x, std::uint32_t y, std::uint32_t frame, std::uint32_t width,
                               std::uint32_t height) {
  const std::uint32_t radius = height / kBallRadiusDivisor;
  // The centre keeps one radius from the edges: 160 by 100 gives radius 20 and cx from 20 to 140.
  // The comparison stops the unsigned subtraction from wrapping in a narrow frame.
  const std::uint32_t cx = radius + Bounce(frame * 9, width > 2 * radius ? width - 2 * radius : 0);
  const std::uint32_t cy = radius + Bounce(frame * 5, height > 2 * radius ? height - 2 * radius : 0);
  const std::int64_t dx = std::int64_t{x} - cx;
  const std::int64_t dy = std::int64_t{y} - cy;
  // The strict comparison leaves frames under 5 lines, where radius is 0, without a ball.
  if (dx * dx + dy * dy < std::int64_t{radius} * radius) return kClipKeyColour;
  // At width 160, frame 3 draws 48 pixels and frame 10 wraps to none. Frames under 16 lines have
  // no bar.
  if (y < height / kBarHeightDivisor && x < (frame * 16) % (width == 0 ? 1 : width)) return {0xFF, 0xFF, 0x40};
  // The cast wraps modulo 256, so the gradient drifts round: at x 80 of 160, frame 30 gives 128 +
  // 150 = 278, kept as 22.
  const auto red = static_cast<std::uint8_t>(x * 256 / (width == 0 ? 1 : width) + frame * 5);
  const auto green = static_cast<std::uint8_t>(y * 256 / (height == 0 ? 1 : height) + frame * 3);
  const auto blue = static_cast<std::uint8_t>(0x10 + ((x ^ y) & 0x1F) * 4);
  return {red, green, blue};
}

ClipFrame TestClip::Render(std::uint32_t frame, std::uint32_t padding) const {
  const std::uint32_t bytes = ClipBytesPerPixel(format_);
  ClipFrame out{{}, width_, height_, width_ * bytes + padding};
  out.bytes.assign(std::size_t{out.pitch} * height_, 0);
  for (std::uint32_t y = 0; y < height_; ++y) {
    std::uint8_t* line = out.bytes.data() + std::size_t{y} * out.pitch;
    if (format_ == ClipFormat::Yuy2) {
      // Two pixels share the pair's U and V: their average.
      for (std::uint32_t x = 0; x < width_; x += kPairPixels) {
        const Yuv first = ToYuv(DesignColour(x, y, frame, width_, height_));
        // x + 1 stays inside the line because the constructor made width_ even.
        const Yuv second = ToYuv(DesignColour(x + 1, y, frame, width_, height_));
        std::uint8_t* pair = line + std::size_t{x} * bytes;
        pair[0] = static_cast<std::uint8_t>(first.y);
        pair[1] = static_cast<std::uint8_t>((first.u + second.u + 1) / 2);
        pair[2] = static_cast<std::uint8_t>(second.y);
        pair[3] = static_cast<std::uint8_t>((first.v + second.v + 1) / 2);
      }
      continue;
    }
    for (std::uint32_t x = 0; x < width_; ++x) {
      const ClipRgb c = DesignColour(x, y, frame, width_, height_);
      std::uint8_t* pixel = line + std::size_t{x} * bytes;
      if (format_ == ClipFormat::Rgb565) {
        const std::uint16_t word = To565(c);
        // Low byte first, whatever the host's byte order: the key word 0xF81F is stored as 1F F8.
        pixel[0] = static_cast<std::uint8_t>(word);
        pixel[1] = static_cast<std::uint8_t>(word >> 8);
      } else {
        pixel[0] = c.blue;
        pixel[1] = c.green;
        pixel[2] = c.red;
        // Differs from SourceKey's zero top byte unless the frame number is a multiple of 256, so
        // a key comparison has to leave this byte out.
        if (format_ == ClipFormat::Rgb32) pixel[3] = static_cast<std::uint8_t>(frame);  // ignored byte
      }
    }
  }
  return out;
}

}  // namespace sim
