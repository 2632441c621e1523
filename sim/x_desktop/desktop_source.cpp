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
  attachesSeen_ = client_.AttachesAnswered();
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

// A new rotation needs a frame buffer of the turned shape, and after a
// Plug and Play or power event the adapter may have lost its mode (a stop
// and start, a sleep). Once the client may draw again its mode is set again
// and the whole screen goes. A detach stopped the updates: once the client
// has registered again at the next attach, they start again.
void DesktopSource::FollowClient() {
  const std::uint32_t rotation = RotationOf(client_);
  const int attaches = client_.AttachesAnswered();
  if (rotation == rotation_ && client_.Events().size() == eventsSeen_ && attaches == attachesSeen_) return;
  if (!client_.Drawing()) return;
  client_.WaitForReactions();
  rotation_ = rotation;
  eventsSeen_ = client_.Events().size();
  client_.SetMode(mode_);
  if (attaches != attachesSeen_) client_.StartUpdates();
  attachesSeen_ = attaches;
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
