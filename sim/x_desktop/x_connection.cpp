#include "sim/x_desktop/x_connection.h"

#include <cstdlib>
#include <mutex>

namespace sim {
namespace {

std::atomic<unsigned> protocolErrors{0};

int CountProtocolError(::Display*, XErrorEvent*) {
  protocolErrors.fetch_add(1);
  return 0;
}

// Xlib's own handler prints and the exit handler ends the process; this
// one is silent, and the exit handler set per connection returns.
int QuietConnectionError(::Display*) { return 0; }

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(CountProtocolError);
    XSetIOErrorHandler(QuietConnectionError);
  });
}

}  // namespace

XConnection::XConnection(const std::string& name, std::string* error) {
  InstallHandlers();
  const char* chosen = name.empty() ? std::getenv("DISPLAY") : name.c_str();
  name_ = chosen != nullptr ? chosen : "";
  if (name_.empty()) {
    *error = "no X display named and $DISPLAY is not set";
    return;
  }
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) {
    *error = "cannot connect to X display '" + name_ + "'";
    return;
  }
  XSetIOErrorExitHandler(display_, OnConnectionLost, this);
}

XConnection::~XConnection() {
  if (display_ == nullptr || (Gone() && brokenOn_ != std::this_thread::get_id())) return;
  XCloseDisplay(display_);
}

void XConnection::OnConnectionLost(::Display*, void* self) {
  auto* connection = static_cast<XConnection*>(self);
  connection->brokenOn_ = std::this_thread::get_id();
  connection->gone_.store(true);
}

unsigned XConnection::TakeProtocolErrors() { return protocolErrors.exchange(0); }

}  // namespace sim
