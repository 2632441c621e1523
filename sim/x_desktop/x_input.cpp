#include "sim/x_desktop/x_input.h"

#include <X11/extensions/XTest.h>

#include "sim/x_desktop/x_connection.h"

namespace sim {
namespace {

constexpr unsigned kButtons = 8;  // VNC's pointer mask holds eight buttons
constexpr int kThisScreen = -1;

}  // namespace

XInput::~XInput() {
  thread_->Post([this] { x_.reset(); });
  thread_.reset();
}

std::unique_ptr<XInput> XInput::Open(const std::string& display, std::string* error) {
  std::unique_ptr<XInput> input(new XInput());
  bool usable = false;
  input->thread_->Post([&] {
    input->x_ = std::make_unique<XConnection>(display, error);
    if (input->x_->display() == nullptr) return;
    int event = 0, errorBase = 0, major = 0, minor = 0;
    usable = XTestQueryExtension(input->x_->display(), &event, &errorBase, &major, &minor) != 0;
    if (!usable) *error = "X display '" + input->x_->Name() + "': no XTEST extension";
  });
  input->thread_->Drain();
  return usable ? std::move(input) : nullptr;
}

bool XInput::Gone() const { return x_->Gone(); }

void XInput::Key(std::uint32_t keysym, bool down) {
  thread_->Post([=, this] { KeyOnThread(keysym, down); });
  thread_->Drain();
}

void XInput::Pointer(std::int32_t x, std::int32_t y, std::uint32_t buttons) {
  thread_->Post([=, this] { PointerOnThread(x, y, buttons); });
  thread_->Drain();
}

void XInput::KeyOnThread(std::uint32_t keysym, bool down) {
  if (Gone()) return;
  const KeyCode code = XKeysymToKeycode(x_->display(), keysym);
  if (code == 0) return;
  XTestFakeKeyEvent(x_->display(), code, down ? True : False, CurrentTime);
  XSync(x_->display(), False);
}

void XInput::PointerOnThread(std::int32_t x, std::int32_t y, std::uint32_t buttons) {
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
