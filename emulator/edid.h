// The monitor behind the adapter: its EDID and the 512-byte answer to the
// EDID read command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/types.h"

namespace emu {

inline constexpr size_t kEdidBlockLength = 128;
inline constexpr std::uint8_t kNoMonitorByte = 0xFF;  // nobody answers on the display data channel

// A 15-inch 1024x768 monitor: preferred timing 1024x768 at 60 Hz (65 MHz),
// range limits, name "Emulated LCD" and a serial number string.
std::array<std::uint8_t, kEdidBlockLength> BuiltInEdid();

// Sets the last byte so that the 128 bytes add up to 0 modulo 256.
void FixEdidChecksum(std::uint8_t* block);
bool EdidChecksumOk(const std::uint8_t* block);

// The answer to the EDID read: the EDID (and as many extension blocks as
// fit) then zeros; with no monitor, all bytes 0xFF. A loaded EDID shorter
// than 128 bytes is padded with zeros.
std::vector<std::uint8_t> BuildEdidReply(const AdapterOptions& options);

// Reads an EDID file; empty when it cannot be read.
std::optional<std::vector<std::uint8_t>> LoadEdidFile(const std::string& path);

}  // namespace emu
