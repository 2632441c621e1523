#include "tools/desktop_animation.h"

#include <algorithm>
#include <array>

#include "tools/demo_palette.h"

namespace tools {

namespace {

constexpr std::uint32_t kTitleBar = 0x2B5797;
constexpr std::uint32_t kTextInk = 0x303030;
constexpr std::int32_t kTitleHeight = 18;
constexpr std::int32_t kTextLineStep = 12;
constexpr std::int32_t kMargin = 10;

// Seven-segment digits: bits a..g of each digit.
constexpr std::array<std::uint8_t, 10> kSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
constexpr std::int32_t kDigitWidth = 14;
constexpr std::int32_t kDigitHeight = 24;
constexpr std::int32_t kSegmentThickness = 3;
constexpr std::int32_t kCounterDigits = 6;

std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF); }

// The smallest rectangle holding both, including any gap between them.
DirtyRectangle Bounds(const DirtyRectangle& a, const DirtyRectangle& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

// The buffer stays the caller's and must outlive this object. Rows are taken to follow each other
// without padding.
DesktopAnimation::DesktopAnimation(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t bitsPerPixel)
    : pixels_(pixels),
      width_(static_cast<std::int32_t>(width)),
      height_(static_cast<std::int32_t>(height)),
      bytesPerPixel_(bitsPerPixel / 8) {
  const std::int32_t w = width_ / 4;
  const std::int32_t h = height_ / 4;
  // List order is stacking order: later windows are painted over earlier ones. On 1024x768 the
  // first is 256x192 at (102, 96) and moves 3 right and 2 down a frame.
  windows_ = {
      {width_ / 10, height_ / 8, w, h, 3, 2, 0xF2F2E6},
      {width_ / 2, height_ / 3, w + w / 2, h, -2, 3, 0xE6F0FA},
      {width_ / 3, height_ / 2, w, h + h / 3, 4, -2, 0xFAE6E6},
  };
}

void DesktopAnimation::PutPixel(std::int32_t x, std::int32_t y, std::uint32_t rgb) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* p = pixels_ + (static_cast<std::size_t>(y) * width_ + x) * bytesPerPixel_;
  if (bytesPerPixel_ == 1) {
    *p = NearestPaletteIndex(rgb);
    return;
  }
  const std::uint8_t r = rgb >> 16 & 0xFF;
  const std::uint8_t g = rgb >> 8 & 0xFF;
  const std::uint8_t b = rgb & 0xFF;
  if (bytesPerPixel_ == 2) {
    const std::uint16_t word = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    p[0] = static_cast<std::uint8_t>(word);
    p[1] = static_cast<std::uint8_t>(word >> 8);
    return;
  }
  p[0] = b;
  p[1] = g;
  p[2] = r;
  if (bytesPerPixel_ == 4) p[3] = 0;
}

// Clips to the desktop before looping, so a rectangle partly outside costs only its visible pixels
// and an inverted one draws nothing.
void DesktopAnimation::FillRectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                     std::uint32_t rgb) {
  for (std::int32_t y = std::max(top, 0); y < std::min(bottom, height_); ++y) {
    for (std::int32_t x = std::max(left, 0); x < std::min(right, width_); ++x) PutPixel(x, y, rgb);
  }
}

void DesktopAnimation::SetKeyArea(const DirtyRectangle& area, std::uint32_t rgb) {
  keyArea_ = area;
  keyColour_ = rgb;
}

void DesktopAnimation::DrawBackground(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  for (std::int32_t y = std::max(top, 0); y < std::min(bottom, height_); ++y) {
    for (std::int32_t x = std::max(left, 0); x < std::min(right, width_); ++x) {
      // The initial key area has equal edges and so holds no pixel until SetKeyArea is called.
      const bool keyed = x >= keyArea_.left && x < keyArea_.right && y >= keyArea_.top && y < keyArea_.bottom;
      // Red grows to the right, green grows and blue fades downwards. On a height of 768 green
      // runs from 96 to 191 and blue from 255 to 1.
      PutPixel(x, y, keyed ? keyColour_ : Rgb(255 * x / width_, 96 + 96 * y / height_, 255 - 255 * y / height_));
    }
  }
}

void DesktopAnimation::DrawWindow(const Window& window) {
  const std::int32_t right = window.x + window.width;
  const std::int32_t bottom = window.y + window.height;
  FillRectangle(window.x, window.y, right, bottom, window.colour);
  FillRectangle(window.x, window.y, right, window.y + kTitleHeight, kTitleBar);
  // Lines of "words": blocks of varying length, like text at a glance.
  std::uint32_t seed = static_cast<std::uint32_t>(window.width * 31 + window.height);
  // A line is 6 pixels high and is drawn only if it ends above the bottom margin. A window 192
  // high has lines at offsets 28 to 172, 13 in all.
  for (std::int32_t y = window.y + kTitleHeight + kMargin; y + 6 < bottom - kMargin; y += kTextLineStep) {
    for (std::int32_t x = window.x + kMargin; x < right - kMargin;) {
      // The seed starts from the window's size, not its position, so the same words come out every
      // frame and travel with the window. Unsigned overflow wraps, as the generator needs.
      seed = seed * 1103515245u + 12345u;
      // Words are 8 to 47 pixels wide; the last one in a line is cut at the right margin.
      const std::int32_t word = 8 + static_cast<std::int32_t>(seed >> 16) % 40;
      FillRectangle(x, y, std::min(x + word, right - kMargin), y + 6, kTextInk);
      x += word + 6;
    }
  }
}

