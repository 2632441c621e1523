/*
 * Runs one display client against an embedded machine for a set number of animation frames,
 * measures what the data endpoint carried and writes the resulting screen as PNG. A compare run
 * makes the pass twice, first with encoding 0 and then with the configured one, and sets byte
 * counts and screens side by side. Each pass builds its own machine and hands its results back
 * through a DemoFigures. Within a pass the order matters: the client gets its table, is made
 * active if secondary, sets its mode and starts updates before anything is drawn, and the adapter
 * is removed before the totals are read.
 */
#include "tools/animated_demo.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "emulator/bandwidth_model.h"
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
// The key under which the pipe totals hold the endpoint that the figures are taken from.
constexpr std::uint8_t kDataEndpoint = 0x02;
// The largest bulk packet on a high-speed USB bus, in bytes; the bandwidth model needs it to turn
// bytes into bus time.
constexpr std::uint16_t kHighSpeedPacket = 512;

void Setting(EmbeddedMachine& machine, std::uint32_t code, std::uint32_t value) {
  machine.ControlOrThrow(code, ValueRequest(value), 0);
}

// Adds to the caller's count instead of setting it, so the first frame and all later ones sum up
// to the figure printed as posted.
void Post(sim::KernelDisplayClient& client, const std::vector<DirtyRectangle>& rectangles, std::uint64_t* posted) {
  for (const DirtyRectangle& r : rectangles) client.Post({r.left, r.top, r.right, r.bottom});
  *posted += rectangles.size();
}

// What one run of the frames put on the wire, and the screen it left.
struct DemoFigures {
  // Counts the first frame too: 120 requested frames give 121.
  std::uint64_t frames = 0;
  std::uint64_t dataBytes = 0;
  std::uint64_t dataTransfers = 0;
  double busSeconds = 0;  // the DataPipe's bytes on a USB 2.0 high-speed bus
  emu::Image screen;
};

// Indexed by the encoding modulo 3, which keeps any value inside the table.
constexpr const char* kEncodingNames[] = {"plain", "skip", "stretch"};

// Divides by the frame count, which a finished pass leaves at 1 or more. A bus time of zero prints
// 0.0 instead of dividing; 121 frames in 0.5 bus seconds print 242.0.
void PrintFigures(std::uint32_t encoding, const DemoFigures& f) {
  const double frames = static_cast<double>(f.frames);
  fmt::print("   encoding {:<8} {:10.0f} DataPipe bytes per frame, {:6.1f} transfers per frame, USB 2.0: {:.1f} "
             "frames per second\n",
             kEncodingNames[encoding % 3], static_cast<double>(f.dataBytes) / frames,
             static_cast<double>(f.dataTransfers) / frames, f.busSeconds > 0 ? frames / f.busSeconds : 0.0);
}

int RunDemoPass(const MachineConfig& config, const DemoOptions& options, DemoFigures* figures);

}  // namespace

// Without compare the result is that of the single pass. With it, the exit code is 1 when the two
// final screens differ, so a script can use the run as a check that an encoding changes the
// traffic and not the picture.
int RunAnimatedDemo(const MachineConfig& config, const DemoOptions& options) {
  const std::uint32_t encoding = config.updateEncoding.value_or(0);
  DemoFigures chosen;
  if (!options.compare) {
    const int status = RunDemoPass(config, options, &chosen);
    PrintFigures(encoding, chosen);
    return status;
  }
  // Only the encoding differs between the two configurations; any other difference would make both
  // the byte ratio and the screen comparison meaningless.
  MachineConfig plainConfig = config;
  plainConfig.updateEncoding = 0;
  DemoFigures plain;
  fmt::print("== the frames plain\n");
  if (const int status = RunDemoPass(plainConfig, options, &plain); status != 0) return status;
  fmt::print("== the same frames, encoding {}\n", kEncodingNames[encoding % 3]);
  if (const int status = RunDemoPass(config, options, &chosen); status != 0) return status;
  PrintFigures(0, plain);
  PrintFigures(encoding, chosen);
  if (chosen.dataBytes > 0) {
    fmt::print("   {:.1f} times fewer DataPipe bytes than plain\n",
               static_cast<double>(plain.dataBytes) / static_cast<double>(chosen.dataBytes));
  }
  // The sizes are compared as well as the pixels, since a 2x3 and a 3x2 image can hold the same
  // bytes.
  const bool same = plain.screen.width == chosen.screen.width && plain.screen.height == chosen.screen.height &&
                    plain.screen.rgb == chosen.screen.rgb;
  fmt::print("   the two screens are {}\n", same ? "identical" : "DIFFERENT");
  return same ? 0 : 1;
}

