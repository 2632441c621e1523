/*
 * Checks the mapping from request targets to files and content types, then a running file server
 * over real loopback sockets. The fixture fills a temporary folder with files and symbolic links,
 * starts the server on it last and stops it first. Tests talk to it as bare clients: Connect opens
 * a socket, Exchange sends a raw request and reads until the server closes, so these tests depend
 * on the server ending a connection after its answer. The last two tests leave a request
 * unfinished, to check the server's deadline and its shutdown.
 */
#include "tools/web_files.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tools {
namespace {

TEST(WebFiles, RequestPathsStayInsideTheFolder) {
  struct Case {
    const char* target;
    const char* file;  // empty: refused
  };
  // "/" stands for vnc.html, and "/app/ui.js?v=2#top" loses its query and fragment before it is
  // joined to the folder. Parent steps are refused in plain and in percent-encoded form, as are a
  // backslash, a target without a leading slash and an empty one.
  const Case cases[] = {
      {"/", "/srv/vnc.html"},
      {"/app/ui.js?v=2#top", "/srv/app/ui.js"},
      {"/vnc.html", "/srv/vnc.html"},
      {"/../etc/passwd", ""},
      {"/app/../../etc/passwd", ""},
      {"/%2e%2e/etc/passwd", ""},
      {"/app\\ui.js", ""},
      {"vnc.html", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileForRequest("/srv", c.target), c.file) << c.target;
  EXPECT_EQ(ContentTypeOf("/srv/app/ui.js"), "text/javascript");
  EXPECT_EQ(ContentTypeOf("/srv/vnc.html"), "text/html; charset=utf-8");
  // An extension with no type of its own falls back to plain bytes.
  EXPECT_EQ(ContentTypeOf("/srv/data.bin"), "application/octet-stream");
}

class WebFilesServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    // Within one process the name repeats from test to test, which works because TearDown removes
    // the folder.
    directory_ = std::filesystem::temp_directory_path() / ("usbdisp-web-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_ / "app");
    std::ofstream(directory_ / "vnc.html") << "<html>page</html>";
    std::ofstream(directory_ / "app" / "ui.js") << "export const x = 1;";
    // Links: one that stays inside the folder, two that lead out of it.
    std::ofstream(outside_) << "secret";
    // A relative link target is resolved from the link's own folder, so this one leads to
    // app/ui.js beside it.
    std::filesystem::create_symlink("app/ui.js", directory_ / "inside.js");
    std::filesystem::create_symlink(outside_, directory_ / "outside.txt");
    std::filesystem::create_directory_symlink("/etc", directory_ / "etc");
    // Port 0 lets the system pick a free port; Connect asks the server which one it got.
    server_ = std::make_unique<WebFiles>(directory_.string(), "127.0.0.1", 0);
  }
  // The server stops before its files disappear. remove_all deletes the links themselves and does
  // not follow them, so /etc stays untouched, and the file outside the folder needs its own
  // removal.
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(directory_);
    std::filesystem::remove(outside_);
  }
  // The caller owns the returned descriptor and passes it to Exchange or closes it. The checks are
  // EXPECT because ASSERT can't be used in a function that returns a value.
  int Connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server_->Port()));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // After five seconds without data recv fails, so a server that never answers fails the test
    // instead of hanging it.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
  }
  // Takes over the descriptor and closes it. The answer is complete when recv returns 0; an error
  // or a time-out also ends the loop, with whatever had arrived by then.
  static std::string Exchange(int fd, const std::string& request) {
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string answer;
    std::array<char, 4096> chunk{};
    for (ssize_t got; (got = ::recv(fd, chunk.data(), chunk.size(), 0)) > 0;) answer.append(chunk.data(), got);
    ::close(fd);
    return answer;
  }
  std::string Get(const std::string& request) { return Exchange(Connect(), request); }

  std::filesystem::path directory_;
  std::filesystem::path outside_ =
      std::filesystem::temp_directory_path() / ("usbdisp-web-secret-" + std::to_string(::getpid()));
  std::unique_ptr<WebFiles> server_;
};

TEST_F(WebFilesServer, ServesEveryOpenConnectionNotOnlyTheLatest) {
  // A browser opens several connections before the first is answered.
  std::vector<int> open;
  // All eight are connected before the first request goes out, and the oldest is asked first.
  for (int i = 0; i < 8; ++i) open.push_back(Connect());
  for (int fd : open) {
    const std::string answer = Exchange(fd, "GET /app/ui.js HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_NE(answer.find("Content-Type: text/javascript\r\n"), std::string::npos);
    EXPECT_TRUE(answer.ends_with("\r\n\r\nexport const x = 1;"));
  }
}

TEST_F(WebFilesServer, AnswersWhatItCannotServe) {
  struct Case {
    const char* request;
    const char* status;
    bool body;
  };
  // A link is judged by where it leads: inside.js is served, while outside.txt and etc/passwd get
  // the same 404 as a missing file. A folder such as /app is a 404 too.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", true},
      {"HEAD /vnc.html HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", false},
      {"GET /../vnc.html HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", true},
      {"GET /app HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", true},
      {"GET /missing.js HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", true},
      {"GET /inside.js HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", true},
      {"GET /outside.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", true},
      {"GET /etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", true},
      {"POST /vnc.html HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", true},
      {"nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request", true},
  };
  for (const Case& c : cases) {
    const std::string answer = Get(c.request);
    EXPECT_TRUE(answer.starts_with(std::string(c.status) + "\r\n")) << c.request << answer;
    // An answer without a body stops at the blank line after its headers, which is how HEAD is
    // told from GET here.
    EXPECT_EQ(answer.ends_with("\r\n\r\n"), !c.body) << c.request;
  }
}

// A request that never finishes holds its connection only until its deadline.
TEST_F(WebFilesServer, ARequestThatNeverEndsIsCutOff) {
  const int slow = Connect();
  timeval patience{8, 0};
  ::setsockopt(slow, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const auto start = std::chrono::steady_clock::now();
  std::array<char, 16> chunk{};
  // Starts non-zero so that the loop runs, and so that the check after it fails if recv never
  // reports the close; only 0 means an orderly end.
  ssize_t got = 1;
  // A byte a second, never the blank line: the server ends it after 5 s.
  for (int i = 0; i < 8 && got != 0; ++i) {
    ::send(slow, "G", 1, MSG_NOSIGNAL);
    pollfd in{slow, POLLIN, 0};
    // The one-second poll also paces the bytes, and returns early once the server closes. If the
    // server sends something first, got is positive and the loop goes on to the close.
    if (::poll(&in, 1, 1000) == 1) got = ::recv(slow, chunk.data(), chunk.size(), 0);
  }
  EXPECT_EQ(got, 0) << "the connection is still open";
  // Leaves two seconds of slack over the server's five.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
  ::close(slow);
}

TEST_F(WebFilesServer, EndsWhileAConnectionStillWaits) {
  const int silent = Connect();  // sends half a request, then nothing
  ASSERT_EQ(::send(silent, "GET / HTTP/1.1\r\n", 16, 0), 16);
  // Destroying the server must not depend on this client finishing its request.
  server_.reset();
  // Closed (or reset, when the server ended before taking it), not left
  // to the browser's time-out.
  std::array<char, 16> chunk{};
  EXPECT_LE(::recv(silent, chunk.data(), chunk.size(), 0), 0);
  ::close(silent);
}

}  // namespace
}  // namespace tools
