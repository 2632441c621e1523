#include "tools/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr int kListenBacklog = 32;
// How often the accept loop looks at the stop flag and frees ended connections.
constexpr int kAcceptPollMs = 100;
// How long the listener rests when accept() finds no descriptor free.
constexpr std::chrono::milliseconds kAcceptBackOff{100};

bool OutOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

}  // namespace

TcpServer::TcpServer(const std::string& host, int port, std::size_t maxConnections, Handler handler,
                     const std::string& what)
    : maxConnections_(maxConnections), handler_(std::move(handler)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    throw ToolError(fmt::format("'{}' is not an IPv4 address", host));
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, kListenBacklog) != 0) {
    const std::string reason = std::generic_category().message(errno);
    if (listener_ >= 0) ::close(listener_);
    throw ToolError(fmt::format("cannot serve {} on {}:{}: {}", what, host, port, reason));
  }
  try {
    acceptor_ = std::thread([this] { AcceptLoop(); });
  } catch (const std::system_error& error) {
    ::close(listener_);
    throw ToolError(fmt::format("cannot serve {}: {}", what, error.what()));
  }
}

TcpServer::~TcpServer() {
  stop_ = true;
  acceptor_.join();
  ::close(listener_);
  {
    // Wakes connections still waiting for their peer.
    std::lock_guard guard(mutex_);
    for (const auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  Reap(true);
}

int TcpServer::Port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

void TcpServer::AcceptLoop() {
  while (!stop_) {
    Reap(false);
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, kAcceptPollMs) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (OutOfResources(errno)) std::this_thread::sleep_for(kAcceptBackOff);
      continue;
    }
    Start(fd);
  }
}

void TcpServer::Start(int fd) {
  std::lock_guard guard(mutex_);
  if (connections_.size() >= maxConnections_) {
    ::close(fd);  // over the limit: the peer sees the connection end
    return;
  }
  auto connection = std::make_unique<Connection>();
  Connection* served = connection.get();
  served->fd = fd;
  try {
    served->thread = std::thread([this, served] {
      handler_(served->fd, stop_);
      // The peer sees the end now; the socket closes when reaped.
      ::shutdown(served->fd, SHUT_RDWR);
      served->done = true;
    });
  } catch (const std::system_error&) {
    ::close(fd);  // no thread to be had: this connection is refused, the server goes on
    return;
  }
  connections_.push_back(std::move(connection));
}

void TcpServer::Reap(bool all) {
  std::list<std::unique_ptr<Connection>> ended;
  {
    std::lock_guard guard(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done) {
        ended.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // A connection's socket closes only after its thread ended, so the
  // shutdown above never reaches a number the system gave out again.
  for (const auto& connection : ended) {
    connection->thread.join();
    ::close(connection->fd);
  }
}

}  // namespace tools
