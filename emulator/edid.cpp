#include "emulator/edid.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "emulator/protocol.h"

namespace emu {
namespace {

constexpr size_t kChecksumOffset = kEdidBlockLength - 1;

// Laid out as the base block's sections; the checksum byte is filled in.
constexpr std::array<std::uint8_t, kEdidBlockLength> kBuiltInEdid = {
    // Header
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
    // Manufacturer "EMU", product 0x0D15, serial 1, week 1 of 2024
    0x15, 0xB5, 0x15, 0x0D, 0x01, 0x00, 0x00, 0x00, 0x01, 0x22,
    // EDID 1.3
    0x01, 0x03,
    // Analog input with separate syncs, 30 x 23 cm, gamma 2.2,
    // DPMS standby/suspend/off, RGB colour, sRGB, preferred timing first
    0x08, 0x1E, 0x17, 0x78, 0xEE,
    // Chromaticity (sRGB primaries, D65 white)
    0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54,
    // Established timings: 640x480@60, 640x480@75, 800x600@60, 800x600@75,
    // 1024x768@60, 1024x768@75
    0x25, 0x4A, 0x00,
    // Standard timings: none
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    // Detailed timing 1024x768@60: 65 MHz; 1024 + 320 blank (front 24, sync
    // 136, back 160); 768 + 38 blank (front 3, sync 6, back 29); 304 x 228
    // mm; separate syncs, both negative
    0x64, 0x19, 0x00, 0x40, 0x41, 0x00, 0x26, 0x30, 0x18, 0x88, 0x36, 0x00,
    0x30, 0xE4, 0x10, 0x00, 0x00, 0x18,
    // Range limits: 56-76 Hz, 30-62 kHz, 80 MHz, no secondary timing formula
    0x00, 0x00, 0x00, 0xFD, 0x00, 0x38, 0x4C, 0x1E, 0x3E, 0x08, 0x00, 0x0A,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    // Monitor name "Emulated LCD"
    0x00, 0x00, 0x00, 0xFC, 0x00, 'E', 'm', 'u', 'l', 'a', 't', 'e', 'd',
    ' ', 'L', 'C', 'D', 0x0A,
    // Serial number "EMU0000001"
    0x00, 0x00, 0x00, 0xFF, 0x00, 'E', 'M', 'U', '0', '0', '0', '0', '0',
    '0', '1', 0x0A, 0x20, 0x20,
    // No extensions; checksum
    0x00, 0x00,
};

}  // namespace

void FixEdidChecksum(std::uint8_t* block) {
  unsigned sum = 0;
  for (size_t i = 0; i < kChecksumOffset; ++i) sum += block[i];
  block[kChecksumOffset] = static_cast<std::uint8_t>((256 - (sum & 0xFF)) & 0xFF);
}

bool EdidChecksumOk(const std::uint8_t* block) {
  unsigned sum = 0;
  for (size_t i = 0; i < kEdidBlockLength; ++i) sum += block[i];
  return (sum & 0xFF) == 0;
}

std::array<std::uint8_t, kEdidBlockLength> BuiltInEdid() {
  auto block = kBuiltInEdid;
  FixEdidChecksum(block.data());
  return block;
}

std::vector<std::uint8_t> BuildEdidReply(const AdapterOptions& options) {
  if (!options.monitorPresent) return std::vector<std::uint8_t>(protocol::kEdidReplyLength, kNoMonitorByte);
  std::vector<std::uint8_t> reply(protocol::kEdidReplyLength, 0);
  if (options.edid.empty()) {
    const auto block = BuiltInEdid();
    std::copy(block.begin(), block.end(), reply.begin());
  } else {
    const size_t n = std::min(options.edid.size(), reply.size());
    std::copy_n(options.edid.begin(), n, reply.begin());
  }
  return reply;
}

std::optional<std::vector<std::uint8_t>> LoadEdidFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace emu
