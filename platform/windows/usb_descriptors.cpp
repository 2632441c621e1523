/*
 * Reads a configuration descriptor's total length and walks the length-prefixed records in its
 * bytes. The chain check must succeed before the interface search runs. The search steps by each
 * length byte without bounding it, so a zero length could keep it in place forever.
 */
#include "platform/windows/usb_descriptors.h"

#include <cstddef>

#include "platform/usb.h"

namespace plat::windows {

namespace {

constexpr std::size_t kLengthOffset = 0;
constexpr std::size_t kTypeOffset = 1;
constexpr std::size_t kTotalLengthOffset = 2;
constexpr std::uint8_t kSmallestDescriptor = 2;  // bLength and bDescriptorType

std::uint32_t SmallestLength(std::uint8_t type) {
  switch (type) {
    case kUsbInterfaceDescriptorType: return kUsbInterfaceDescriptorLength;
    case kUsbEndpointDescriptorType: return kUsbEndpointDescriptorLength;
    default: return kSmallestDescriptor;
  }
}

}  // namespace

std::uint32_t ConfigurationTotalLength(const std::uint8_t* configuration) {
  return static_cast<std::uint32_t>(configuration[kTotalLengthOffset]) |
         static_cast<std::uint32_t>(configuration[kTotalLengthOffset + 1]) << 8;
}

bool IsWellFormedChain(const std::uint8_t* first, const std::uint8_t* end) {
  for (const std::uint8_t* descriptor = first; descriptor != end;) {
    const auto left = static_cast<std::size_t>(end - descriptor);
    if (left < kSmallestDescriptor) return false;
    const std::uint8_t length = descriptor[kLengthOffset];
    // The minimum of 2 rules out a zero length, so the walk always advances; the upper bound keeps
    // it from stepping over end, which the loop tests only for equality.
    if (length < SmallestLength(descriptor[kTypeOffset]) || length > left) return false;
    descriptor += length;
  }
  return true;
}

bool IsInterfaceInChain(const std::uint8_t* first, const std::uint8_t* end, const std::uint8_t* candidate) {
  for (const std::uint8_t* descriptor = first; descriptor < end; descriptor += descriptor[kLengthOffset]) {
    if (descriptor == candidate) return descriptor[kTypeOffset] == kUsbInterfaceDescriptorType;
    // Addresses only rise, so a candidate already passed points into the middle of a descriptor or
    // before the chain.
    if (descriptor > candidate) return false;
  }
  return false;
}

}  // namespace plat::windows
