#include "tools/vnc_view.h"

#include <arpa/inet.h>
#include <rfb/rfb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "tools/numbers.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr int kBitsPerSample = 8;
constexpr int kSamplesPerPixel = 3;
constexpr int kBytesPerPixel = 4;  // red, green, blue, unused: LibVNCServer's default true-colour layout
constexpr unsigned kRgbBytes = 3;
// Changed regions are found per tile of this many pixels a side.
constexpr unsigned kTile = 64;
// How long one pass waits for viewers' traffic: about 25 scan-outs a second.
constexpr long kPassMicroseconds = 40000;
constexpr int kMaxDisplay = 99;
constexpr char kLoopbackName[] = "localhost";
constexpr char kLoopbackAddress[] = "127.0.0.1";
constexpr std::uint32_t kLoopbackNet = 0x7F000000;
constexpr std::uint32_t kLoopbackMask = 0xFF000000;
constexpr std::size_t kMaxViewers = 8;
// A viewer waits this long for its handshake and password, no longer.
constexpr std::chrono::seconds kHandshakeDeadline{10};
// One read or write of a viewer's may wait this long before it is dropped.
constexpr int kViewerWaitMs = 5000;
// How long a viewer's thread waits for its traffic before it looks for updates.
constexpr int kViewerPassMs = 40;
// A WebSocket client speaks first; a VNC viewer waits for the server.
constexpr int kFirstBytesWaitMs = 100;
constexpr std::size_t kMaxUpgradeBytes = 8192;
constexpr std::chrono::milliseconds kPeekPause{10};
constexpr std::string_view kUpgradeMethod = "GET ";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 43\r\nConnection: close\r\n\r\n"
    "only the machine's own page may connect here";
using Clock = std::chrono::steady_clock;

void IgnoreKey(rfbBool, rfbKeySym, rfbClientPtr) {}
void IgnorePointer(int, int, int, rfbClientPtr) {}

// The value of a header of an HTTP request head, case aside; nothing when absent.
std::optional<std::string> HeaderValue(std::string_view head, std::string_view name) {
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    const std::size_t colon = line.find(':');
    if (colon != name.size()) continue;
    if (!std::equal(name.begin(), name.end(), line.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); })) {
      continue;
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

// Whether the connection may go on to the VNC library: a VNC viewer, or a
// WebSocket upgrade from one of `origins` or naming none (a program, not a
// page in a browser). A refused upgrade is answered 403. Nothing is read.
bool AdmitViewer(int fd, const std::vector<std::string>& origins, Clock::time_point deadline) {
  pollfd first{fd, POLLIN, 0};
  if (::poll(&first, 1, kFirstBytesWaitMs) <= 0) return true;  // a VNC viewer waits for the server's greeting
  std::string head(kMaxUpgradeBytes, '\0');
  for (;;) {
    const ssize_t got = ::recv(fd, head.data(), head.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR))) return false;
    const std::string_view seen(head.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (seen.size() >= kUpgradeMethod.size() && !seen.starts_with(kUpgradeMethod)) return true;
    if (seen.find(kHeadEnd) != std::string_view::npos) {
      const std::optional<std::string> origin = HeaderValue(seen.substr(0, seen.find(kHeadEnd) + 2), "Origin");
      if (!origin || std::find(origins.begin(), origins.end(), *origin) != origins.end()) return true;
      ::send(fd, kForbidden.data(), kForbidden.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      return false;
    }
    if (seen.size() >= kMaxUpgradeBytes || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPeekPause);
  }
}

}  // namespace

VncAddress ParseVncAddress(std::string_view text) {
  VncAddress address;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    if (colon > 0) address.host = std::string(text.substr(0, colon));
    text = text.substr(colon + 1);
  }
  // inet_pton reads dotted numbers and resolves no names, so this one name is replaced first.
  if (address.host == kLoopbackName) address.host = kLoopbackAddress;
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.host.c_str(), &parsed) != 1) {
    throw ToolError(fmt::format("'{}' is not an IPv4 address", address.host));
  }
  // With displays from 0 to 99, the VNC ports 5900 to 5999 and the web ports 5800 to 5899 cannot
  // overlap.
  address.display = static_cast<int>(ParseNumber(text, 0, kMaxDisplay));
  return address;
}

bool IsLoopback(const std::string& host) {
  in_addr parsed{};
  return ::inet_pton(AF_INET, host.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) & kLoopbackMask) == kLoopbackNet;
}

