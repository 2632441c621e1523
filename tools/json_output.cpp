/*
 * Turns catalogue modes, video timings, optional numbers and raw bytes into JSON values or hex
 * text, and prints a finished document. The builders return their values without printing, so a
 * caller can nest them in a larger document before one call to PrintJson.
 */
#include "tools/json_output.h"

#include <fmt/format.h>

namespace tools {

nlohmann::json ModeJson(const CatalogueMode& mode) {
  return {{"number", mode.number},          {"width", mode.width},
          {"height", mode.height},          {"bits_per_pixel", mode.bitsPerPixel},
          {"refresh_hz", mode.refreshHz},   {"frame_rate_hz", mode.frameRateHz}};
}

nlohmann::json TimingJson(const emu::VideoMode& mode) {
  return {{"width", mode.hActive},
          {"height", mode.vActive},
          {"pixel_clock_hz", mode.pixelClockHz},
          {"frame_rate_hz", mode.frameRateHz},
          {"h_total", mode.hTotal},
          {"v_total", mode.vTotal},
          {"h_sync", mode.hSync},
          {"v_sync", mode.vSync},
          {"h_sync_negative", mode.hSyncNegative},
          {"v_sync_negative", mode.vSyncNegative}};
}

nlohmann::json NumberOrNull(const std::optional<std::uint32_t>& value) {
  // A default-constructed json is null, which keeps a missing number distinct from 0.
  return value ? nlohmann::json(*value) : nlohmann::json();
}

std::string HexString(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) text += fmt::format("{:02x}", byte);
  return text;
}

// Bytes that are not UTF-8 (a device's name) become U+FFFD instead of an exception.
void PrintJson(const nlohmann::json& document) {
  // The indent of -1 selects the compact form without line breaks, and newlines inside strings are
  // escaped.
  fmt::print("{}\n", document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace tools
