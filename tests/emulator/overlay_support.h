// A video clip, a desktop and the overlay commands as the driver sends
// them, with the picture the monitor should then show, worked out here
// from the clip, the desktop and the window geometry.
#pragma once

#include <optional>

#include "tests/emulator/picture_model.h"

namespace emu::test {

inline constexpr unsigned kScreenWidth = 640;
inline constexpr unsigned kScreenHeight = 480;
inline constexpr uint32_t kBufferA = kScreenWidth * kScreenHeight * 3;
inline constexpr uint32_t kBufferB = 2 * kBufferA;
inline constexpr uint8_t kShowA = 0x10;
inline constexpr uint8_t kShowB = 0x20;

// Key colours; no other clip or desktop pixel has them.
inline constexpr uint16_t kSourceKey565 = 0x07E0;
inline constexpr Bgr kSourceKeyBgr{0x56, 0x34, 0x12};  // the 32-bit key 0x00123456
inline constexpr uint16_t kDestKey565 = 0xF81F;
inline constexpr Bgr kDestKeyBgr{0x70, 0x10, 0xA0};  // the 32-bit key 0x00A01070

// Clip pixels in the source key colour: whole pairs, so YUV pairs are keyed whole.
inline bool IsSourceKeyPixel(unsigned x, unsigned y) { return (x / 2 + y) % 4 == 0; }
// Desktop pixels in the destination key colour.
inline bool IsDestKeyPixel(unsigned x, unsigned y) { return (x / 8 + y / 6) % 3 == 0; }

inline void Append565(Bytes& b, uint16_t w) {
  b.push_back(static_cast<uint8_t>(w));
  b.push_back(static_cast<uint8_t>(w >> 8));
}
inline void AppendBytes(Bytes& b, std::initializer_list<uint8_t> bytes) {
  for (const uint8_t v : bytes) b.push_back(v);
}

// Y, U, V of colour bars (BT.601 limited range); the clip's YUV pairs.
struct YuvBar {
  uint8_t y, u, v;
};
inline constexpr YuvBar kBars[] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                   {106, 202, 222}, {81, 90, 240},  {41, 240, 110}};
inline constexpr YuvBar kYuvBlack{16, 128, 128};

// Frame `frame` of a generated clip; `inverted` gives a different frame of
// the same size (a decoy in the buffer that should not be shown).
inline Surface Clip(Src f, unsigned width, unsigned height, unsigned frame = 0, bool inverted = false) {
  Surface s{f, width, height, {}};
  for (unsigned y = 0; y < height; ++y) {
    Bytes line;
    for (unsigned x = 0; x < width; ++x) {
      const bool key = IsSourceKeyPixel(x, y) && !inverted;
      const unsigned t = x + frame * 3 + (inverted ? 77 : 0);
      switch (f) {
        case Src::Rgb565: {
          uint16_t w = static_cast<uint16_t>(((t * 5 + y * 3) & 0x1F) << 11 | ((t * 7 + y) & 0x3F) << 5 | ((t + y * 9) & 0x1F));
          if (w == kSourceKey565) w ^= 1;
          Append565(line, key ? kSourceKey565 : w);
          break;
        }
        case Src::Bgr24:
        case Src::Bgrx32: {
          const Bgr c = key ? kSourceKeyBgr
                            : Bgr{static_cast<uint8_t>(t * 6 + 1), static_cast<uint8_t>(y * 11 + 2),
                                  static_cast<uint8_t>((t * y) | 0x40)};
          AppendBytes(line, {c.b, c.g, c.r});
          if (f == Src::Bgrx32) line.push_back(static_cast<uint8_t>(x * 13 + y));  // ignored byte
          break;
        }
        case Src::Yuv422: {
          if (x % 2 != 0) break;  // written with its pair
          const YuvBar bar = key ? kYuvBlack : kBars[(t / 2 + y) % std::size(kBars)];
          const uint8_t secondY = key ? bar.y : static_cast<uint8_t>(bar.y + 10);
          AppendBytes(line, {bar.y, bar.u, secondY, bar.v});
          break;
        }
      }
    }
    line.resize(size_t{width} * BytesOf(f));  // an odd YUV width ends inside its last pair
    s.lines.push_back(std::move(line));
  }
  return s;
}

// Desktop depths: 24- and 32-bit desktops reach the adapter as 24- or
// 32-bit rectangles, a 16-bit desktop as 5-6-5.
enum class Desk { Bgr24, Bgrx32, Rgb565 };
inline const char* NameOf(Desk d) { return d == Desk::Bgr24 ? "Desk24" : d == Desk::Bgrx32 ? "Desk32" : "Desk16"; }
inline Src SourceOf(Desk d) { return d == Desk::Bgr24 ? Src::Bgr24 : d == Desk::Bgrx32 ? Src::Bgrx32 : Src::Rgb565; }

// The destination key as the driver widens it into 0xFB70..0xFB72.
inline Bgr DestKeyRegisters(Desk d) { return d == Desk::Rgb565 ? Widen565(kDestKey565) : kDestKeyBgr; }