VncView::VncView(Source source, const VncOptions& options, VncInput input)
    : source_(std::move(source)), options_(options), input_(std::move(input)) {
  rfbLogEnable(0);  // the machine prints its own lines
  shown_ = source_();
  framebuffer_.assign(std::size_t{shown_.width} * shown_.height * kBytesPerPixel, 0);
  screen_ = rfbGetScreen(nullptr, nullptr, static_cast<int>(shown_.width), static_cast<int>(shown_.height),
                         kBitsPerSample, kSamplesPerPixel, kBytesPerPixel);
  if (screen_ == nullptr) throw ToolError("the VNC server could not be made");
  screen_->desktopName = "usbdisp";
  screen_->frameBuffer = framebuffer_.data();
  screen_->alwaysShared = TRUE;
  screen_->screenData = this;
  screen_->kbdAddEvent = IgnoreKey;
  screen_->ptrAddEvent = IgnorePointer;
  if (input_.key) {
    screen_->kbdAddEvent = [](rfbBool down, rfbKeySym keysym, rfbClientPtr client) {
      static_cast<VncView*>(client->screen->screenData)->input_.key(down != 0, static_cast<std::uint32_t>(keysym));
    };
  }
  if (input_.pointer) {
    screen_->ptrAddEvent = [](int buttons, int x, int y, rfbClientPtr client) {
      static_cast<VncView*>(client->screen->screenData)->input_.pointer(x, y, buttons);
    };
  }
  // The library listens nowhere: viewers come through our own listener.
  screen_->autoPort = FALSE;
  screen_->port = 0;
  screen_->ipv6port = 0;
  screen_->maxClientWait = kViewerWaitMs;
  if (!options_.password.empty()) {
    passwords_ = {options_.password.data(), nullptr};
    screen_->authPasswdData = passwords_.data();
    screen_->passwordCheck = rfbCheckPasswordByList;
  }
  rfbInitServer(screen_);
  // The library makes the lock of its extension list on first use, which
  // every new viewer makes: made here, before viewers' threads race to.
  rfbGetExtensionIterator();
  rfbReleaseExtensionIterator();
  std::vector<std::string> origins;
  if (options_.web) {
    const int webPort = kVncHttpBasePort + options_.address.display;
    origins.push_back(fmt::format("http://{}:{}", options_.address.host, webPort));
    if (options_.address.host == kLoopbackAddress) origins.push_back(fmt::format("http://{}:{}", kLoopbackName, webPort));
  }
  try {
    viewers_ = std::make_unique<TcpServer>(
        options_.address.host, Port(), kMaxViewers,
        [this, origins](int fd, const std::atomic<bool>& stopping) {
          if (AdmitViewer(fd, origins, Clock::now() + kHandshakeDeadline)) ServeViewer(fd, stopping);
        },
        "VNC viewers");
    // The page's WebSocket comes to the VNC port; its files come from a
    // server of our own that takes a browser's parallel fetches.
    if (options_.web) {
      web_ = std::make_unique<WebFiles>(options_.webDirectory, options_.address.host,
                                        kVncHttpBasePort + options_.address.display);
    }
  } catch (const ToolError&) {
    viewers_.reset();
    rfbShutdownServer(screen_, TRUE);
    rfbScreenCleanup(screen_);
    throw;
  }
  CopyRect(shown_, 0, 0, shown_.width, shown_.height);
  thread_ = std::thread([this] { Loop(); });
}

VncView::~VncView() {
  web_.reset();
  // Every viewer's thread ends (its socket shut down) before the screen goes.
  viewers_.reset();
  stop_ = true;
  thread_.join();
  rfbShutdownServer(screen_, TRUE);
  rfbScreenCleanup(screen_);
}

