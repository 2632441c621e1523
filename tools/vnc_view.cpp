/*
 * Publishes pictures from a callback to VNC viewers. The constructor takes a first picture, sets
 * up the server and the optional web page, and starts the view's thread as its last step. From
 * then on that thread alone works with the screen, the framebuffer and the last shown picture,
 * which is why they need no lock. Each pass handles the viewers' traffic, fetches a new picture
 * and copies the tiles that differ from the last one. The destructor joins the thread before it
 * frees the screen.
 */
#include "tools/vnc_view.h"

#include <arpa/inet.h>
#include <rfb/rfb.h>

#include <algorithm>
#include <cstring>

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
constexpr char kIpv6Loopback[] = "::1";

void IgnoreKey(rfbBool, rfbKeySym, rfbClientPtr) {}
void IgnorePointer(int, int, int, rfbClientPtr) {}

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

// The source is called once here on the caller's thread and afterwards on the view's own thread,
// so it must work from both.
VncView::VncView(Source source, const VncOptions& options) : source_(std::move(source)), options_(options) {
  rfbLogEnable(0);  // the machine prints its own lines
  shown_ = source_();
  framebuffer_.assign(std::size_t{shown_.width} * shown_.height * kBytesPerPixel, 0);
  screen_ = rfbGetScreen(nullptr, nullptr, static_cast<int>(shown_.width), static_cast<int>(shown_.height),
                         kBitsPerSample, kSamplesPerPixel, kBytesPerPixel);
  if (screen_ == nullptr) throw ToolError("the VNC server could not be made");
  screen_->desktopName = "usbdisp";
  screen_->frameBuffer = framebuffer_.data();
  // A new viewer joins the others instead of disconnecting them.
  screen_->alwaysShared = TRUE;
  screen_->kbdAddEvent = IgnoreKey;
  screen_->ptrAddEvent = IgnorePointer;
  // Without the automatic search the server takes exactly the port set here, the one that Port()
  // and WebUrl() report.
  screen_->autoPort = FALSE;
  screen_->port = Port();
  ::inet_pton(AF_INET, options_.address.host.c_str(), &screen_->listenInterface);
  // LibVNCServer also listens on IPv6 and its HTTP side needs that socket to
  // be valid; it stays on the loopback interface whatever the IPv4 host is.
  screen_->ipv6port = Port();
  screen_->listen6Interface = const_cast<char*>(kIpv6Loopback);
  rfbInitServer(screen_);
  // rfbInitServer returns no result, so the listening socket shows whether it worked. A
  // constructor that throws gets no destructor call, so the screen must be released here.
  if (screen_->listenSock == RFB_INVALID_SOCKET) {
    rfbShutdownServer(screen_, TRUE);
    rfbScreenCleanup(screen_);
    throw ToolError(fmt::format("cannot listen for VNC viewers on {}:{}", options_.address.host, Port()));
  }
  // The page's WebSocket comes to the VNC port; its files come from a
  // server of our own that takes a browser's parallel fetches.
  if (options_.web) {
    // The screen already exists when the web server fails, so it is released before the error goes
    // on to the caller.
    try {
      web_ = std::make_unique<WebFiles>(options_.webDirectory, options_.address.host,
                                        kVncHttpBasePort + options_.address.display);
    } catch (const ToolError&) {
      rfbShutdownServer(screen_, TRUE);
      rfbScreenCleanup(screen_);
      throw;
    }
  }
  // Fills the framebuffer before the thread starts, as Refresh copies only differences from shown_
  // and would leave an unchanged picture black.
  CopyRect(shown_, 0, 0, shown_.width, shown_.height);
  thread_ = std::thread([this] { Loop(); });
}

VncView::~VncView() {
  // The order matters: Loop uses screen_ until it sees the flag, so the join must come before the
  // cleanup. The join can last as long as a pass already under way.
  web_.reset();
  stop_ = true;
  thread_.join();
  rfbShutdownServer(screen_, TRUE);
  rfbScreenCleanup(screen_);
}

std::string VncView::WebUrl() const {
  if (!options_.web) return {};
  const std::string& host = options_.address.host;
  // The page and the screen have different ports, so the query tells the page where to connect:
  // for display 1 it is fetched from 5801 and connects to 5901.
  return fmt::format("http://{}:{}/vnc.html?host={}&port={}&autoconnect=true&view_only=true&resize=off", host,
                     kVncHttpBasePort + options_.address.display, host, Port());
}

void VncView::Loop() {
  while (!stop_) {
    // The wait for traffic inside this call paces the loop, so no separate sleep is needed.
    rfbProcessEvents(screen_, kPassMicroseconds);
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
  rfbNewFramebuffer(screen_, next.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                    kBitsPerSample, kSamplesPerPixel, kBytesPerPixel);
  // Swapping vectors keeps their storage in place, so the pointer just given to the library stays
  // valid. The old pixels are freed when next goes out of scope.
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