namespace {

int RunDemoPass(const MachineConfig& config, const DemoOptions& options, DemoFigures* figures) {
  // The placement is parsed only when an image was named, and before the machine is built.
  const std::optional<usbdisp::UpdateRectangle> imagePlace =
      options.image.empty() ? std::nullopt : std::optional(ParsePlace(options.at));
  // Mirroring and the source window belong to the secondary client, so either option switches the
  // whole pass to it.
  const bool secondary = options.mirror != 1 || options.window;
  std::uint64_t posted = 0;
  std::uint64_t rectanglesSent = 0;
  double seconds = 0;
  // Declared outside the inner block because it is printed after the machine has been destroyed.
  std::map<std::uint8_t, EndpointTotals> totals;
  {
    EmbeddedMachine machine(config);
    fmt::print("== driver loaded, adapter plugged in and started\n");
    // The EDID request is passed as a function and goes to the machine when ResolveMode calls it,
    // not before.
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
      // The mode is set again because the first set came before the window: on a 1024x768 mode the
      // desktop becomes 800x600, on 640x480 it is limited to 640x480.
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

    // The animation keeps to the pixels, size and depth given here, so it has to be built after
    // the last mode set.
    DesktopAnimation animation(client.Pixels(), client.Width(), client.Height(), client.BitsPerPixel());
    // The clip's frames are read by the worker: it lives until updates stop.
    std::optional<DemoVideo> video;
    if (!options.video.empty()) {
      video.emplace(client, options.video, animation);
      fmt::print("== {}\n", video->Describe());
    }
    // The progress line rewrites itself with carriage returns, which would clutter a file or a
    // pipe.
    const bool progress = isatty(STDOUT_FILENO) != 0;
    const auto start = Clock::now();
    Post(client, animation.DrawFirstFrame(), &posted);
    if (video) video->ShowFrame(0);
    for (std::uint32_t frame = 1; frame <= options.frames; ++frame) {
      Post(client, animation.DrawNextFrame(), &posted);
      if (video) video->ShowFrame(frame);
      // Zero turns the extra pictures off and must be tested first, as it would otherwise be the
      // divisor. With 30, frame 60 is written as out-0060.png once the pipe is quiet.
      if (options.every != 0 && frame % options.every == 0) {
        WaitForQuietDataPipe(machine);
        WritePng(machine.ScanOut(), fmt::format("out-{:04}.png", frame));
      }
      if (progress && frame % 10 == 0) {
        fmt::print("\r   frame {}/{}", frame, options.frames);
        (void)std::fflush(stdout);
      }
    }
    WaitForQuietDataPipe(machine);
    // QuietSeconds() is taken off for the wait just above. The image is posted later and stays
    // outside the measured time.
    seconds = std::chrono::duration<double>(Clock::now() - start).count() - QuietSeconds();
    if (progress) fmt::print("\r");
    if (imagePlace) {
      PostDemoImage(client, options.image, *imagePlace);
      WaitForQuietDataPipe(machine);
      fmt::print("== the image {} put at ({}, {}), {}x{}\n", options.image, imagePlace->Left, imagePlace->Top,
                 imagePlace->Right - imagePlace->Left, imagePlace->Bottom - imagePlace->Top);
    }
    rectanglesSent = PixelRectanglesSent(machine);
    figures->screen = machine.ScanOut();
    WritePng(figures->screen, options.out);
    fmt::print("== the adapter's screen: {}\n", options.out);
    if (!options.clientOut.empty()) {
      WritePng(DesktopImage(client), options.clientOut);
      fmt::print("== the client's desktop as drawn: {}\n", options.clientOut);
    }
    // The worker stops before the block ends, where the clip, the animation, the client and the
    // machine are destroyed in that order.
    client.StopUpdates();
    // The driver holds the client's record until the device goes: remove it
    // while the client still exists.
    machine.RemoveAdapter();
    totals = machine.Summary().Totals();
  }
  // Widened before the addition, so the largest 32-bit frame count does not wrap to zero.
  const std::uint64_t frames = std::uint64_t{options.frames} + 1;
  fmt::print("== {} frames in {:.2f} s: {:.1f} frames per second\n", frames, seconds, static_cast<double>(frames) / seconds);
  fmt::print("   rectangles: {} posted, {} sent after merging\n", posted, rectanglesSent);
  PrintPipeTotals(totals, frames, options.usb2, "frames");
  const auto data = totals.find(kDataEndpoint);
  // An endpoint without traffic may have no entry; the figures then keep their zeros.
  if (data != totals.end()) {
    figures->dataBytes = data->second.bytes;
    figures->dataTransfers = data->second.transfers;
    figures->busSeconds = static_cast<double>(emu::BulkTransferTimeNs(data->second.bytes, kHighSpeedPacket, false)) * 1e-9;
  }
  figures->frames = frames;
  fmt::print("== removed and unloaded; no pool left allocated\n");
  return 0;
}

}  // namespace

}  // namespace tools
