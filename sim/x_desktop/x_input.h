// Keys and pointer moves sent into an X server as if typed and pointed
// there (the XTEST extension), on a connection of its own. Callers on any
// thread hand their events to one thread of its own, which alone uses the
// connection; each call returns once the server has taken the event.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "sim/worker_thread.h"

namespace sim {

class XConnection;

class XInput {
 public:
  // Null with the reason when the display or its XTEST extension is missing.
  static std::unique_ptr<XInput> Open(const std::string& display, std::string* error);
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // A key by its X keysym (the numbers VNC uses too); one the server's
  // keyboard map lacks is dropped.
  void Key(std::uint32_t keysym, bool down);
  // The pointer moved to (x, y) with these buttons held (bit 0 the first).
  void Pointer(std::int32_t x, std::int32_t y, std::uint32_t buttons);
  bool Gone() const;

 private:
  XInput() = default;
  void KeyOnThread(std::uint32_t keysym, bool down);
  void PointerOnThread(std::int32_t x, std::int32_t y, std::uint32_t buttons);

  std::unique_ptr<XConnection> x_;
  std::uint32_t buttons_ = 0;
  // Last, so that it ends first, after closing the connection.
  std::unique_ptr<WorkerThread> thread_ = std::make_unique<WorkerThread>();
};

}  // namespace sim
