// A connection to an X server that outlives the server: Xlib ends the
// process when a connection breaks unless told otherwise, so every
// connection opened here marks itself gone instead and the calls made on it
// afterwards fail. Protocol errors (a request the server refused) are
// counted, not printed.
#pragma once
#include <X11/Xlib.h>

#include <atomic>
#include <string>
#include <thread>

namespace sim {

class XConnection {
 public:
  // Null display() and the reason in `error` when the server cannot be reached.
  XConnection(const std::string& name, std::string* error);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  ::Display* display() const { return display_; }
  const std::string& Name() const { return name_; }
  bool Gone() const { return gone_.load(); }
  // Protocol errors reported since the last call.
  static unsigned TakeProtocolErrors();

 private:
  static void OnConnectionLost(::Display* display, void* self);

  std::string name_;
  ::Display* display_ = nullptr;
  std::atomic<bool> gone_{false};
  std::thread::id brokenOn_;  // set before gone_
};

}  // namespace sim
