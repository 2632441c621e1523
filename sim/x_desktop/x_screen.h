// One X display's screen as a source of changed areas: the Damage
// extension says which parts of the root window changed, shared-memory
// images (MIT-SHM) read them. The connection may end at any time (the
// server exits or is killed): from then on every call reports it instead of
// ending the process, as Xlib would by default.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/x_desktop/screen_area.h"

namespace sim {

class XScreen {
 public:
  // Connects to `display` (":N"; empty: $DISPLAY). Only true-colour
  // screens of 32 bits (8-8-8) or 16 bits (5-6-5) per pixel are taken,
  // laid out as the adapter's 32- and 16-bit pixels. Null with the reason
  // in `error` when the display cannot be used.
  static std::unique_ptr<XScreen> Open(const std::string& display, std::string* error);
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  std::uint32_t BitsPerPixel() const { return bitsPerPixel_; }
  const std::string& Name() const { return name_; }

  enum class Wait { Changed, Quiet, Gone };
  // Waits up to `limit` for damage and hands back the areas changed since
  // the last call (inside the screen, none empty).
  Wait WaitForDamage(std::chrono::milliseconds limit, std::vector<ScreenArea>& areas);
  // Copies the area's pixels as rows of width × bytes per pixel, `stride`
  // bytes apart. False once the connection is gone or the area is outside.
  bool Read(const ScreenArea& area, std::uint8_t* to, std::size_t stride);
  bool Gone() const;

 private:
  struct Connection;
  explicit XScreen(std::unique_ptr<Connection> connection);

  std::unique_ptr<Connection> x_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t bitsPerPixel_ = 0;
  std::string name_;
};

}  // namespace sim
