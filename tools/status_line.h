// The one-line status a running machine keeps on its terminal: the mode,
// the frames the live view scanned out, and the bytes per second on each
// bulk pipe over the last second.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tools/embedded_machine.h"
#include "tools/mode_lookup.h"

namespace tools {

struct PipeRate {
  std::uint8_t endpoint;
  double bytesPerSecond;
};

// "1.5 MB/s", "512 B/s": decimal units, one decimal above bytes.
std::string FormatRate(double bytesPerSecond);
// "mode 1024x768 32-bit 60 Hz | frames 42 | 0x03 12 B/s  0x81 0 B/s  0x02 1.5 MB/s";
// frames are left out without a live view.
std::string FormatStatus(const std::optional<CatalogueMode>& mode, std::optional<std::uint64_t> frames,
                         const std::vector<PipeRate>& rates);

class StatusLine {
 public:
  // `frames` may be empty (no live view).
  StatusLine(EmbeddedMachine& machine, std::function<std::uint64_t()> frames);
  // Redraws the line in place at most once a second.
  void Tick();
  // Ends the line so that later output starts on a fresh one.
  void Finish();

 private:
  EmbeddedMachine& machine_;
  std::function<std::uint64_t()> frames_;
  std::map<std::uint8_t, EndpointTotals> lastTotals_;
  std::chrono::steady_clock::time_point lastDrawn_;
  bool drawn_ = false;
};

}  // namespace tools
