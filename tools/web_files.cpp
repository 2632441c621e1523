/*
 * Serves files from one folder over HTTP, one request to a connection. An accepting thread polls
 * the listening socket and starts a thread for each connection, which reads the request, maps its
 * path to a file, answers and sets its done flag. The list of connections is shared under a mutex,
 * and ended ones are joined and closed when another connection arrives or the server is destroyed.
 * Shutting down stops the accepting thread first, so the list can no longer grow while the rest
 * are ended.
 */
#include "tools/web_files.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::size_t kMaxRequestBytes = 8192;
constexpr int kListenBacklog = 32;
// How often the accept loop looks at the stop flag.
constexpr int kAcceptPollMs = 100;
// A viewer that stops talking mid-request does not hold its thread longer.
constexpr int kConnectionTimeoutSeconds = 5;
constexpr std::string_view kPage = "/vnc.html";

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};
// The order does not matter, as no extension here is the ending of another: a name in ".woff2"
// does not end with ".woff". The comparison is case-sensitive.
constexpr std::array kTypes = {
    TypeByExtension{".html", "text/html; charset=utf-8"}, TypeByExtension{".js", "text/javascript"},
    TypeByExtension{".css", "text/css"},                  TypeByExtension{".svg", "image/svg+xml"},
    TypeByExtension{".png", "image/png"},                 TypeByExtension{".ico", "image/x-icon"},
    TypeByExtension{".json", "application/json"},         TypeByExtension{".woff", "font/woff"},
    TypeByExtension{".woff2", "font/woff2"},              TypeByExtension{".ttf", "font/ttf"},
    TypeByExtension{".mp3", "audio/mpeg"},                TypeByExtension{".oga", "audio/ogg"},
};

// A recv or send that makes no progress for this long fails with EAGAIN, which ReadHead and
// SendAll treat as the end of the connection.
void SetTimeout(int fd, int option) {
  timeval timeout{kConnectionTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof timeout);
}

// send may take only part of the bytes, so the view shrinks from the front until it is empty.
// False means the peer is gone or too slow.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The request's head (up to its blank line), or empty when it never came.
std::string ReadHead(int fd) {
  std::string head;
  std::array<char, 1024> chunk{};
  // The whole head is searched after each read, so a blank line split between two chunks is still
  // found. At 8192 bytes reading stops even without one; Serve uses only the first line.
  while (head.size() < kMaxRequestBytes && head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    head.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return head;
}

// Content-Length gives the body's size even when withBody is false, as a HEAD answer describes
// what GET would send.
void Answer(int fd, std::string_view status, std::string_view type, std::string_view body, bool withBody) {
  const std::string head = fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-cache\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
      status, type, body.size());
  if (SendAll(fd, head) && withBody) SendAll(fd, body);
}

bool ReadRegularFile(const std::string& path, std::string* contents) {
  struct stat info {};
  // Folders and devices are refused here, so a request for one ends as "not found".
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream bytes;
  // For an empty file this sets the output stream's fail bit, but str() still gives the empty
  // contents and the file is served with length 0.
  bytes << file.rdbuf();
  *contents = std::move(bytes).str();
  return true;
}

}  // namespace

std::string_view ContentTypeOf(std::string_view path) {
  for (const TypeByExtension& known : kTypes) {
    if (path.ends_with(known.extension)) return known.type;
  }
  return "application/octet-stream";
}

std::string FileForRequest(const std::string& directory, std::string_view target) {
  // Cuts off the query, which the page's own address carries: "/vnc.html?host=..." becomes
  // "/vnc.html". Without either mark, find_first_of gives npos and substr keeps everything.
  target = target.substr(0, target.find_first_of("?#"));
  if (target == "/") target = kPage;
  // Only plain paths: nothing that climbs out, no escapes to decode.
  if (!target.starts_with('/') || target.find("..") != std::string_view::npos ||
      target.find_first_of(std::string_view("%\\\0", 3)) != std::string_view::npos) {
    return {};
  }
  return directory + std::string(target);
}

