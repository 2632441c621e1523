#include "tools/demo_connect.h"

#include <csignal>
#include <memory>
#include <cstdio>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "emulator/png_writer.h"
#include "public/ioctl_codes.h"
#include "tools/client_call.h"
#include "tools/demo_palette.h"
#include "tools/desktop_animation.h"
#include "tools/file_access.h"
#include "tools/mode_lookup.h"
#include "tools/socket_channel.h"
#include "tools/tool_error.h"
#include "tools/unix_socket.h"

namespace tools {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetryPause = std::chrono::milliseconds(200);
constexpr std::uint32_t kBitsPerByte = 8;
constexpr std::uint32_t kIndexedBits = 8;
constexpr std::size_t kEdidBytes = 128;

volatile std::sig_atomic_t stopRequested = 0;
void OnStopSignal(int) { stopRequested = 1; }

// SIGINT and SIGTERM end the drawing loop instead of the process; the old
// handlers come back afterwards.
class StopSignals {
 public:
  StopSignals() {
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInterrupt_);
    sigaction(SIGTERM, &action, &oldTerminate_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInterrupt_, nullptr);
    sigaction(SIGTERM, &oldTerminate_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  bool Requested() const { return stopRequested != 0; }

 private:
  struct sigaction oldInterrupt_ {};
  struct sigaction oldTerminate_ {};
};

// The desktop the demo draws, the size and depth of the client's frame.
struct LocalDesktop {
  ClientInfo madeFor;
  std::vector<std::uint8_t> pixels;
  std::optional<DesktopAnimation> animation;
};

bool SameDesktop(const ClientInfo& a, const ClientInfo& b) {
  return a.role == b.role && a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
         a.modeNumber == b.modeNumber && a.events == b.events;
}

// The dirty rectangles, cut to the desktop, with their pixels rows one after another.
std::vector<std::uint8_t> DrawRequest(const LocalDesktop& desktop, const std::vector<DirtyRectangle>& rectangles) {
  const std::uint32_t bytes = desktop.madeFor.bitsPerPixel / kBitsPerByte;
  const std::size_t pitch = std::size_t{desktop.madeFor.width} * bytes;
  const auto width = static_cast<std::int32_t>(desktop.madeFor.width);
  const auto height = static_cast<std::int32_t>(desktop.madeFor.height);
  std::vector<std::vector<std::uint8_t>> copies;
  copies.reserve(rectangles.size());  // the areas point into them
  std::vector<DrawnArea> areas;
  for (const DirtyRectangle& r : rectangles) {
    const std::int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
    const std::int32_t right = std::min(r.right, width), bottom = std::min(r.bottom, height);
    if (left >= right || top >= bottom) continue;
    std::vector<std::uint8_t>& copy = copies.emplace_back();
    const std::size_t row = static_cast<std::size_t>(right - left) * bytes;
    for (std::int32_t y = top; y < bottom; ++y) {
      const std::uint8_t* from = desktop.pixels.data() + static_cast<std::size_t>(y) * pitch +
                                 static_cast<std::size_t>(left) * bytes;
      copy.insert(copy.end(), from, from + row);
    }
    areas.push_back({left, top, right, bottom, copy});
  }
  return DrawInput(desktop.madeFor.bitsPerPixel, areas);
}

class ConnectedDemo {
 public:
  // Progress lines go to `log`.
  ConnectedDemo(DeviceChannel& channel, const ConnectedDemoOptions& options, std::FILE* log)
      : channel_(channel), mode_(options.mode), log_(log) {}

  // One frame: the client made ready if it needs to be, then what changed
  // drawn and posted. False when the machine could not take it now (the
  // reason is printed once, until drawing works again).
  bool Step() {
    try {
      ClientInfo info = Call(ClientOp::Info);
      if (!info.present) throw ToolError("the machine has no display client for the active table");
      info = Prepare(info);
      std::vector<DirtyRectangle> changed;
      if (!desktop_.animation || !SameDesktop(desktop_.madeFor, info)) {
        desktop_.madeFor = info;
        desktop_.pixels.assign(std::size_t{info.width} * info.height * (info.bitsPerPixel / kBitsPerByte), 0);
        desktop_.animation.emplace(desktop_.pixels.data(), info.width, info.height, info.bitsPerPixel);
        changed = desktop_.animation->DrawFirstFrame();
        fmt::print(log_, "demo: drawing through the {} client: {}, desktop {}x{}\n", ClientRoleName(info.role),
                   ModeWords(info.modeNumber), info.width, info.height);
        std::fflush(log_);
      } else {
        changed = desktop_.animation->DrawNextFrame();
      }
      Call(ClientOp::Draw, DrawRequest(desktop_, changed));
      ++framesDrawn_;
      if (!waitingFor_.empty()) {
        fmt::print(log_, "demo: drawing again\n");
        std::fflush(log_);
        waitingFor_.clear();
      }
      return true;
    } catch (const protocol::ProtocolError&) {
      throw;
    } catch (const FileError&) {
      throw;
    } catch (const ToolError& error) {
      desktop_.animation.reset();  // whatever comes back is drawn whole
      if (error.what() != waitingFor_) {
        fmt::print(log_, "demo: waiting: {}\n", error.what());
        std::fflush(log_);
        waitingFor_ = error.what();
      }
      return false;
    }
  }

