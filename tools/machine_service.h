// `usbdisp machine`: serves the control socket's requests against a running
// machine until a quit request, a "quit" line typed on its terminal, or
// SIGINT/SIGTERM. One thread: requests are carried out one at a time in the
// order their last byte arrived, so events and controls never interleave.
#pragma once
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/control_protocol.h"
#include "tools/device_channel.h"
#include "tools/unix_socket.h"

namespace tools {

// Blocks SIGINT and SIGTERM in the calling thread and every thread started
// after it, and turns them into a readable descriptor. Create it before the
// machine starts its threads. The old mask is restored on destruction.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  int Fd() const { return fd_; }
  // The signal's name once one arrived ("SIGTERM"), else empty.
  std::string Take();

 private:
  int fd_ = -1;
  sigset_t oldMask_{};
};

// The answer to one request. `quit` is set by a quit request.
protocol::Answer ServeRequest(DeviceChannel& channel, const protocol::Request& request, bool& quit);

struct ServiceOptions {
  std::string socketPath;
  // A client that starts a frame must finish it within this time.
  std::chrono::milliseconds frameTimeout{5000};
  // Called about four times a second and after every request.
  std::function<void()> tick;
  // Watch standard input for a "quit" line (when it is a terminal).
  bool quitFromTerminal = false;
};

class MachineService {
 public:
  // Listens at once; throws FileError when the socket cannot be made.
  MachineService(DeviceChannel& channel, ServiceOptions options, SignalWatch& signals);
  // Removes the socket file.
  ~MachineService();
  MachineService(const MachineService&) = delete;
  MachineService& operator=(const MachineService&) = delete;

  // Serves until told to quit; returns why ("quit request", "SIGINT", ...).
  std::string Run();

 private:
  struct Client;
  void Accept();
  // False when the connection is to be closed.
  bool Read(Client& client);
  bool Answer(Client& client, const protocol::Answer& answer);

  DeviceChannel& channel_;
  ServiceOptions options_;
  SignalWatch& signals_;
  Socket listener_;
  std::vector<std::unique_ptr<Client>> clients_;
  bool quit_ = false;
};

}  // namespace tools
