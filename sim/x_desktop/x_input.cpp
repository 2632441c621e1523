#include "sim/x_desktop/x_input.h"

#include <X11/extensions/XTest.h>

#include "sim/x_desktop/x_connection.h"

namespace sim {
namespace {

constexpr unsigned kButtons = 8;  // VNC's pointer mask holds eight buttons
constexpr int kThisScreen = -1;

}  // namespace

XInput::XInput(std::unique_ptr<XConnection> x) : x_(std::move(x)) {}

XInput::~XInput() = default;

std::unique_ptr<XInput> XInput::Open(const std::string& display, std::string* error) {
  auto x = std::make_unique<XConnection>(display, error);
  if (x->display() == nullptr) return nullptr;
  int event = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(x->display(), &event, &errorBase, &major, &minor)) {
    *error = "X display '" + x->Name() + "': no XTEST extension";
    return nullptr;
  }
  return std::unique_ptr<XInput>(new XInput(std::move(x)));
}

bool XInput::Gone() const { return x_->Gone(); }

void XInput::Key(std::uint32_t keysym, bool down) {
  std::lock_guard guard(mutex_);
  if (Gone()) return;
  const KeyCode code = XKeysymToKeycode(x_->display(), keysym);
  if (code == 0) return;
  XTestFakeKeyEvent(x_->display(), code, down ? True : False, CurrentTime);
  XSync(x_->display(), False);
}

void XInput::Pointer(std::int32_t x, std::int32_t y, std::uint32_t buttons) {
  std::lock_guard guard(mutex_);
  if (Gone()) return;
  XTestFakeMotionEvent(x_->display(), kThisScreen, x, y, CurrentTime);
  for (unsigned button = 0; button < kButtons; ++button) {
    const std::uint32_t bit = 1u << button;
    if (((buttons ^ buttons_) & bit) == 0) continue;
    XTestFakeButtonEvent(x_->display(), button + 1, (buttons & bit) != 0 ? True : False, CurrentTime);
  }
  buttons_ = buttons;
  XSync(x_->display(), False);
}

}  // namespace sim
