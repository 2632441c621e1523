#include "rigs/windows/wine/demo_desktop.h"

#include <new>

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
  return rectangles.size();
}

}  // namespace winebus
