// The live view of `usbdisp machine --vnc`: a LibVNCServer that shows what
// the emulated monitor scans out. Its own thread scans out about 25 times a
// second, resizes the framebuffer when the picture's size changes (every
// mode set) and marks only the tiles whose pixels changed. The viewers'
// keys and pointer are ignored unless the view is given somewhere to send
// them (a desktop that takes input). With the web page on, noVNC's
// files are served over HTTP and LibVNCServer takes its WebSocket.
//
// Viewers are taken by a listener of our own and each is served on a
// thread of its own, so that one that stalls mid-message holds only itself;
// a handshake must end within a deadline. A WebSocket upgrade is taken only
// from the machine's own page (or from a program that names no Origin).
// With a password, viewers must pass VNC authentication.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "emulator/types.h"
#include "tools/tcp_server.h"
#include "tools/web_files.h"

struct _rfbScreenInfo;

namespace tools {

struct VncAddress {
  std::string host = "127.0.0.1";
  int display = 0;  // port 5900 + display
};
// "[HOST:]DISPLAY": "1", ":1", "127.0.0.1:1", "localhost:2". Throws ToolError.
VncAddress ParseVncAddress(std::string_view text);

// Whether the host is a loopback address (127.0.0.0/8).
bool IsLoopback(const std::string& host);

struct VncOptions {
  VncAddress address;
  bool web = false;
  std::string webDirectory = "/usr/share/novnc";
  std::string password;  // empty: viewers need none
};

// Where viewers' keys (X keysyms, as VNC sends them) and pointer (position
// on the screen, buttons as a mask) go; the viewers' threads call them.
struct VncInput {
  std::function<void(bool down, std::uint32_t keysym)> key;
  std::function<void(int x, int y, int buttons)> pointer;
};

constexpr int kVncBasePort = 5900;
constexpr int kVncHttpBasePort = 5800;

class VncView {
 public:
  using Source = std::function<emu::Image()>;
  // Listens at once; throws ToolError when the port cannot be had.
  VncView(Source source, const VncOptions& options, VncInput input = {});
  ~VncView();
  VncView(const VncView&) = delete;
  VncView& operator=(const VncView&) = delete;

  std::uint64_t Frames() const { return frames_; }
  int Port() const { return kVncBasePort + options_.address.display; }
  // The page that shows the screen in a browser; empty without the web page.
  std::string WebUrl() const;

 private:
  void Loop();
  void Refresh();
  // Serves one viewer's connection until it ends or the view stops.
  void ServeViewer(int fd, const std::atomic<bool>& stopping);
  void Resize(const emu::Image& picture);
  // Copies a rectangle of the picture into the framebuffer and marks it.
  void CopyRect(const emu::Image& picture, unsigned left, unsigned top, unsigned right, unsigned bottom);

  Source source_;
  VncOptions options_;
  VncInput input_;
  _rfbScreenInfo* screen_ = nullptr;
  // The password list LibVNCServer checks viewers against.
  std::vector<char*> passwords_;
  // Held shared while a viewer's update is sent, alone while the
  // framebuffer is replaced.
  std::shared_mutex framebufferMutex_;
  // Held while a viewer is removed and while the library walks its viewers.
  std::mutex viewersMutex_;
  std::vector<char> framebuffer_;
  emu::Image shown_{};
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::unique_ptr<TcpServer> viewers_;
  std::unique_ptr<WebFiles> web_;
};

}  // namespace tools
