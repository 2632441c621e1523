// The emulator tests' own reading of overlay and image pixels: source
// formats, the stored colour each pixel should become, nearest-neighbour
// sampling by a 2.14 scale factor (shared with the screen model), and
// picture comparison. Written from the protocol's meaning, apart from the
// emulator's code, so a slip on either side shows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/emulator/emulator_test_support.h"
#include "tests/support/picture_pixels.h"

namespace emu::test {

enum class Src { Rgb565, Bgr24, Bgrx32, Yuv422 };

inline const char* NameOf(Src f) {
  switch (f) {
    case Src::Rgb565: return "Rgb565";
    case Src::Bgr24: return "Bgr24";
    case Src::Bgrx32: return "Bgrx32";
    case Src::Yuv422: return "Yuv422";
  }
  return "?";
}
// Adapter code in the rectangle header.
inline uint8_t CodeOf(Src f) {
  switch (f) {
    case Src::Rgb565: return 0x04;
    case Src::Bgr24: return 0x00;
    case Src::Bgrx32: return 0x0E;
    case Src::Yuv422: return 0x8A;
  }
  return 0xFF;
}
inline unsigned BytesOf(Src f) {
  switch (f) {
    case Src::Rgb565: return 2;
    case Src::Bgr24: return 3;
    case Src::Bgrx32: return 4;
    case Src::Yuv422: return 2;
  }
  return 0;
}

using usbdisp::testing::Bgr;
using usbdisp::testing::Widen565;

// BT.601 limited range, from the defining coefficients in floating point.
inline Bgr Bt601(uint8_t y, uint8_t u, uint8_t v) {
  const double c = 1.164383 * (y - 16);
  auto clamp = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
  return {clamp(c + 2.017232 * (u - 128)), clamp(c - 0.391762 * (u - 128) - 0.812968 * (v - 128)),
          clamp(c + 1.596027 * (v - 128))};
}

// The colour pixel p of one source line should be stored as. A YUV pixel
// takes the chroma of the pair counted from the line's start; a chroma byte
// past the line's end reads as neutral 128.
inline Bgr StoredColour(Src f, const Bytes& line, unsigned p) {
  switch (f) {
    case Src::Rgb565: return Widen565(static_cast<uint16_t>(line[2 * p] | (line[2 * p + 1] << 8)));
    case Src::Bgr24: return {line[3 * p], line[3 * p + 1], line[3 * p + 2]};
    case Src::Bgrx32: return {line[4 * p], line[4 * p + 1], line[4 * p + 2]};
    case Src::Yuv422: {
      const size_t pair = 4 * (p / 2);
      auto at = [&](size_t i) { return i < line.size() ? line[i] : uint8_t{128}; };
      return Bt601(line[2 * p], at(pair + 1), at(pair + 3));
    }
  }
  return {};
}

// 2.14 factor of source / destination, truncated.
inline uint16_t ScaleOf(unsigned source, unsigned destination) {
  return static_cast<uint16_t>((uint32_t{source} << 14) / destination);
}
// Source index sampled for destination index k.
inline unsigned Sample(unsigned k, uint16_t scale, unsigned sourceSize) {
  return usbdisp::testing::StretchedIndex(k, scale, sourceSize);
}

// A source surface: lines of bytes in one format.
struct Surface {
  Src format;
  unsigned width, height;
  std::vector<Bytes> lines;
  Bytes Packed() const {
    Bytes all;
    for (const Bytes& l : lines) all.insert(all.end(), l.begin(), l.end());
    return all;
  }
  Bgr Colour(unsigned x, unsigned y) const { return StoredColour(format, lines[y], x); }
};

// Sends a surface as one pixel rectangle at address, stretched by the
// adapter to dw x dh with the factors of the two sizes.
inline void SendSurface(Adapter& a, const Surface& s, uint32_t address, unsigned dw, unsigned dh) {
  const Bytes pixels = s.Packed();
  Bytes stream = RectHeader({.address = address, .sw = static_cast<uint16_t>(s.width),
                             .sh = static_cast<uint16_t>(s.height), .dw = static_cast<uint16_t>(dw),
                             .dh = static_cast<uint16_t>(dh), .hs = ScaleOf(s.width, dw), .vs = ScaleOf(s.height, dh),
                             .format = CodeOf(s.format), .byteCount = static_cast<uint32_t>(pixels.size())});
  stream.insert(stream.end(), pixels.begin(), pixels.end());
  Data(a, stream);
}

inline Image BlankImage(unsigned width, unsigned height) {
  return {width, height, std::vector<uint8_t>(size_t{width} * height * 3, 0)};
}
inline void SetPixel(Image& image, unsigned x, unsigned y, Bgr c) {
  uint8_t* p = image.rgb.data() + (size_t{y} * image.width + x) * 3;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// Every channel within tolerance; reports the count and the first misses.
inline ::testing::AssertionResult PicturesMatch(const Image& actual, const Image& expected, int tolerance = 0) {
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                         << expected.width << "x" << expected.height;
  }
  size_t misses = 0;
  std::string first;
  for (size_t i = 0; i < actual.rgb.size(); ++i) {
    if (std::abs(actual.rgb[i] - expected.rgb[i]) <= tolerance) continue;
    if (++misses <= 3) {
      const size_t pixel = i / 3;
      first += " (" + std::to_string(pixel % actual.width) + "," + std::to_string(pixel / actual.width) + ") channel " +
               std::to_string(i % 3) + " is " + std::to_string(actual.rgb[i]) + " not " +
               std::to_string(expected.rgb[i]) + ";";
    }
  }
  if (misses == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << misses << " channels differ:" << first;
}

}  // namespace emu::test
