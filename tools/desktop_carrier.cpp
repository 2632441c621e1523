#include "tools/desktop_carrier.h"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::uint32_t kXvfbDepth = 24;  // 32 bits per pixel in memory
constexpr auto kPumpLimit = std::chrono::milliseconds(40);
constexpr auto kRetryPause = std::chrono::milliseconds(200);
constexpr char kTerminal[] = "xterm";
constexpr std::uint32_t kQuarterTurn = 1, kHalfTurn = 2, kThreeQuarters = 3;

}  // namespace

DesktopCarrier::DesktopCarrier(EmbeddedMachine& machine, const std::string& display) : machine_(machine) {
  std::string error;
  display_ = display;
  if (display_.empty()) {
    server_ = sim::XvfbServer::Start(kDesktopWidth, kDesktopHeight, kXvfbDepth, &error);
    if (!server_) throw ToolError(fmt::format("--desktop: {}", error));
    display_ = server_->Display();
    terminal_ = sim::ChildProcess::Start({kTerminal, "-geometry", "100x36+40+40"}, {display_}, &error);
    if (!terminal_) std::fprintf(stderr, "usbdisp: --desktop: %s; the desktop stays empty\n", error.c_str());
  }
  screen_ = sim::XScreen::Open(display_, &error);
  if (!screen_) throw ToolError(fmt::format("--desktop: {}", error));
  width_ = screen_->Width();
  height_ = screen_->Height();
  input_ = sim::XInput::Open(display_, &error);
  if (!input_) std::fprintf(stderr, "usbdisp: --desktop: %s; viewers cannot type\n", error.c_str());
  thread_ = std::thread([this] { Run(); });
}

DesktopCarrier::~DesktopCarrier() {
  stop_ = true;
  thread_.join();
  source_.reset();
  // The driver holds the client's record until its device goes.
  if (client_ && client_->Usable()) machine_.RemoveAdapter();
  client_.reset();
  input_.reset();
  // The terminal ends by itself once its server has gone.
  server_.reset();
  terminal_.reset();
}

// Registers a client on the machine's device once there is one, then sets
// the mode and starts updates; false to try again later.
bool DesktopCarrier::Connect() {
  if (!client_) {
    if (machine_.Machine().FunctionDevice() == nullptr) return false;
    auto client = std::make_unique<sim::KernelDisplayClient>(machine_.Machine(), sim::ClientRole::Primary);
    if (!plat::NtSuccess(client->Connect()) || !client->Register()) return false;
    client_ = std::move(client);
  }
  auto source = std::make_unique<sim::DesktopSource>(*screen_, *client_);
  std::string error;
  if (!source->Start(&error)) {
    if (error != lastError_) std::fprintf(stderr, "usbdisp: desktop: %s\n", error.c_str());
    lastError_ = error;
    return false;
  }
  source_ = std::move(source);
  return true;
}

void DesktopCarrier::Run() {
  RunUntilStopped();
  // The screen's connection is used on this thread only, and is closed here.
  source_.reset();
  screen_.reset();
}

void DesktopCarrier::RunUntilStopped() {
  bool told = false;
  while (!stop_) {
    if (screen_->Gone()) {
      if (!told) {
        std::fprintf(stderr, "usbdisp: desktop: the X server %s went away; the machine stays up without it\n",
                     display_.c_str());
        told = true;
      }
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    // A client whose device went (a removal) is let go; the next device gets a new one.
    if (client_ && !client_->Usable()) {
      source_.reset();
      client_.reset();
    }
    if (!source_ && !Connect()) {
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    source_->Pump(kPumpLimit);
    rotation_ = __atomic_load_n(&client_->Record().Rotation, __ATOMIC_ACQUIRE);
    desktopWidth_ = client_->Width();
    desktopHeight_ = client_->Height();
  }
}

VncInput DesktopCarrier::Input() {
  if (!input_) return {};
  return {[this](bool down, std::uint32_t keysym) { input_->Key(keysym, down); },
          [this](int x, int y, int buttons) { Point(x, y, buttons); }};
}

// The view shows the desktop turned; the X server wants its own coordinates.
void DesktopCarrier::Point(int x, int y, int buttons) {
  const int width = static_cast<int>(desktopWidth_.load());
  const int height = static_cast<int>(desktopHeight_.load());
  int desktopX = x, desktopY = y;
  switch (rotation_.load()) {
    case kQuarterTurn:  // the desktop's top edge is on the right
      desktopX = y;
      desktopY = height - 1 - x;
      break;
    case kHalfTurn:
      desktopX = width - 1 - x;
      desktopY = height - 1 - y;
      break;
    case kThreeQuarters:  // the top edge is on the left
      desktopX = width - 1 - y;
      desktopY = x;
      break;
    default:
      break;
  }
  input_->Pointer(desktopX, desktopY, static_cast<std::uint32_t>(buttons));
}

}  // namespace tools
