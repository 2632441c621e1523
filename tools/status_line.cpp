/*
 * Prints a status line from the growth of the machine's byte totals since the last drawing. Tick
 * may be called at any pace, as it returns early until the period has passed. The saved totals and
 * the saved time describe the same moment and have to move together. Finish belongs after the last
 * Tick.
 */
#include "tools/status_line.h"

#include <cstdio>

#include <fmt/format.h>

namespace tools {
namespace {

constexpr std::chrono::seconds kRedrawPeriod{1};
// The bulk pipes in the order the adapter's interface lists them.
constexpr std::uint8_t kPipes[] = {0x03, 0x81, 0x02};
constexpr double kKilo = 1000.0;
// Carriage return, the line, then erase to its end: the line is redrawn in place.
constexpr char kRedrawFormat[] = "\r{}\x1b[K";

}  // namespace

std::string FormatRate(double bytesPerSecond) {
  if (bytesPerSecond < kKilo) return fmt::format("{:.0f} B/s", bytesPerSecond);
  // 250000 gives "250.0 kB/s". Megabytes are the largest unit, so 2500000000 gives "2500.0 MB/s".
  if (bytesPerSecond < kKilo * kKilo) return fmt::format("{:.1f} kB/s", bytesPerSecond / kKilo);
  return fmt::format("{:.1f} MB/s", bytesPerSecond / (kKilo * kKilo));
}

std::string FormatStatus(const std::optional<CatalogueMode>& mode, std::optional<std::uint64_t> frames,
                         const std::vector<PipeRate>& rates) {
  std::string line = mode ? fmt::format("mode {}x{} {}-bit {} Hz", mode->width, mode->height, mode->bitsPerPixel,
                                        mode->refreshHz)
                          : std::string("no mode");
  if (frames) line += fmt::format(" | frames {}", *frames);
  line += " |";
  // The width of 4 counts the 0x, so endpoint 3 prints as 0x03.
  for (const PipeRate& rate : rates) line += fmt::format(" {:#04x} {}", rate.endpoint, FormatRate(rate.bytesPerSecond));
  return line;
}

// Totals at construction are the baseline, so earlier traffic does not show up in the first rate.
StatusLine::StatusLine(EmbeddedMachine& machine, std::function<std::uint64_t()> frames)
    : machine_(machine), frames_(std::move(frames)), lastTotals_(machine.Summary().Totals()),
      lastDrawn_(std::chrono::steady_clock::now()) {}

void StatusLine::Tick() {
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::duration<double> elapsed = now - lastDrawn_;
  if (elapsed < kRedrawPeriod) return;
  const auto totals = machine_.Summary().Totals();
  std::vector<PipeRate> rates;
  for (std::uint8_t endpoint : kPipes) {
    const auto current = totals.find(endpoint);
    const auto before = lastTotals_.find(endpoint);
    // A pipe missing from the totals counts as zero bytes and still gets its place in the line.
    const std::uint64_t bytes = current == totals.end() ? 0 : current->second.bytes;
    const std::uint64_t earlier = before == lastTotals_.end() ? 0 : before->second.bytes;
    // Divides by the time really passed, at least a second here: 3000 bytes in 1.5 s are 2000 B/s,
    // shown as "2.0 kB/s".
    rates.push_back({endpoint, static_cast<double>(bytes - earlier) / elapsed.count()});
  }
  const auto number = machine_.CurrentModeNumber();
  const auto mode = number ? FindCatalogueMode(*number) : std::nullopt;
  const auto frames = frames_ ? std::optional(frames_()) : std::nullopt;
  fmt::print(kRedrawFormat, FormatStatus(mode, frames, rates));
  (void)std::fflush(stdout);
  lastTotals_ = totals;
  lastDrawn_ = now;
  drawn_ = true;
}

void StatusLine::Finish() {
  if (drawn_) fmt::print("\n");
  // A second Finish without a Tick that draws in between prints nothing.
  drawn_ = false;
}

}  // namespace tools
