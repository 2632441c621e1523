#include "tools/desktop_replay.h"

#include <chrono>

#include <fmt/format.h>

#include "sim/display_client.h"
#include "sim/x_desktop/recording_player.h"
#include "tools/demo_summary.h"
#include "tools/png_output.h"
#include "tools/tool_error.h"

namespace tools {

int RunReplayDemo(const MachineConfig& config, const ReplayOptions& options) {
  std::string error;
  std::unique_ptr<sim::RecordingReader> reader = sim::RecordingReader::Open(options.recording, &error);
  if (!reader) throw FileError(fmt::format("--replay: {}", error));
  const sim::RecordingHeader header = reader->Header();
  std::map<std::uint8_t, EndpointTotals> totals;
  std::uint64_t updates = 0, posted = 0, sent = 0;
  double seconds = 0;
  bool same = false;
  {
    EmbeddedMachine machine(config);
    fmt::print("== driver loaded, adapter plugged in and started\n");
    sim::KernelDisplayClient client(machine.Machine(), sim::ClientRole::Primary);
    if (!plat::NtSuccess(client.Connect()) || !client.Register()) {
      throw ToolError("the display client could not get its table and register");
    }
    sim::RecordingPlayer player(*reader, client);
    if (!player.Start(&error)) throw ToolError(error);
    fmt::print("== replaying {}: {}x{}, {} bits, through the primary client at mode {}\n", options.recording,
               header.width, header.height, header.bitsPerPixel, player.ModeNumber());
    machine.Machine().Bus().ClearTransfers();
    const auto start = std::chrono::steady_clock::now();
    const bool played = player.PlayAll(!options.asFastAsItGoes, &error);
    WaitForQuietDataPipe(machine);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - QuietSeconds();
    if (!played) {
      client.StopUpdates();
      machine.RemoveAdapter();
      throw FileError(fmt::format("--replay: {}: {}", options.recording, error));
    }
    updates = player.UpdatesPlayed();
    posted = player.RectanglesPosted();
    sent = PixelRectanglesSent(machine);
    const emu::Image shown = machine.ScanOut();
    WritePng(shown, options.out);
    const sim::RecordedArea& final = player.FinalFrame().areas.front();
    const emu::Image expected = FrameImage(final.pixels.data(), header.width, header.height, header.bitsPerPixel);
    same = shown.width == expected.width && shown.height == expected.height && shown.rgb == expected.rgb;
    fmt::print("== the adapter's screen: {}, {} the recorded final frame\n", options.out,
               same ? "equal to" : "NOT equal to");
    client.StopUpdates();
    // The driver holds the client's record until the device goes.
    machine.RemoveAdapter();
    totals = machine.Summary().Totals();
  }
  fmt::print("== {} updates in {:.2f} s; rectangles: {} posted, {} sent after merging\n", updates, seconds, posted,
             sent);
  PrintPipeTotals(totals, updates, options.usb2, "updates");
  fmt::print("== removed and unloaded; no pool left allocated\n");
  return same ? 0 : 1;
}

}  // namespace tools
