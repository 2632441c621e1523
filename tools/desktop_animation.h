// The demo's animated desktop: a gradient background, windows that drift
// and bounce, text-like lines inside them and a ticking frame counter,
// drawn into a client frame buffer of 16, 24 or 32 bits per pixel, or of 8
// bits holding indices into the demo's palette (tools/demo_palette.h). Each
// frame reports only the rectangles it changed, as a display driver would.
#pragma once
#include <cstdint>
#include <vector>

namespace tools {

struct DirtyRectangle {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

class DesktopAnimation {
 public:
  DesktopAnimation(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel);

  // Draws the whole desktop; its one rectangle covers everything.
  std::vector<DirtyRectangle> DrawFirstFrame();
  // Advances by one frame and returns what changed.
  std::vector<DirtyRectangle> DrawNextFrame();

  std::uint32_t FrameNumber() const { return frame_; }
  // The background shows `rgb` inside `area`: the colour a video overlay's
  // destination key looks for. Takes effect from the next frame drawn.
  void SetKeyArea(const DirtyRectangle& area, std::uint32_t rgb);

 private:
  struct Window {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    std::int32_t dx;
    std::int32_t dy;
    std::uint32_t colour;
  };

  void PutPixel(std::int32_t x, std::int32_t y, std::uint32_t rgb);
  void FillRectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t rgb);
  void DrawBackground(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  void DrawWindow(const Window& window);
  void DrawCounter();
  DirtyRectangle CounterArea() const;

  std::uint8_t* pixels_;
  std::int32_t width_;
  std::int32_t height_;
  std::uint32_t bytesPerPixel_;
  std::uint32_t frame_ = 0;
  std::vector<Window> windows_;
  DirtyRectangle keyArea_ = {0, 0, 0, 0};
  std::uint32_t keyColour_ = 0;
};

}  // namespace tools
