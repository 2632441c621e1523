/*
 * Reads size and refresh rate from the first 18-byte descriptor at offset 54 of an EDID block.
 * Sizes are split between a low byte and a nibble, and the rate is the pixel clock divided by all
 * pixels of a frame, blanking included.
 */
#include "tools/edid_timing.h"

namespace tools {
namespace {

// Offsets of the first detailed timing descriptor and of its fields.
constexpr std::size_t kFirstDescriptor = 54;
constexpr std::size_t kDescriptorLength = 18;
constexpr std::size_t kPixelClock = 0;  // 16 bits, 10 kHz units; 0 marks a display descriptor
constexpr std::size_t kHActiveLow = 2;
constexpr std::size_t kHBlankLow = 3;
constexpr std::size_t kHHighNibbles = 4;
constexpr std::size_t kVActiveLow = 5;
constexpr std::size_t kVBlankLow = 6;
constexpr std::size_t kVHighNibbles = 7;
constexpr double kPixelClockUnitHz = 10000.0;

// The nibble supplies bits 8 to 11: low 0x80 with nibble 7 gives 0x780, or 1920.
std::uint32_t Combine(std::uint8_t low, std::uint8_t nibble) { return low | std::uint32_t{nibble} << 8; }

}  // namespace

std::optional<PreferredTiming> FindPreferredTiming(std::span<const std::uint8_t> edid) {
  // The whole descriptor must be there, so at least 72 bytes are needed.
  if (edid.size() < kFirstDescriptor + kDescriptorLength) return std::nullopt;
  const std::uint8_t* d = edid.data() + kFirstDescriptor;
  const std::uint32_t clock = d[kPixelClock] | std::uint32_t{d[kPixelClock + 1]} << 8;
  if (clock == 0) return std::nullopt;
  // One byte serves two fields: its upper nibble belongs to the active size, its lower one to the
  // blanking.
  const std::uint32_t hActive = Combine(d[kHActiveLow], d[kHHighNibbles] >> 4);
  const std::uint32_t hBlank = Combine(d[kHBlankLow], d[kHHighNibbles] & 0x0F);
  const std::uint32_t vActive = Combine(d[kVActiveLow], d[kVHighNibbles] >> 4);
  const std::uint32_t vBlank = Combine(d[kVBlankLow], d[kVHighNibbles] & 0x0F);
  const double total = double(hActive + hBlank) * double(vActive + vBlank);
  // Keeps the division below from a zero divisor. For example, 148.5 MHz over 2200 x 1125 pixels
  // gives 60 Hz.
  if (total == 0) return std::nullopt;
  return PreferredTiming{hActive, vActive, clock * kPixelClockUnitHz / total};
}

}  // namespace tools
