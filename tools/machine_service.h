// `usbdisp machine`: serves the control socket's requests against a running
// machine until a quit request, a "quit" line typed on its terminal, or
// SIGINT/SIGTERM/SIGHUP. One thread: requests are carried out one at a time
// in the order their last byte arrived, so events and controls never
// interleave. Answers are queued and written as each client takes them, so
// a client that does not read delays nobody; a client's next request waits
// until it has taken the last answer.
#pragma once
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/control_protocol.h"
#include "tools/device_channel.h"
#include "tools/unix_socket.h"

namespace tools {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread started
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
  // A client that takes none of its answer's bytes for this long is dropped.
  std::chrono::milliseconds answerTimeout{10000};
  // A client that sends nothing for this long is dropped.
  std::chrono::milliseconds idleTimeout{60000};
  // More clients than this: the one idle longest makes room, or the newcomer is turned away.
  std::size_t maxClients = 16;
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
  // Each false when the connection is to be closed.
  bool Read(Client& client, std::size_t budget);
  bool ServeFrames(Client& client);
  bool Flush(Client& client);
  // Queues the answer and writes what the client takes at once.
  bool Answer(Client& client, const protocol::Answer& answer);
  // Whether the client is past one of its time limits and to be dropped.
  bool Expired(Client& client, std::chrono::steady_clock::time_point now);
  std::size_t BufferedRequestBytes() const;
  std::vector<std::unique_ptr<Client>>::iterator IdlestClient();

  DeviceChannel& channel_;
  ServiceOptions options_;
  SignalWatch& signals_;
  Socket listener_;
  std::vector<std::unique_ptr<Client>> clients_;
  bool quit_ = false;
  // accept() failed for want of descriptors: the listener rests until then.
  std::chrono::steady_clock::time_point acceptResumes_{};
};

}  // namespace tools
