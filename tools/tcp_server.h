// A TCP listener for the machine's view (VNC viewers, the web page's
// files): each connection is served on a thread of its own, at most
// `maxConnections` at a time. The listener stays up for everyone: a
// connection over the limit, or one whose thread cannot be started, is
// closed at once; an accept that fails for want of descriptors rests a
// moment instead of spinning; ended connections are freed on every pass.
// Destruction wakes every connection (shutdown) and joins its thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tools {

class TcpServer {
 public:
  // Serves one connection; returns when done or when `stopping` is set (a
  // shutdown of the socket wakes it). The server closes the socket after.
  using Handler = std::function<void(int fd, const std::atomic<bool>& stopping)>;

  // Listens at once on the IPv4 host and port (0: any free port); throws
  // ToolError naming `what` is served.
  TcpServer(const std::string& host, int port, std::size_t maxConnections, Handler handler, const std::string& what);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  int Port() const;

 private:
  struct Connection {
    int fd = -1;
    std::atomic<bool> done{false};
    std::thread thread;
  };

  void AcceptLoop();
  void Start(int fd);
  // Joins the connections that have ended; all of them when `all`.
  void Reap(bool all);

  std::size_t maxConnections_;
  Handler handler_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

}  // namespace tools