  std::uint64_t FramesDrawn() const { return framesDrawn_; }
  // Returns once the worker has sent the last frame.
  void Settle() { Call(ClientOp::Settle); }

 private:
  ClientInfo Call(ClientOp op, std::vector<std::uint8_t> input = {}) {
    return DecodeClientInfo(channel_.Client({ClientTarget::Active, op, std::move(input)}));
  }

  static std::string ModeWords(std::uint32_t number) {
    const auto mode = FindCatalogueMode(number);
    return mode ? fmt::format("mode {} ({})", number, ModeText(*mode)) : fmt::format("mode {}", number);
  }

  // A mode (the client's own, else the demo's), a frame turned as the
  // record says, the palette of an 8-bit desktop, and updates on.
  ClientInfo Prepare(ClientInfo info) {
    if (info.modeNumber == ClientInfo::kNoMode || !TurnedAsRecorded(info)) {
      const std::uint32_t mode = info.modeNumber == ClientInfo::kNoMode ? DemoMode() : info.modeNumber;
      info = Call(ClientOp::SetMode, CallInput().Le32(mode).Bytes());
    }
    if (info.bitsPerPixel == kIndexedBits && (!desktop_.animation || !SameDesktop(desktop_.madeFor, info))) {
      const ColourTable& palette = DemoPalette();
      info = Call(ClientOp::Palette, std::vector<std::uint8_t>(palette.begin(), palette.end()));
    }
    if (!info.updating) info = Call(ClientOp::Start);
    return info;
  }

  // A client turns its frame when it sets its mode: a rotation set since
  // then needs a mode set to take effect.
  static bool TurnedAsRecorded(const ClientInfo& info) {
    const auto mode = FindCatalogueMode(info.modeNumber);
    if (!mode) return true;
    const bool turned = info.rotation % 2 == 1;
    return info.width == (turned ? mode->height : mode->width) && info.height == (turned ? mode->width : mode->height);
  }

  // The mode asked for; 'preferred' is read from the monitor's EDID when needed.
  std::uint32_t DemoMode() {
    return ResolveMode(mode_, [this] { return channel_.ControlOrThrow(usbdisp::kIoctlGetEdid, {}, kEdidBytes); })
        .number;
  }

  DeviceChannel& channel_;
  ModeChoice mode_;
  std::FILE* log_;
  LocalDesktop desktop_;
  std::string waitingFor_;
  std::uint64_t framesDrawn_ = 0;
};

}  // namespace

int RunConnectedDemo(const ConnectedDemoOptions& options) {
  if (!options.out.empty()) CheckWritable(options.out);
  // A machine that is not there is a failure to reach it, as for 'ctl --connect', not bad input.
  std::unique_ptr<SocketChannel> connection;
  try {
    connection = std::make_unique<SocketChannel>(options.socketPath.empty() ? DefaultSocketPath()
                                                                            : options.socketPath);
  } catch (const FileError& error) {
    throw ToolError(error.what());
  }
  SocketChannel& channel = *connection;
  StopSignals signals;
  // Standard output may carry the screenshot.
  std::FILE* log = options.out == kStandardStream ? stderr : stdout;
  ConnectedDemo demo(channel, options, log);
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
      1.0 / std::max<std::uint32_t>(options.framesPerSecond, 1)));
  const auto start = Clock::now();
  auto next = start;
  while (!signals.Requested() && (options.frames == 0 || demo.FramesDrawn() < options.frames)) {
    const bool drawn = demo.Step();
    next = drawn ? next + period : Clock::now() + kRetryPause;
    // The demo keeps its pace, and does not hurry to catch up after a slow frame.
    if (next < Clock::now()) next = Clock::now();
    while (!signals.Requested() && Clock::now() < next) {
      std::this_thread::sleep_for(std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(20)));
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!options.out.empty()) {
    try {
      demo.Settle();
    } catch (const protocol::ProtocolError&) {
      throw;
    } catch (const ToolError&) {
      // The machine cannot settle now (asleep, removed): the screen is what it is.
    }
    const emu::Image screen = channel.ScanOut();
    const std::string path = WritablePath(options.out);
    if (!emu::WritePngFile(screen, path)) throw FileError(fmt::format("cannot write '{}'", options.out));
  }
  fmt::print(log, "demo: {} frames in {:.1f} s ({:.1f} frames per second){}; the machine keeps running\n",
             demo.FramesDrawn(), seconds, static_cast<double>(demo.FramesDrawn()) / std::max(seconds, 1e-9),
             signals.Requested() ? ", stopped by a signal" : "");
  return 0;
}

}  // namespace tools
