// Builds 128-byte EDID base blocks for the monitor tests.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "device/device_extension.h"

namespace usbdisp::test {

using EdidBytes = std::array<std::uint8_t, kEdidBlockSize>;
using NameBytes = std::array<std::uint8_t, kMonitorNameSize>;

constexpr std::array<std::uint32_t, 4> kDescriptorSlots = {54, 72, 90, 108};

// A block with the full E-EDID header and four empty (dummy, tag 0x10)
// display descriptors.
inline EdidBytes HeaderOnlyBlock() {
  EdidBytes block{};
  const std::array<std::uint8_t, 8> header = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  for (std::size_t i = 0; i < header.size(); ++i) block[i] = header[i];
  for (const std::uint32_t slot : kDescriptorSlots) block[slot + 3] = 0x10;
  return block;
}

// A display descriptor in slot 0..3 with the tag and up to 13 text bytes.
inline void PutDisplayDescriptor(EdidBytes* block, std::uint32_t slot, std::uint8_t tag, const std::string& text) {
  const std::uint32_t offset = kDescriptorSlots.at(slot);
  for (std::uint32_t i = 0; i < 18; ++i) (*block)[offset + i] = 0;
  (*block)[offset + 3] = tag;
  for (std::size_t i = 0; i < text.size() && i < 13; ++i) {
    (*block)[offset + 5 + i] = static_cast<std::uint8_t>(text[i]);
  }
}

// A detailed timing descriptor (first two bytes: a non-zero pixel clock).
inline void PutTimingDescriptor(EdidBytes* block, std::uint32_t slot, std::uint8_t byte3) {
  const std::uint32_t offset = kDescriptorSlots.at(slot);
  for (std::uint32_t i = 0; i < 18; ++i) (*block)[offset + i] = 0x11;
  (*block)[offset + 3] = byte3;
}

// The name as 16 bytes: the given bytes, the rest zero.
inline NameBytes NameOf(const std::string& bytes) {
  NameBytes name{};
  for (std::size_t i = 0; i < bytes.size() && i < name.size(); ++i) name[i] = static_cast<std::uint8_t>(bytes[i]);
  return name;
}

}  // namespace usbdisp::test