WebFiles::WebFiles(std::string directory, const std::string& host, int port) : directory_(std::move(directory)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    throw ToolError(fmt::format("'{}' is not an IPv4 address", host));
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  // Lets a restarted server bind again while connections of the previous one still linger in the
  // TIME_WAIT state.
  if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, kListenBacklog) != 0) {
    // The text is taken before close can change errno. The destructor does not run after this
    // throw, so the listener is closed by hand.
    const std::string reason = std::strerror(errno);
    if (listener_ >= 0) ::close(listener_);
    throw ToolError(fmt::format("cannot serve the web page on {}:{}: {}", host, port, reason));
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

WebFiles::~WebFiles() {
  // The accept loop sees the flag after its current poll, within about 100 ms if nothing arrives.
  // Only after the join may the listener be closed, since the loop still uses its number.
  stop_ = true;
  acceptor_.join();
  ::close(listener_);
  {
    // Wakes connections still waiting for their browser.
    std::lock_guard guard(mutex_);
    for (const auto& connection : connections_) {
      if (!connection->done) ::shutdown(connection->fd, SHUT_RDWR);
    }
  }
  // Runs after the guard's block has ended, because Reap locks the same mutex, which is not
  // recursive.
  Reap(true);
}

void WebFiles::AcceptLoop() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    // Zero is a timeout and a negative value an error or interruption; both go back to the check
    // of the stop flag.
    if (::poll(&waiting, 1, kAcceptPollMs) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SetTimeout(fd, SO_RCVTIMEO);
    SetTimeout(fd, SO_SNDTIMEO);
    // Called before the lock below, as it takes the mutex itself.
    Reap(false);
    std::lock_guard guard(mutex_);
    auto connection = std::make_unique<Connection>();
    // The thread keeps this plain pointer. It stays valid when the unique_ptr moves into the list
    // and later out of it, because the Connection itself does not move.
    Connection* served = connection.get();
    served->fd = fd;
    served->thread = std::thread([this, served] {
      Serve(served->fd);
      served->done = true;
    });
    connections_.push_back(std::move(connection));
  }
}

void WebFiles::Serve(int fd) const {
  const std::string head = ReadHead(fd);
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view line = std::string_view(head).substr(0, lineEnd);
  const std::size_t methodEnd = line.find(' ');
  // A missing first space is passed on as npos, so one test below covers both. "GET /a.js
  // HTTP/1.1" gives the method "GET" and the target "/a.js".
  const std::size_t targetEnd = methodEnd == std::string_view::npos ? methodEnd : line.find(' ', methodEnd + 1);
  if (targetEnd == std::string_view::npos) {
    // An empty head means the peer left or timed out, so there is nobody to answer.
    if (!head.empty()) Answer(fd, "400 Bad Request", "text/plain", "bad request\n", true);
    return;
  }
  const std::string_view method = line.substr(0, methodEnd);
  const std::string_view target = line.substr(methodEnd + 1, targetEnd - methodEnd - 1);
  const bool withBody = method == "GET";
  std::string contents;
  const std::string file = FileForRequest(directory_, target);
  // The method is checked before any file is read.
  if (!withBody && method != "HEAD") {
    Answer(fd, "405 Method Not Allowed", "text/plain", "only GET and HEAD\n", true);
  } else if (file.empty() || !ReadRegularFile(file, &contents)) {
    Answer(fd, "404 Not Found", "text/plain", "not found\n", withBody);
  } else {
    Answer(fd, "200 OK", ContentTypeOf(file), contents, withBody);
  }
  ::shutdown(fd, SHUT_WR);
}

void WebFiles::Reap(bool all) {
  // Ended connections are moved here under the lock and joined after it is released, so waiting
  // for a thread does not hold the mutex. With all set, threads still running are waited for too,
  // which is why the destructor wakes them first.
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
