// The host demo's animated desktop (tools/desktop_animation.h) behind plain
// calls, so that the kernel side of the bus driver needs no C++ library
// header beside the kernel's.
#pragma once
#include <cstddef>
#include <cstdint>

namespace winebus {

struct DemoRectangle {
  int32_t left;
  int32_t top;
  int32_t right;  // exclusive
  int32_t bottom;
};

struct DemoDesktop;
// Draws into `pixels` (width x height at bitsPerPixel, rows packed); null
// when out of memory.
DemoDesktop* NewDemoDesktop(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bitsPerPixel);
void DeleteDemoDesktop(DemoDesktop* desktop);
// Draws the first frame (or, after it, the next) and copies up to `capacity`
// of the rectangles it changed; returns how many it changed.
size_t DrawDemoFrame(DemoDesktop* desktop, DemoRectangle* changed, size_t capacity);

// A picture for the client to post as an image: a gradient, written into
// `bgrx` (width x height, 4 bytes a pixel: blue, green, red, zero) and as an
// RGB PNG file at `pngPath` for the host to post the same; false when the
// file cannot be written.
bool DrawDemoImage(uint8_t* bgrx, uint32_t width, uint32_t height, const char* pngPath);

}  // namespace winebus
