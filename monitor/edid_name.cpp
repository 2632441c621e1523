#include "monitor/edid_name.h"

#include <array>

namespace usbdisp {
namespace {

// E-EDID base block layout used here: the 8-byte header, four 18-byte
// descriptors, and within a display descriptor its tag and text.
constexpr std::array<std::uint8_t, 4> kHeaderStart = {0x00, 0xFF, 0xFF, 0xFF};
constexpr std::array<std::uint8_t, 4> kHeaderEnd = {0xFF, 0xFF, 0xFF, 0x00};
constexpr std::uint32_t kHeaderEndOffset = 4;
constexpr std::array<std::uint32_t, 4> kDescriptorOffsets = {54, 72, 90, 108};
constexpr std::uint32_t kDescriptorTagOffset = 3;
constexpr std::uint32_t kDescriptorTextOffset = 5;
constexpr std::uint8_t kMonitorNameTag = 0xFC;
constexpr std::uint8_t kLineFeed = 0x0A;
// Of the 13 characters the descriptor holds, 12 are kept.
constexpr std::uint32_t kStoredNameLength = 12;

bool Matches(const std::uint8_t* bytes, const std::array<std::uint8_t, 4>& expected) {
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    if (bytes[i] != expected[i]) return false;
  }
  return true;
}

// Display descriptors start with two zero bytes; detailed timings do not.
bool IsNameDescriptor(const std::uint8_t* descriptor) {
  return descriptor[0] == 0 && descriptor[1] == 0 && descriptor[kDescriptorTagOffset] == kMonitorNameTag;
}

}  // namespace

bool HasEdidHeaderStart(const std::uint8_t* block) { return Matches(block, kHeaderStart); }

void WriteDefaultMonitorName(std::uint8_t* name) {
  for (std::uint32_t i = 0; i + 1 < sizeof(kDefaultMonitorName); ++i) {
    name[i] = static_cast<std::uint8_t>(kDefaultMonitorName[i]);
  }
}

void ParseMonitorNameInto(std::uint8_t* name, const std::uint8_t* block) {
  if (!Matches(block + kHeaderEndOffset, kHeaderEnd)) {
    WriteDefaultMonitorName(name);
    return;
  }
  bool found = false;
  // A later name descriptor overwrites an earlier one.
  for (const std::uint32_t offset : kDescriptorOffsets) {
    const std::uint8_t* descriptor = block + offset;
    if (!IsNameDescriptor(descriptor)) continue;
    found = true;
    // The line feed that ends the text becomes the string's end; the padding
    // after it is copied as it stands.
    for (std::uint32_t i = 0; i < kStoredNameLength; ++i) {
      const std::uint8_t ch = descriptor[kDescriptorTextOffset + i];
      name[i] = ch == kLineFeed ? 0 : ch;
    }
  }
  if (!found) WriteDefaultMonitorName(name);
}

void ParseMonitorName(DeviceExtension* extension, const std::uint8_t* block) {
  ParseMonitorNameInto(extension->MonitorName, block);
}

void UpdateMonitorName(DeviceExtension* extension, const std::uint8_t* block) {
  for (std::uint8_t& byte : extension->MonitorName) byte = 0;
  if (HasEdidHeaderStart(block)) {
    ParseMonitorName(extension, block);
  } else {
    WriteDefaultMonitorName(extension->MonitorName);
  }
}

}  // namespace usbdisp