inline Surface DesktopSurface(Desk d) {
  Surface s{SourceOf(d), kScreenWidth, kScreenHeight, {}};
  for (unsigned y = 0; y < kScreenHeight; ++y) {
    Bytes line;
    for (unsigned x = 0; x < kScreenWidth; ++x) {
      const bool key = IsDestKeyPixel(x, y);
      if (d == Desk::Rgb565) {
        uint16_t w = static_cast<uint16_t>(((x >> 2) & 0x1F) << 11 | ((y >> 2) & 0x3F) << 5 | ((x + y) & 0x1F));
        if (w == kDestKey565) w ^= 1;
        Append565(line, key ? kDestKey565 : w);
        continue;
      }
      Bgr c{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(0x80 | ((x + y) & 0x3F))};
      if (c == kDestKeyBgr) c.b ^= 1;
      if (key) c = kDestKeyBgr;
      AppendBytes(line, {c.b, c.g, c.r});
      if (d == Desk::Bgrx32) line.push_back(0xEE);
    }
    s.lines.push_back(std::move(line));
  }
  return s;
}

struct Window {
  unsigned left, top, right, bottom;  // right and bottom exclusive
  unsigned Width() const { return right - left; }
  unsigned Height() const { return bottom - top; }
};

// Address of the window's first pixel inside a buffer.
inline uint32_t WindowAddress(uint32_t buffer, const Window& w) { return buffer + (kScreenWidth * w.top + w.left) * 3; }

// One register list in the driver's order: keys, window, shown buffer,
// 0xFB6E, control. A key given as nullopt with its enable set is the YUV
// source key: no triples, but the control bit.
struct OverlayRegisters {
  Window window;
  bool destKeyOn = false;
  std::optional<Bgr> destKey;
  bool sourceKeyOn = false;
  std::optional<Bgr> sourceKey;
  std::optional<uint8_t> shownBuffer;
};
// Window and shown buffer only: no keys.
inline OverlayRegisters PlainOverlay(const Window& w, std::optional<uint8_t> shownBuffer = std::nullopt) {
  OverlayRegisters r;
  r.window = w;
  r.shownBuffer = shownBuffer;
  return r;
}
inline Bytes RegisterList(const OverlayRegisters& r) {
  Bytes triples;  // becomes the packet: the opcode and count go in front
  auto add = [&](uint8_t low, unsigned value) { AppendBytes(triples, {0xFB, low, static_cast<uint8_t>(value)}); };
  if (r.destKeyOn && r.destKey) {
    add(0x70, r.destKey->b);
    add(0x71, r.destKey->g);
    add(0x72, r.destKey->r);
  }
  if (r.sourceKeyOn && r.sourceKey) {
    add(0x74, r.sourceKey->b);
    add(0x75, r.sourceKey->g);
    add(0x76, r.sourceKey->r);
  }
  const Window& w = r.window;
  add(0x66, w.top & 0xFF);
  add(0x67, w.top >> 8);
  add(0x68, w.left & 0xFF);
  add(0x69, w.left >> 8);
  add(0x6A, (w.bottom - 1) & 0xFF);
  add(0x6B, (w.bottom - 1) >> 8);
  add(0x6C, (w.right - 1) & 0xFF);
  add(0x6D, (w.right - 1) >> 8);
  if (r.shownBuffer) add(0x65, *r.shownBuffer);
  add(0x6E, 1);
  add(0x60, 1u + (r.destKeyOn ? 2u : 0u) + (r.sourceKeyOn ? 4u : 0u));
  triples.insert(triples.begin(), static_cast<uint8_t>(triples.size() / 3));
  triples.insert(triples.begin(), 0x22);
  return triples;
}

// The picture: the desktop, and inside the window the clip sampled by the
// header's factors, where the keys let it through.
inline Image ExpectedPicture(const Surface& desktop, const Surface& clip, const Window& w, bool destKeyOn,
                             bool sourceKeyOn) {
  Image image = BlankImage(kScreenWidth, kScreenHeight);
  const uint16_t hs = ScaleOf(clip.width, w.Width());
  const uint16_t vs = ScaleOf(clip.height, w.Height());
  for (unsigned y = 0; y < kScreenHeight; ++y) {
    for (unsigned x = 0; x < kScreenWidth; ++x) {
      Bgr c = desktop.Colour(x, y);
      if (x >= w.left && x < w.right && y >= w.top && y < w.bottom) {
        const unsigned sx = Sample(x - w.left, hs, clip.width);
        const unsigned sy = Sample(y - w.top, vs, clip.height);
        const bool destOk = !destKeyOn || IsDestKeyPixel(x, y);
        const bool sourceOk = !sourceKeyOn || !IsSourceKeyPixel(sx, sy);
        if (destOk && sourceOk) c = clip.Colour(sx, sy);
      }
      SetPixel(image, x, y, c);
    }
  }
  return image;
}

}  // namespace emu::test
