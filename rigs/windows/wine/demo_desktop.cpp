/*
 * Keeps the animation and its C++ types inside an opaque object and returns results through
 * caller-owned arrays. The pixel buffer goes in at creation, each DrawDemoFrame advances the
 * picture by one frame, and DeleteDemoDesktop ends the sequence. DrawDemoImage needs no such
 * object.
 */
#include "rigs/windows/wine/demo_desktop.h"

#include <new>

#include "emulator/png_writer.h"
#include "tools/desktop_animation.h"

namespace winebus {

struct DemoDesktop {
  tools::DesktopAnimation animation;
  bool drawn = false;
};

DemoDesktop* NewDemoDesktop(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  return new (std::nothrow) DemoDesktop{tools::DesktopAnimation(pixels, width, height, bitsPerPixel)};
}

void DeleteDemoDesktop(DemoDesktop* desktop) { delete desktop; }

size_t DrawDemoFrame(DemoDesktop* desktop, DemoRectangle* changed, size_t capacity) {
  const std::vector<tools::DirtyRectangle> rectangles =
      desktop->drawn ? desktop->animation.DrawNextFrame() : desktop->animation.DrawFirstFrame();
  desktop->drawn = true;
  for (size_t i = 0; i < rectangles.size() && i < capacity; ++i) {
    changed[i] = {rectangles[i].left, rectangles[i].top, rectangles[i].right, rectangles[i].bottom};
  }
  // The full count, even when fewer were copied: with capacity 4 and 6 changed, 4 are stored and 6
  // is returned, so a caller must not index past `capacity`.
  return rectangles.size();
}

bool DrawDemoImage(uint8_t* bgrx, uint32_t width, uint32_t height, const char* pngPath) {
  emu::Image picture{width, height, {}};
  picture.rgb.resize(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = size_t{y} * width + x;
      // Dividing by the last index makes the ramp span 0 to 255: at width 640, x = 639 gives 255.
      // Both dimensions must be at least 2.
      const auto red = static_cast<uint8_t>(x * 255 / (width - 1));
      const auto green = static_cast<uint8_t>(y * 255 / (height - 1));
      const auto blue = static_cast<uint8_t>(255 - red);
      picture.rgb[i * 3] = red;
      picture.rgb[i * 3 + 1] = green;
      picture.rgb[i * 3 + 2] = blue;
      bgrx[i * 4] = blue;
      bgrx[i * 4 + 1] = green;
      bgrx[i * 4 + 2] = red;
      bgrx[i * 4 + 3] = 0;
    }
  }
  return emu::WritePngFile(picture, pngPath);
}

}  // namespace winebus