// Used both for drawing and for the reported rectangle, so the two agree. Six digits of 18 pixels
// make it 108 wide; on 1024x768 it spans (906, 734) to (1014, 758).
DirtyRectangle DesktopAnimation::CounterArea() const {
  const std::int32_t right = width_ - kMargin;
  const std::int32_t left = right - kCounterDigits * (kDigitWidth + 4);
  return {left, height_ - kMargin - kDigitHeight, right, height_ - kMargin};
}

void DesktopAnimation::DrawCounter() {
  const DirtyRectangle area = CounterArea();
  // Clears the previous digits, whose lit segments would otherwise remain under the new ones.
  FillRectangle(area.left, area.top, area.right, area.bottom, 0x000000);
  std::uint32_t value = frame_;
  // Fills from the right with the lowest digit first, padding with zeros: frame 42 shows 000042.
  // From 1000000 on only the last six digits appear.
  for (std::int32_t digit = kCounterDigits - 1; digit >= 0; --digit) {
    const std::uint8_t segments = kSegments[value % 10];
    value /= 10;
    const std::int32_t x = area.left + digit * (kDigitWidth + 4);
    const std::int32_t y = area.top;
    const std::int32_t mid = y + kDigitHeight / 2;
    const std::int32_t t = kSegmentThickness;
    const std::uint32_t on = 0x40FF40;
    // Bits 0 to 5 go clockwise from the top stroke and bit 6 is the middle. Digit 4 is 0x66, bits
    // 1, 2, 5 and 6: both right strokes, upper left and middle.
    if (segments & 0x01) FillRectangle(x, y, x + kDigitWidth, y + t, on);
    if (segments & 0x02) FillRectangle(x + kDigitWidth - t, y, x + kDigitWidth, mid, on);
    if (segments & 0x04) FillRectangle(x + kDigitWidth - t, mid, x + kDigitWidth, y + kDigitHeight, on);
    if (segments & 0x08) FillRectangle(x, y + kDigitHeight - t, x + kDigitWidth, y + kDigitHeight, on);
    if (segments & 0x10) FillRectangle(x, mid, x + t, y + kDigitHeight, on);
    if (segments & 0x20) FillRectangle(x, y, x + t, mid, on);
    if (segments & 0x40) FillRectangle(x, mid - t / 2, x + kDigitWidth, mid + t - t / 2, on);
  }
}

std::vector<DirtyRectangle> DesktopAnimation::DrawFirstFrame() {
  frame_ = 0;
  DrawBackground(0, 0, width_, height_);
  for (const Window& window : windows_) DrawWindow(window);
  DrawCounter();
  return {{0, 0, width_, height_}};
}

std::vector<DirtyRectangle> DesktopAnimation::DrawNextFrame() {
  ++frame_;
  std::vector<DirtyRectangle> dirty;
  // Every window moves: its old place is repainted from the bottom up, so
  // the union of old and new places is what changed.
  DirtyRectangle moved = {width_, height_, 0, 0};
  for (Window& window : windows_) {
    const DirtyRectangle before = {window.x, window.y, window.x + window.width, window.y + window.height};
    // The direction turns before a step that would cross an edge. With width 256, dx 3 and a
    // desktop 1024 wide, x reaches 768, then goes back to 765.
    if (window.x + window.dx < 0 || window.x + window.width + window.dx > width_) window.dx = -window.dx;
    if (window.y + window.dy < 0 || window.y + window.height + window.dy > height_) window.dy = -window.dy;
    window.x += window.dx;
    window.y += window.dy;
    const DirtyRectangle after = {window.x, window.y, window.x + window.width, window.y + window.height};
    const DirtyRectangle both = Bounds(before, after);
    dirty.push_back(both);
    // The box starts inverted, so the first union is simply the first window's rectangle.
    moved = Bounds(moved, both);
  }
  // Runs after all windows have moved. It also repaints pixels outside the reported rectangles,
  // but with the values they had, as long as the key area is unchanged.
  DrawBackground(moved.left, moved.top, moved.right, moved.bottom);
  // Every window is redrawn because the box just repainted contains them all.
  for (const Window& window : windows_) DrawWindow(window);
  // Comes last so that a window passing through the corner does not cover the counter.
  DrawCounter();
  dirty.push_back(CounterArea());
  return dirty;
}

}  // namespace tools
