/*
 * Draws a known picture over its own X connection and asks the server for pixels, keys and
 * pointer, so a test has a second view of the screen to compare with. The connection lasts as long
 * as the object, and the drawing and reading methods need Connected() to be true.
 */
#include "tests/sim/x_desktop/x_painter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace usbdisp::testing {
namespace {

constexpr unsigned kWindowWidth = 400;
constexpr unsigned kWindowHeight = 300;
constexpr char kText[] = "usbdisp: a real desktop, 0123456789";

struct Band {
  unsigned long rgb;
  int top;
  unsigned height;
};
// Five bands of 60 rows fill the 300-row window. The values go to the server as raw pixels, so
// they are these colours only where a pixel holds 8 bits each of red, green and blue.
constexpr Band kBands[] = {
    {0xFF0000, 0, 60}, {0x00FF00, 60, 60}, {0x0000FF, 120, 60}, {0xFFFFFF, 180, 60}, {0x204060, 240, 60},
};

::Display* X(void* display) { return static_cast<::Display*>(display); }

}  // namespace

XPainter::XPainter(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XPainter::~XPainter() {
  if (display_ != nullptr) XCloseDisplay(X(display_));
}

void XPainter::DrawTestWindow(int x, int y) {
  ::Display* d = X(display_);
  const int screen = DefaultScreen(d);
  const Window window =
      XCreateSimpleWindow(d, RootWindow(d, screen), x, y, kWindowWidth, kWindowHeight, 0, 0, BlackPixel(d, screen));
  XSelectInput(d, window, ExposureMask);
  XMapWindow(d, window);
  XEvent event;
  // Drawing before the window is shown would be lost. A count of 0 marks the last Expose event of
  // a series.
  do {
    XWindowEvent(d, window, ExposureMask, &event);
  } while (event.xexpose.count != 0);
  GC gc = XCreateGC(d, window, 0, nullptr);
  for (const Band& band : kBands) {
    XSetForeground(d, gc, band.rgb);
    XFillRectangle(d, window, gc, 0, band.top, kWindowWidth, band.height);
  }
  XSetForeground(d, gc, 0x000000);
  XDrawString(d, window, gc, 10, 40, kText, static_cast<int>(sizeof kText - 1));
  XDrawString(d, window, gc, 10, 220, kText, static_cast<int>(sizeof kText - 1));
  XFreeGC(d, gc);
  // Returns once the server has handled the drawing, so a read over another connection finds it
  // too.
  XSync(d, False);
}

std::vector<std::uint8_t> XPainter::RootPixels() {
  ::Display* d = X(display_);
  const int screen = DefaultScreen(d);
  const unsigned width = static_cast<unsigned>(DisplayWidth(d, screen));
  const unsigned height = static_cast<unsigned>(DisplayHeight(d, screen));
  XImage* image = XGetImage(d, RootWindow(d, screen), 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr || image->bits_per_pixel != 32) return {};
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (unsigned y = 0; y < height; ++y) {
    // Copied row by row, since a row in the image may end in padding.
    std::memcpy(pixels.data() + std::size_t{y} * width * 4, image->data + std::size_t{y} * image->bytes_per_line,
                std::size_t{width} * 4);
  }
  XDestroyImage(image);
  return pixels;
}

bool XPainter::KeyDown(std::uint32_t keysym) {
  char keys[32];
  XQueryKeymap(X(display_), keys);
  const KeyCode code = XKeysymToKeycode(X(display_), keysym);
  // The server reports 256 keys as one bit each: key code 24 is bit 0 of byte 3.
  return (keys[code / 8] >> (code % 8) & 1) != 0;
}

std::tuple<int, int, bool> XPainter::Pointer() {
  Window root = 0, child = 0;
  int x = 0, y = 0, windowX = 0, windowY = 0;
  unsigned mask = 0;
  XQueryPointer(X(display_), DefaultRootWindow(X(display_)), &root, &child, &x, &y, &windowX, &windowY, &mask);
  return {x, y, (mask & Button1Mask) != 0};
}

}  // namespace usbdisp::testing
