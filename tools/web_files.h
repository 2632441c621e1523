// The noVNC page's files for `usbdisp machine --web`: a small HTTP server
// that answers GET and HEAD for the files under one folder. A browser
// fetches a page's scripts in parallel, so every connection is served on a
// thread of its own (the VNC library's own web server takes one connection
// at a time and drops it when the next arrives).
#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tools {

// The content type a browser needs for a file name (module scripts are
// refused without a script type).
std::string_view ContentTypeOf(std::string_view path);

// The file a request path names under `directory`, or empty when the path
// could leave it or is not plain ("/" is the page itself).
std::string FileForRequest(const std::string& directory, std::string_view target);

class WebFiles {
 public:
  // Listens at once on the IPv4 host and port; throws ToolError.
  WebFiles(std::string directory, const std::string& host, int port);
  ~WebFiles();
  WebFiles(const WebFiles&) = delete;
  WebFiles& operator=(const WebFiles&) = delete;

 private:
  struct Connection {
    int fd;
    std::atomic<bool> done{false};
    std::thread thread;
  };

  void AcceptLoop();
  // Answers one request; the socket is closed by Reap.
  void Serve(int fd) const;
  // Joins the connections that have ended; all of them when `all`.
  void Reap(bool all);

  std::string directory_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

}  // namespace tools