void VncView::ServeViewer(int fd, const std::atomic<bool>& stopping) {
  // The library closes its own descriptor; ours stays for the server to
  // shut down, which wakes the library's reads and writes. The library
  // waits with select(), which takes no descriptor past FD_SETSIZE.
  const int libraryFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (libraryFd < 0) return;
  if (libraryFd >= FD_SETSIZE) {
    ::close(libraryFd);
    return;
  }
  rfbClientPtr client = rfbNewClient(screen_, libraryFd);
  if (client == nullptr) return;  // the library closed it: a WebSocket handshake that failed
  const auto handshakeEnds = Clock::now() + kHandshakeDeadline;
  while (!stopping && client->sock != RFB_INVALID_SOCKET) {
    if (client->state != rfbClientRec::RFB_NORMAL && Clock::now() > handshakeEnds) break;
    pollfd traffic{client->sock, POLLIN, 0};
    if (::poll(&traffic, 1, kViewerPassMs) > 0) {
      do {
        rfbProcessClientMessage(client);
      } while (client->sock != RFB_INVALID_SOCKET && webSocketsHasDataInBuffer(client));
    }
    if (client->sock == RFB_INVALID_SOCKET) break;
    std::shared_lock frame(framebufferMutex_);
    rfbUpdateClient(client);
  }
  if (client->sock != RFB_INVALID_SOCKET) rfbCloseClient(client);
  std::lock_guard viewers(viewersMutex_);
  rfbClientConnectionGone(client);
}

std::string VncView::WebUrl() const {
  if (!options_.web) return {};
  const std::string& host = options_.address.host;
  return fmt::format("http://{}:{}/vnc.html?host={}&port={}&autoconnect=true&view_only={}&resize=off", host,
                     kVncHttpBasePort + options_.address.display, host, Port(), input_.key ? "false" : "true");
}

void VncView::Loop() {
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::microseconds(kPassMicroseconds));
    // The library walks its viewers while marking: none is removed meanwhile.
    std::lock_guard viewers(viewersMutex_);
    Refresh();
  }
}

void VncView::Refresh() {
  const emu::Image picture = source_();
  ++frames_;
  // Sizes are compared first because the tile comparison uses the same offsets in both pictures,
  // which holds only if they are equally large.
  if (picture.width != shown_.width || picture.height != shown_.height) {
    Resize(picture);
    shown_ = picture;
    return;
  }
  const std::size_t stride = std::size_t{picture.width} * kRgbBytes;
  for (unsigned top = 0; top < picture.height; top += kTile) {
    // Tiles at the edges are clipped: 800 by 600 gives 13 columns and 10 rows, the last column 32
    // pixels wide and the last row 24 high.
    const unsigned bottom = std::min(top + kTile, picture.height);
    for (unsigned left = 0; left < picture.width; left += kTile) {
      const unsigned right = std::min(left + kTile, picture.width);
      const std::size_t rowBytes = std::size_t{right - left} * kRgbBytes;
      bool changed = false;
      // The first differing row settles it, since a tile is copied whole.
      for (unsigned y = top; y < bottom && !changed; ++y) {
        const std::size_t at = y * stride + std::size_t{left} * kRgbBytes;
        changed = std::memcmp(picture.rgb.data() + at, shown_.rgb.data() + at, rowBytes) != 0;
      }
      if (changed) CopyRect(picture, left, top, right, bottom);
    }
  }
  shown_ = picture;
}

void VncView::Resize(const emu::Image& picture) {
  // The old buffer stays alive until LibVNCServer has switched to the new one.
  std::vector<char> next(std::size_t{picture.width} * picture.height * kBytesPerPixel, 0);
  std::unique_lock frame(framebufferMutex_);
  rfbNewFramebuffer(screen_, next.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                    kBitsPerSample, kSamplesPerPixel, kBytesPerPixel);
  framebuffer_.swap(next);
  CopyRect(picture, 0, 0, picture.width, picture.height);
}

// The right and bottom edges are exclusive. Both buffers have the same width in pixels but 3 and 4
// bytes for each: in a picture 10 wide, pixel (2, 1) is read at byte 36 and written at byte 48.
// The fourth byte keeps the zero it was filled with.
void VncView::CopyRect(const emu::Image& picture, unsigned left, unsigned top, unsigned right, unsigned bottom) {
  for (unsigned y = top; y < bottom; ++y) {
    const std::uint8_t* from = picture.rgb.data() + (std::size_t{y} * picture.width + left) * kRgbBytes;
    char* to = framebuffer_.data() + (std::size_t{y} * picture.width + left) * kBytesPerPixel;
    for (unsigned x = left; x < right; ++x, from += kRgbBytes, to += kBytesPerPixel) {
      to[0] = static_cast<char>(from[0]);
      to[1] = static_cast<char>(from[1]);
      to[2] = static_cast<char>(from[2]);
    }
  }
  rfbMarkRectAsModified(screen_, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                        static_cast<int>(bottom));
}

}  // namespace tools
