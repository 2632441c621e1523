/*
 * Packs a picture or a video mode into 32-bit little-endian words, plus raw pixels for the
 * picture, and unpacks them again. Decoding a whole picture goes through the header decoder and
 * the size calculation, so the limits and the length rule each live in one place. Nothing is kept
 * between calls, and malformed input yields nullopt. The two video mode functions share a word
 * order by position alone, so change them together.
 */
#include "rigs/windows/screen_wire.h"

#include <cmath>

namespace winebus {
namespace {

constexpr double kMilli = 1000.0;
constexpr std::uint32_t kHSyncNegative = 1;
constexpr std::uint32_t kVSyncNegative = 2;

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The index counts words, not bytes: word 2 starts at byte 8. Callers check the length first.
std::uint32_t Le32At(std::span<const std::uint8_t> bytes, std::size_t word) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[4 * word + i]) << (8 * i);
  return value;
}

}  // namespace

// The pixels must fill width * height * 3 bytes, or DecodeScreen rejects the result.
std::vector<std::uint8_t> EncodeScreen(const emu::Image& image) {
  std::vector<std::uint8_t> out;
  out.reserve(kScreenHeaderBytes + image.rgb.size());
  PutLe32(out, image.width);
  PutLe32(out, image.height);
  out.insert(out.end(), image.rgb.begin(), image.rgb.end());
  return out;
}

std::optional<emu::Image> DecodeScreenHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kScreenHeaderBytes) return std::nullopt;
  const std::uint32_t width = Le32At(bytes, 0), height = Le32At(bytes, 1);
  // Bounds both sides before ScreenBytes multiplies them.
  if (width > emu::kMaxScanOutSide || height > emu::kMaxScanOutSide) return std::nullopt;
  return emu::Image{width, height, {}};
}

// Widened before multiplying, to avoid 32-bit wraparound; 2 by 2 pixels give 8 + 12 = 20 bytes.
std::size_t ScreenBytes(const emu::Image& header) {
  return kScreenHeaderBytes + std::size_t{header.width} * header.height * 3;
}

std::optional<emu::Image> DecodeScreen(std::span<const std::uint8_t> bytes) {
  std::optional<emu::Image> image = DecodeScreenHeader(bytes);
  if (!image || bytes.size() != ScreenBytes(*image)) return std::nullopt;
  image->rgb.assign(bytes.begin() + kScreenHeaderBytes, bytes.end());
  return image;
}

std::vector<std::uint8_t> EncodeVideoMode(const std::optional<emu::VideoMode>& mode) {
  std::vector<std::uint8_t> out;
  out.reserve(kVideoModeBytes);
  // Without a mode, a default one fills the record, keeping its length fixed.
  const emu::VideoMode m = mode.value_or(emu::VideoMode{});
  const std::uint32_t words[kVideoModeWords] = {
      mode.has_value(),
      static_cast<std::uint32_t>(std::lround(m.pixelClockHz)),
      m.hActive, m.hTotal, m.hSync, m.hBackPorch, m.vActive, m.vTotal, m.vSync, m.vBackPorch,
      (m.hSyncNegative ? kHSyncNegative : 0) | (m.vSyncNegative ? kVSyncNegative : 0),
      static_cast<std::uint32_t>(std::lround(m.frameRateHz * kMilli)),
  };
  for (const std::uint32_t word : words) PutLe32(out, word);
  return out;
}

std::optional<emu::VideoMode> DecodeVideoMode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kVideoModeBytes || Le32At(bytes, 0) == 0) return std::nullopt;
  emu::VideoMode m{};
  m.pixelClockHz = Le32At(bytes, 1);
  m.hActive = Le32At(bytes, 2);
  m.hTotal = Le32At(bytes, 3);
  m.hSync = Le32At(bytes, 4);
  m.hBackPorch = Le32At(bytes, 5);
  m.vActive = Le32At(bytes, 6);
  m.vTotal = Le32At(bytes, 7);
  m.vSync = Le32At(bytes, 8);
  m.vBackPorch = Le32At(bytes, 9);
  m.hSyncNegative = (Le32At(bytes, 10) & kHSyncNegative) != 0;
  m.vSyncNegative = (Le32At(bytes, 10) & kVSyncNegative) != 0;
  // Undoes the encoder's scaling: 59.94 Hz travels as 59940.
  m.frameRateHz = Le32At(bytes, 11) / kMilli;
  return m;
}

}  // namespace winebus
