#include "tools/animated_demo.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "public/ioctl_codes.h"
#include "sim/display_client.h"
#include "tools/demo_palette.h"
#include "tools/demo_summary.h"
#include "tools/demo_video.h"
#include "tools/desktop_animation.h"
#include "tools/mode_lookup.h"
#include "tools/png_output.h"
#include "tools/request_bytes.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWindowWidth = 800;
constexpr std::uint32_t kWindowHeight = 600;
constexpr std::size_t kEdidLength = 128;

void Setting(EmbeddedMachine& machine, std::uint32_t code, std::uint32_t value) {
  machine.ControlOrThrow(code, ValueRequest(value), 0);
}

void Post(sim::KernelDisplayClient& client, const std::vector<DirtyRectangle>& rectangles, std::uint64_t* posted) {
  for (const DirtyRectangle& r : rectangles) client.Post({r.left, r.top, r.right, r.bottom});
  *posted += rectangles.size();
}

}  // namespace

int RunAnimatedDemo(const MachineConfig& config, const DemoOptions& options) {
  const std::optional<usbdisp::UpdateRectangle> imagePlace =
      options.image.empty() ? std::nullopt : std::optional(ParsePlace(options.at));
  const bool secondary = options.mirror != 1 || options.window;
  std::uint64_t posted = 0;
  std::uint64_t rectanglesSent = 0;
  double seconds = 0;
  std::map<std::uint8_t, EndpointTotals> totals;
  {
    EmbeddedMachine machine(config);
    fmt::print("== driver loaded, adapter plugged in and started\n");
    const CatalogueMode mode = ResolveMode(
        options.mode, [&] { return machine.ControlOrThrow(usbdisp::kIoctlGetEdid, {}, kEdidLength); });
    if (secondary) Setting(machine, usbdisp::kIoctlAllowSecondaryTable, 1);
    Setting(machine, usbdisp::kIoctlSetRotation, options.rotate);
    sim::KernelDisplayClient client(machine.Machine(),
                                    secondary ? sim::ClientRole::Secondary : sim::ClientRole::Primary);
    if (!plat::NtSuccess(client.Connect()) || !client.Register()) {
      throw ToolError("the display client could not get its table and register");
    }
    if (secondary) {
      Setting(machine, usbdisp::kIoctlSetActiveClient, 1);
      Setting(machine, usbdisp::kIoctlSetMirrorMode, options.mirror);
    }
    if (!client.SetMode(mode.number)) throw ToolError("the display client could not set the mode");
    if (options.window) {
      const usbdisp::UpdateRectangle window = {0, 0, static_cast<std::int32_t>(kWindowWidth),
                                               static_cast<std::int32_t>(kWindowHeight)};
      if (!client.Table().SetSourceWindow(client.Device(), &window, kWindowWidth, kWindowHeight, mode.width,
                                          mode.height)) {
        throw ToolError("the source window was refused");
      }
      // The mode set sizes the desktop to the source, as far as the mode reaches.
      client.SetDesktopSize(std::min(kWindowWidth, mode.width), std::min(kWindowHeight, mode.height));
      client.SetMode(mode.number);
    }
    // An 8-bit desktop holds palette indices: the adapter shows them through
    // the colour table the client loads.
    if (client.BitsPerPixel() == 8) client.LoadColorTable(DemoPalette());
    if (!client.StartUpdates()) throw ToolError("the display client could not start updates");
    fmt::print("== {} client: mode {} ({}x{}, {} bits), desktop {}x{}{}{}\n", secondary ? "secondary" : "primary",
               mode.number, mode.width, mode.height, mode.bitsPerPixel, client.Width(),
               client.Height(), options.rotate != 0 ? fmt::format(", turned {} quarter(s)", options.rotate) : "",
               options.mirror != 1 ? fmt::format(", mirror mode {}", options.mirror) : "");
    machine.Machine().Bus().ClearTransfers();

    DesktopAnimation animation(client.Pixels(), client.Width(), client.Height(), client.BitsPerPixel());
    // The clip's frames are read by the worker: it lives until updates stop.
    std::optional<DemoVideo> video;
    if (!options.video.empty()) {
      video.emplace(client, options.video, animation);
      fmt::print("== {}\n", video->Describe());
    }
    const bool progress = isatty(STDOUT_FILENO) != 0;
    const auto start = Clock::now();
    Post(client, animation.DrawFirstFrame(), &posted);
    if (video) video->ShowFrame(0);
    for (std::uint32_t frame = 1; frame <= options.frames; ++frame) {
      Post(client, animation.DrawNextFrame(), &posted);
      if (video) video->ShowFrame(frame);
      if (options.every != 0 && frame % options.every == 0) {
        WaitForQuietDataPipe(machine);
        WritePng(machine.ScanOut(), fmt::format("out-{:04}.png", frame));
      }
      if (progress && frame % 10 == 0) {
        fmt::print("\r   frame {}/{}", frame, options.frames);
        std::fflush(stdout);
      }
    }
    WaitForQuietDataPipe(machine);
    seconds = std::chrono::duration<double>(Clock::now() - start).count() - QuietSeconds();
    if (progress) fmt::print("\r");
    if (imagePlace) {
      PostDemoImage(client, options.image, *imagePlace);
      WaitForQuietDataPipe(machine);
      fmt::print("== the image {} put at ({}, {}), {}x{}\n", options.image, imagePlace->Left, imagePlace->Top,
                 imagePlace->Right - imagePlace->Left, imagePlace->Bottom - imagePlace->Top);
    }
    rectanglesSent = PixelRectanglesSent(machine);
    WritePng(machine.ScanOut(), options.out);
    fmt::print("== the adapter's screen: {}\n", options.out);
    if (!options.clientOut.empty()) {
      WritePng(DesktopImage(client), options.clientOut);
      fmt::print("== the client's desktop as drawn: {}\n", options.clientOut);
    }
    client.StopUpdates();
    // The driver holds the client's record until the device goes: remove it
    // while the client still exists.
    machine.RemoveAdapter();
    totals = machine.Summary().Totals();
  }
  const std::uint64_t frames = std::uint64_t{options.frames} + 1;
  fmt::print("== {} frames in {:.2f} s: {:.1f} frames per second\n", frames, seconds, frames / seconds);
  fmt::print("   rectangles: {} posted, {} sent after merging\n", posted, rectanglesSent);
  PrintPipeTotals(totals, frames, options.usb2, "frames");
  fmt::print("== removed and unloaded; no pool left allocated\n");
  return 0;
}

}  // namespace tools
