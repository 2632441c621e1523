#include "sim/x_desktop/desktop_source.h"

#include "sim/x_desktop/client_area.h"
#include "sim/x_desktop/nearest_mode.h"

namespace sim {
namespace {

std::uint32_t RotationOf(KernelDisplayClient& client) {
  return __atomic_load_n(&client.Record().Rotation, __ATOMIC_ACQUIRE);
}

}  // namespace

DesktopSource::DesktopSource(XScreen& screen, KernelDisplayClient& client) : screen_(screen), client_(client) {}

bool DesktopSource::Start(std::string* error) {
  const auto mode = NearestModeNumber(screen_.Width(), screen_.Height(), screen_.BitsPerPixel());
  if (!mode) {
    *error = "the catalogue has no mode of " + std::to_string(screen_.BitsPerPixel()) + " bits per pixel";
    return false;
  }
  mode_ = *mode;
  rotation_ = RotationOf(client_);
  if (!client_.SetMode(mode_) || !client_.StartUpdates()) {
    *error = "the display client could not set mode " + std::to_string(mode_) + " and start updates";
    return false;
  }
  client_.WaitForReactions();
  eventsSeen_ = client_.Events().size();
  ShowWholeScreen();
  return true;
}

XScreen::Wait DesktopSource::Pump(std::chrono::milliseconds limit) {
  FollowClient();
  const XScreen::Wait outcome = screen_.WaitForDamage(limit, areas_);
  if (outcome == XScreen::Wait::Changed) {
    for (const ScreenArea& area : areas_) CopyAndPost(area);
  }
  return outcome;
}

// A new rotation needs a frame buffer of the turned shape; after a
// Plug and Play or power event the client may have set its mode again,
// which clears its frame. Either way the whole screen goes again.
void DesktopSource::FollowClient() {
  const std::uint32_t rotation = RotationOf(client_);
  const std::size_t events = client_.Events().size();
  if (rotation == rotation_ && events == eventsSeen_) return;
  client_.WaitForReactions();
  if (rotation != rotation_) client_.SetMode(mode_);
  rotation_ = rotation;
  eventsSeen_ = client_.Events().size();
  ShowWholeScreen();
}

void DesktopSource::ShowWholeScreen() { CopyAndPost({0, 0, screen_.Width(), screen_.Height()}); }

// The area as far as the client's desktop reaches (a turned desktop or a
// screen larger than the mode cuts it).
void DesktopSource::CopyAndPost(const ScreenArea& area) {
  const std::optional<ScreenArea> cut = AreaOnDesktop(client_, area);
  if (!cut || client_.BitsPerPixel() != screen_.BitsPerPixel()) return;
  std::size_t stride = 0;
  std::uint8_t* to = DesktopPixels(client_, *cut, &stride);
  if (!screen_.Read(*cut, to, stride)) return;
  PostArea(client_, *cut);
  ++posted_;
}

}  // namespace sim
