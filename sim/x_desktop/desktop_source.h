// The desktop of an X display carried by a display client: the client sets
// the catalogue mode nearest the X screen and starts updates; every area
// the X server reports damaged is copied into the client's frame buffer and
// posted through slot 6. Nothing else reaches the driver. After a rotation
// or a Plug and Play or power event the mode is set again and the whole
// screen shown again; after a detach and attach, updates start again.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/display_client.h"
#include "sim/x_desktop/x_screen.h"

namespace sim {

class DesktopSource {
 public:
  // Both must outlive the source.
  DesktopSource(XScreen& screen, KernelDisplayClient& client);

  // Mode set, updates started and the whole screen posted; false with the
  // reason when the catalogue has no mode of the screen's depth or the
  // client is refused.
  bool Start(std::string* error);
  // Waits up to `limit` for damage and carries what changed.
  XScreen::Wait Pump(std::chrono::milliseconds limit);

  std::uint32_t ModeNumber() const { return mode_; }
  std::uint64_t RectanglesPosted() const { return posted_; }

 private:
  void FollowClient();
  void ShowWholeScreen();
  void CopyAndPost(const ScreenArea& area);

  XScreen& screen_;
  KernelDisplayClient& client_;
  std::uint32_t mode_ = 0;
  std::uint32_t rotation_ = 0;
  std::size_t eventsSeen_ = 0;
  int attachesSeen_ = 0;
  std::uint64_t posted_ = 0;
  std::vector<ScreenArea> areas_;
};

}  // namespace sim
