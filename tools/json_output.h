// `--json` answers: one JSON document per command on one line, built with
// nlohmann-json. The schema is documented in the README and kept stable:
// fields are only ever added.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "emulator/types.h"
#include "tools/mode_lookup.h"

namespace tools {

// {"number", "width", "height", "bits_per_pixel", "refresh_hz", "frame_rate_hz"}
nlohmann::json ModeJson(const CatalogueMode& mode);
// {"width", "height", "pixel_clock_hz", "frame_rate_hz", "h_total", "v_total",
//  "h_sync", "v_sync", "h_sync_negative", "v_sync_negative"}
nlohmann::json TimingJson(const emu::VideoMode& mode);
// The number, or null when there is none.
nlohmann::json NumberOrNull(const std::optional<std::uint32_t>& value);
// Lower-case hex without separators.
std::string HexString(std::span<const std::uint8_t> bytes);
// The document on one line of standard output.
void PrintJson(const nlohmann::json& document);

}  // namespace tools
