// The monitor's EDID given with --edid: binary, or hex text as `ctl edid`
// prints it (with or without --dump's offsets). Whole blocks only, each with
// its checksum, the first with the fixed header; anything else is refused
// unless the bytes are asked for as they are.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools {

inline constexpr std::size_t kMaxEdidBytes = std::size_t{32} * 1024;
// Hex text of the largest EDID: three characters a byte, and offsets.
inline constexpr std::size_t kMaxEdidTextBytes = 4 * kMaxEdidBytes;

// The EDID's bytes; `raw` takes them as they are (1 to kMaxEdidBytes).
// Throws FileError naming `name` and the fault.
std::vector<std::uint8_t> ParseEdidInput(std::span<const std::uint8_t> input, bool raw, const std::string& name);

}  // namespace tools
