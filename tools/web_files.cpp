/*
 * Serves files of one folder over HTTP, one request per connection. The TcpServer hands each
 * connection to Serve, which reads the request head, turns its target into a path, checks that the
 * path still lies inside the folder once links are resolved, and answers with the contents or an
 * error status. A single deadline, set when Serve starts, covers both reading and sending.
 * Refusals travel between the helpers as empty strings, so callers test for empty before using a
 * path.
 */
#include "tools/web_files.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <system_error>

#include "tools/file_access.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// Tested before each read of up to 1024 bytes, so a head can reach 8191 + 1024 = 9215 bytes.
constexpr std::size_t kMaxRequestBytes = 8192;
// A browser fetches a handful of files at once.
constexpr std::size_t kMaxConnections = 16;
// The whole request, from the first byte to the last byte of the answer.
constexpr std::chrono::seconds kRequestDeadline{5};
// The largest file served (noVNC's are a few hundred KiB).
constexpr std::size_t kMaxFileBytes = std::size_t{16} * 1024 * 1024;
constexpr std::string_view kPage = "/vnc.html";
using Clock = std::chrono::steady_clock;

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};
// Order does not matter: "a.json" does not end in ".js", nor "a.woff2" in ".woff".
constexpr std::array kTypes = {
    TypeByExtension{".html", "text/html; charset=utf-8"}, TypeByExtension{".js", "text/javascript"},
    TypeByExtension{".css", "text/css"},                  TypeByExtension{".svg", "image/svg+xml"},
    TypeByExtension{".png", "image/png"},                 TypeByExtension{".ico", "image/x-icon"},
    TypeByExtension{".json", "application/json"},         TypeByExtension{".woff", "font/woff"},
    TypeByExtension{".woff2", "font/woff2"},              TypeByExtension{".ttf", "font/ttf"},
    TypeByExtension{".mp3", "audio/mpeg"},                TypeByExtension{".oga", "audio/ogg"},
};

// Waits for the socket until the deadline; false when it passed or the peer broke off.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Recomputed on every turn, so an interrupted poll does not extend the wait. Less than a
    // millisecond rounds down to 0 and counts as expired, and poll never gets a negative timeout,
    // which would mean waiting forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    // Also true when poll reports an error or hang-up; the caller's send or recv then finds it.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// True only when every byte was handed to the socket. One send may take just a part, so the view
// shrinks by what went out. MSG_NOSIGNAL turns a closed peer into an error return instead of a
// SIGPIPE that would end the process.
bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The request's head (up to its blank line), or empty when it never came.
std::string ReadHead(int fd, Clock::time_point deadline) {
  std::string head;
  std::array<char, 1024> chunk{};
  // The whole head is searched each time, because the blank line may be split across two reads.
  while (head.size() < kMaxRequestBytes && head.find("\r\n\r\n") == std::string::npos) {
    if (!WaitFor(fd, POLLIN, deadline)) return {};
    const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed its side; a partial head is dropped.
    if (got <= 0) return {};
    head.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return head;
}

// Content-Length gives the body's size even when withBody is false, as a HEAD answer should. A
// failed send is ignored, since nobody is left to tell.
void Answer(int fd, std::string_view status, std::string_view type, std::string_view body, bool withBody,
            Clock::time_point deadline) {
  const std::string head = fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-cache\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
      status, type, body.size());
  if (SendAll(fd, head, deadline) && withBody) SendAll(fd, body, deadline);
}

// The folder itself with every link resolved; empty when it cannot be.
std::string Resolved(const std::string& path) {
  // Given a null buffer, realpath allocates the result itself, hence the free below. On failure
  // errno stays set for the WebFiles constructor's message.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string text = resolved;
  std::free(resolved);
  return text;
}

}  // namespace

// Matches case exactly, so "A.PNG" gets the general binary type.
std::string_view ContentTypeOf(std::string_view path) {
  for (const TypeByExtension& known : kTypes) {
    if (path.ends_with(known.extension)) return known.type;
  }
  return "application/octet-stream";
}

// Returns an empty string for a refused target. "/vnc.html?host=x" loses its query first, so
// characters after '?' cannot cause a refusal. Any ".." is refused, even within a name such as
// "/a..b". The set of forbidden characters is passed with its length, 3, because it contains a
// NUL.
std::string FileForRequest(const std::string& directory, std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target == "/") target = kPage;
  // Only plain paths: nothing that climbs out, no escapes to decode.
  if (!target.starts_with('/') || target.find("..") != std::string_view::npos ||
      target.find_first_of(std::string_view("%\\\0", 3)) != std::string_view::npos) {
    return {};
  }
  return directory + std::string(target);
}

// Expects a root that is already resolved. The added slash keeps a root of "/srv/web" from
// matching "/srv/web2/x", and a link inside the folder that leads outside fails the same test.
// Folders and devices are refused too.
std::string ResolveInside(const std::string& root, const std::string& file) {
  std::string resolved = Resolved(file);
  struct stat info {};
  if (resolved.empty() || !resolved.starts_with(root + "/") || ::stat(resolved.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return {};
  }
  return resolved;
}

// The root is resolved once here because ResolveInside compares it with resolved paths. The server
// starts last, as its handler uses root_ from other threads.
WebFiles::WebFiles(const std::string& directory, const std::string& host, int port) : root_(Resolved(directory)) {
  if (root_.empty()) throw ToolError(fmt::format("cannot serve the web page from '{}': {}", directory, std::generic_category().message(errno)));
  server_ = std::make_unique<TcpServer>(
      host, port, kMaxConnections, [this](int fd, const std::atomic<bool>&) { Serve(fd); }, "the web page");
}

WebFiles::~WebFiles() = default;

int WebFiles::Port() const { return server_->Port(); }

void WebFiles::Serve(int fd) const {
  const auto deadline = Clock::now() + kRequestDeadline;
  const std::string head = ReadHead(fd, deadline);
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view line = std::string_view(head).substr(0, lineEnd);
  const std::size_t methodEnd = line.find(' ');
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2 characters
  // "/a". A line without two spaces is a bad request; an empty head gets no answer.
  const std::size_t targetEnd = methodEnd == std::string_view::npos ? methodEnd : line.find(' ', methodEnd + 1);
  if (targetEnd == std::string_view::npos) {
    if (!head.empty()) Answer(fd, "400 Bad Request", "text/plain", "bad request\n", true, deadline);
    return;
  }
  const std::string_view method = line.substr(0, methodEnd);
  const std::string_view target = line.substr(methodEnd + 1, targetEnd - methodEnd - 1);
  const bool withBody = method == "GET";
  if (!withBody && method != "HEAD") {
    Answer(fd, "405 Method Not Allowed", "text/plain", "only GET and HEAD\n", true, deadline);
    return;
  }
  const std::string requested = FileForRequest(root_, target);
  const std::string file = requested.empty() ? std::string() : ResolveInside(root_, requested);
  std::vector<std::uint8_t> contents;
  try {
    if (!file.empty()) contents = ReadFileBytes(file, kMaxFileBytes);
  } catch (const FileError&) {
    // An unreadable file gets the same answer as a refused path.
    Answer(fd, "404 Not Found", "text/plain", "not found\n", withBody, deadline);
    return;
  }
  if (file.empty()) {
    Answer(fd, "404 Not Found", "text/plain", "not found\n", withBody, deadline);
  } else {
    // The type follows the resolved name, so for a link the target's extension decides.
    Answer(fd, "200 OK", ContentTypeOf(file),
           std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()), withBody, deadline);
  }
}

}  // namespace tools
