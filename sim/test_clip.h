// A generated moving test clip for the video overlay: gradients that drift
// from frame to frame, a bouncing ball of one key colour (so a source key
// has something to cut out) and a frame counter bar. Frames are rendered
// once, in the chosen source format, and never change afterwards: the
// driver's worker reads a posted frame from its surface while the client
// moves on to the next one.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

// Source formats of overlay frames, numbered as the overlay record numbers
// them.
enum class ClipFormat : std::uint32_t { Rgb565 = 2, Rgb24 = 3, Rgb32 = 4, Yuy2 = 5 };

const char* ClipFormatName(ClipFormat format);
// "565", "24", "32" or "yuv" (also "yuy2"); false for anything else.
bool ParseClipFormat(const char* text, ClipFormat* format);
std::uint32_t ClipBytesPerPixel(ClipFormat format);
// A 5-6-5 word: red in the high bits, each component's top bits.
std::uint16_t PackRgb565(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

struct ClipRgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  bool operator==(const ClipRgb&) const = default;
};

// The ball's colour; 5-6-5 holds it exactly, so a widened 5-6-5 key
// matches it as the adapter stores it.
inline constexpr ClipRgb kClipKeyColour = {0xF8, 0x00, 0xF8};

// One rendered frame: `height` lines `pitch` bytes apart.
struct ClipFrame {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pitch;
};

class TestClip {
 public:
  // Width is made even (packed YUV holds pixel pairs). `padding` bytes end
  // every line, so that a pitch wider than the pixels is exercised.
  TestClip(ClipFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t frames,
           std::uint32_t padding = 0);

  ClipFormat Format() const { return format_; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  std::uint32_t FrameCount() const { return static_cast<std::uint32_t>(frames_.size()); }
  // Frame n modulo the clip's length.
  const ClipFrame& Frame(std::uint32_t n) const { return frames_[n % frames_.size()]; }
  // The key colour as a source key in this format (5-6-5 word, or blue,
  // green, red in bytes 0..2); packed YUV has no source key and gets 0.
  std::uint32_t SourceKey() const;

  // The picture the clip is drawn from, before it is put in a format.
  static ClipRgb DesignColour(std::uint32_t x, std::uint32_t y, std::uint32_t frame, std::uint32_t width,
                              std::uint32_t height);

 private:
  ClipFrame Render(std::uint32_t frame, std::uint32_t padding) const;

  ClipFormat format_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<ClipFrame> frames_;
};

}  // namespace sim
