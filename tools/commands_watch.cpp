// `watch [--seconds N] [--json]`: what the adapter is doing, once a second:
// the mode, the adapter's and the update worker's state, frames drawn and
// pixel rectangles taken per second, and bytes per second on each bulk
// pipe. On a terminal the line is redrawn in place; into a file or a pipe
// (or with --json) each second is a line of its own.
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "tools/commands.h"
#include "tools/json_output.h"
#include "tools/numbers.h"
#include "tools/status_line.h"

namespace tools {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kPeriod{1};
// 24 hours, or 86400 seconds. It bounds only a given --seconds; without the option the watch has
// no end.
constexpr std::uint64_t kMaxSeconds = 24ull * 3600;
// The carriage return goes back to the line's start, and the escape sequence after the text erases
// the rest, so a shorter line leaves no tail of a longer one.
constexpr char kRedrawFormat[] = "\r{}\x1b[K";

// The two vectors run in parallel: index i in both is pipe i of the later sample.
struct Rates {
  double frames;
  double rectangles;
  std::vector<PipeRate> bytes;
  std::vector<double> transfers;
};

// Divides the growth of the running counters by the time that really passed: frames going from 100
// to 160 in 1.5 seconds give 40 per second. The time must be above zero.
Rates RatesBetween(const MachineActivity& before, const MachineActivity& after, double seconds) {
  Rates rates{static_cast<double>(after.frames - before.frames) / seconds,
              static_cast<double>(after.rectangles - before.rectangles) / seconds, {}, {}};
  for (std::size_t i = 0; i < after.pipes.size(); ++i) {
    // Pipes are matched by position. One that the earlier sample lacks is counted from zero, so
    // its whole total falls into this interval.
    const PipeActivity earlier = i < before.pipes.size() ? before.pipes[i] : PipeActivity{};
    rates.bytes.push_back({after.pipes[i].endpoint, static_cast<double>(after.pipes[i].bytes - earlier.bytes) / seconds});
    rates.transfers.push_back(static_cast<double>(after.pipes[i].transfers - earlier.transfers) / seconds);
  }
  return rates;
}

// A mode number that the catalogue does not know also reads as "no mode" here, while WatchJson
// still gives the number.
std::string WatchLine(const MachineActivity& now, const Rates& rates) {
  const auto mode = now.modeNumber == MachineActivity::kNoMode ? std::nullopt : FindCatalogueMode(now.modeNumber);
  std::string line = mode ? fmt::format("mode {}x{} {}-bit {} Hz", mode->width, mode->height, mode->bitsPerPixel,
                                        mode->refreshHz)
                          : std::string("no mode");
  line += fmt::format(" | adapter {} | worker {} | {:.0f} frames/s | {:.0f} rectangles/s |", AdapterStateName(now.adapter),
                      WorkerStateText(now.worker), rates.frames, rates.rectangles);
  for (const PipeRate& rate : rates.bytes) line += fmt::format(" {:#04x} {}", rate.endpoint, FormatRate(rate.bytesPerSecond));
  // This is the running total, not a rate, and it appears only once there is an error to tell.
  if (now.protocolErrors > 0) line += fmt::format(" | {} protocol errors", now.protocolErrors);
  return line;
}

// The rates must have been computed with this same sample as the later one, because the loop
// indexes now.pipes by the position in rates.
nlohmann::json WatchJson(std::uint64_t second, const MachineActivity& now, const Rates& rates) {
  nlohmann::json pipes = nlohmann::json::array();
  for (std::size_t i = 0; i < rates.bytes.size(); ++i) {
    pipes.push_back({{"endpoint", rates.bytes[i].endpoint},
                     {"bytes_per_second", rates.bytes[i].bytesPerSecond},
                     {"transfers_per_second", rates.transfers[i]},
                     {"bytes", now.pipes[i].bytes}});
  }
  const char* worker = now.worker == WorkerState::Primary     ? "primary"
                       : now.worker == WorkerState::Secondary ? "secondary"
                                                              : "stopped";
  return {{"second", second},
          {"mode", now.modeNumber == MachineActivity::kNoMode ? nlohmann::json() : nlohmann::json(now.modeNumber)},
          {"adapter", AdapterStateName(now.adapter)},
          {"worker", worker},
          {"frames_per_second", rates.frames},
          {"rectangles_per_second", rates.rectangles},
          {"rectangles", now.rectangles},
          {"protocol_errors", now.protocolErrors},
          {"pipes", pipes}};
}

Action ParseWatch(Arguments& arguments) {
  const std::optional<std::string> secondsWord = arguments.TakeOption("--seconds");
  arguments.Expect(0, 0);
  // The accepted range starts at 1, which leaves 0 free to mean "until interrupted".
  const std::uint64_t seconds = secondsWord ? ParseNumber(*secondsWord, 1, kMaxSeconds) : 0;
  return [seconds](Session& session) {
    const bool json = session.json;
    // JSON wins over the terminal, so its records are never overwritten in place.
    const bool redraw = !json && ::isatty(STDOUT_FILENO) == 1;
    // The first sample is taken before the loop and prints nothing; the first line comes one
    // period later, when there is a difference to show.
    MachineActivity before = session.channel.Activity();
    auto sampled = Clock::now();
    for (std::uint64_t second = 1; seconds == 0 || second <= seconds; ++second) {
      // The wait counts from the last sample, not from a fixed grid. If a sample is stamped at 1.1
      // seconds, the next wait ends at 2.1, so the second number counts samples and can lag behind
      // the clock.
      std::this_thread::sleep_until(sampled + kPeriod);
      const MachineActivity now = session.channel.Activity();
      const auto at = Clock::now();
      const Rates rates = RatesBetween(before, now, std::chrono::duration<double>(at - sampled).count());
      if (json) {
        PrintJson(WatchJson(second, now, rates));
      } else if (redraw) {
        fmt::print(kRedrawFormat, WatchLine(now, rates));
      } else {
        fmt::print("{}\n", WatchLine(now, rates));
      }
      // A redrawn line has no newline, and output to a file or pipe is block-buffered, so without
      // the flush lines could show up late.
      std::fflush(stdout);
      before = now;
      sampled = at;
    }
    // Moves off the redrawn line, so that whatever prints next does not start at its end.
    if (redraw) fmt::print("\n");
  };
}

constexpr CommandEntry kCommands[] = {
    {"watch", "watch [--seconds N] [--json]",
     "what the adapter does, once a second: frames, rectangles and bytes per pipe per second, the worker", ParseWatch,
     "--connect watch --seconds 5"},
};

}  // namespace

std::span<const CommandEntry> WatchCommands() { return kCommands; }

}  // namespace tools
