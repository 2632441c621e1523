// The noVNC page's files for `usbdisp machine --web`: a small HTTP server
// that answers GET and HEAD for the regular files inside one folder. A
// browser fetches a page's scripts in parallel, so connections are served
// on threads of their own, a bounded number of them, and each request has
// a deadline for the whole of it (the VNC library's own web server takes
// one connection at a time and drops it when the next arrives).
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "tools/tcp_server.h"

namespace tools {

// The content type a browser needs for a file name (module scripts are
// refused without a script type).
std::string_view ContentTypeOf(std::string_view path);

// The file a request path names under `directory`, or empty when the path
// could leave it or is not plain ("/" is the page itself).
std::string FileForRequest(const std::string& directory, std::string_view target);

// The regular file `file` names once every link in it is resolved, when it
// lies inside the resolved `root`; empty otherwise (a link inside the
// folder that leads out of it serves nothing).
std::string ResolveInside(const std::string& root, const std::string& file);

class WebFiles {
 public:
  // Listens at once on the IPv4 host and port (0: any free port); throws
  // ToolError.
  WebFiles(const std::string& directory, const std::string& host, int port);
  ~WebFiles();
  WebFiles(const WebFiles&) = delete;
  WebFiles& operator=(const WebFiles&) = delete;

  int Port() const;

 private:
  // Answers one request within its deadline.
  void Serve(int fd) const;

  std::string root_;  // the folder with every link resolved
  std::unique_ptr<TcpServer> server_;
};

}  // namespace tools
