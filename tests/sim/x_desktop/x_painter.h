// The test's own X client: draws a window of known colours and text, reads
// the root window back with XGetImage and looks at the keyboard and pointer.
// Xlib's macros stay inside its source file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace usbdisp::testing {

class XPainter {
 public:
  explicit XPainter(const std::string& display);  // Connected() tells whether it worked
  ~XPainter();
  XPainter(const XPainter&) = delete;
  XPainter& operator=(const XPainter&) = delete;

  bool Connected() const { return display_ != nullptr; }
  // A 400x300 window of colour bands and two lines of text, drawn once it
  // is shown, its top-left corner at (x, y).
  void DrawTestWindow(int x, int y);
  // The root window as XGetImage reads it: 32-bit pixels, blue first.
  std::vector<std::uint8_t> RootPixels();
  bool KeyDown(std::uint32_t keysym);
  // The pointer's position and whether its first button is held.
  std::tuple<int, int, bool> Pointer();

 private:
  void* display_ = nullptr;
};

}  // namespace usbdisp::testing
