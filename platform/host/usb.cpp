// The USB stack's two configuration helpers. Descriptors come from the
// device, so every read stays inside min(length, wTotalLength) and the walk
// stops at a descriptor whose bLength is zero or runs past that end.
#include <cstring>
#include <vector>

#include "platform/host/host.h"
#include "platform/pool.h"
#include "platform/usb.h"

namespace plat {
namespace {

// Offsets inside the descriptors.
constexpr std::uint32_t kDescriptorLengthOffset = 0;
constexpr std::uint32_t kDescriptorTypeOffset = 1;
constexpr std::uint32_t kConfigurationTotalLengthOffset = 2;
constexpr std::uint32_t kInterfaceNumberOffset = 2;
constexpr std::uint32_t kInterfaceAlternateSettingOffset = 3;
constexpr std::uint32_t kInterfaceClassOffset = 5;
constexpr std::uint32_t kInterfaceSubClassOffset = 6;
constexpr std::uint32_t kInterfaceProtocolOffset = 7;
// The length byte and the type byte; both must lie inside the range before either is read.
constexpr std::uint32_t kDescriptorHeaderLength = 2;

constexpr std::uint32_t kDefaultMaximumTransferSize = 0x10000;
constexpr std::uint32_t kUrbPoolTag = PoolTag("USBD");
constexpr std::size_t kMaximumUrbLength = 0xFFFF;  // Hdr.Length is 16 bits

// The bytes of the configuration that may be read: [begin, end).
struct DescriptorRange {
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

// Takes the smaller of the caller's length and the device's wTotalLength, so neither alone can
// extend the walk. With length 64 and total-length bytes 0x20 0x00 the range ends 32 bytes in;
// with length 3 the field itself is out of reach, so the caller's length stands. A null
// configuration gives an empty range, in which ValidDescriptor finds nothing.
DescriptorRange RangeOf(const std::uint8_t* configuration, std::uint32_t length) {
  if (configuration == nullptr) return {nullptr, nullptr};
  std::uint32_t limit = length;
  if (length >= kConfigurationTotalLengthOffset + 2) {
    // The field is little-endian and may sit at an odd address, so it is put together from bytes:
    // 0x2C 0x01 gives 300.
    const std::uint32_t totalLength = static_cast<std::uint32_t>(configuration[kConfigurationTotalLengthOffset]) |
                                      static_cast<std::uint32_t>(configuration[kConfigurationTotalLengthOffset + 1]) << 8;
    if (totalLength < limit) limit = totalLength;
  }
  return {configuration, configuration + limit};
}

// The descriptor at p, or null when it is malformed or leaves the range.
const std::uint8_t* ValidDescriptor(const DescriptorRange& range, const std::uint8_t* p) {
  if (p < range.begin || p >= range.end) return nullptr;
  if (static_cast<std::size_t>(range.end - p) < kDescriptorHeaderLength) return nullptr;
  const std::uint8_t length = p[kDescriptorLengthOffset];
  // A zero length would keep the walks below on the same descriptor forever, since they advance by
  // this byte. The upper bound lets callers read up to bLength bytes without further checks.
  if (length == 0 || length > static_cast<std::size_t>(range.end - p)) return nullptr;
  return p;
}

// The length test matters as much as the type: it is what makes the class, subclass and protocol
// bytes readable for the callers.
bool IsInterface(const std::uint8_t* descriptor) {
  return descriptor[kDescriptorTypeOffset] == kUsbInterfaceDescriptorType &&
         descriptor[kDescriptorLengthOffset] >= kUsbInterfaceDescriptorLength;
}

// -1 is the wildcard. The byte is widened before the comparison, so a field of 0xFF counts as 255
// and is not taken for -1.
bool Matches(std::int32_t wanted, std::uint8_t actual) { return wanted == -1 || wanted == actual; }

// Endpoint descriptors after an interface descriptor, up to the next
// interface descriptor or the end of the well-formed descriptors.
std::uint32_t CountEndpoints(const DescriptorRange& range, const std::uint8_t* interfaceDescriptor) {
  std::uint32_t endpoints = 0;
  const std::uint8_t* p = interfaceDescriptor + interfaceDescriptor[kDescriptorLengthOffset];
  while ((p = ValidDescriptor(range, p)) != nullptr) {
    // Another alternate setting of the same interface also starts with an interface descriptor, so
    // its endpoints are not added to this one's.
    if (p[kDescriptorTypeOffset] == kUsbInterfaceDescriptorType) break;
    if (p[kDescriptorTypeOffset] == kUsbEndpointDescriptorType &&
        p[kDescriptorLengthOffset] >= kUsbEndpointDescriptorLength) {
      ++endpoints;
    }
    // Descriptors of other types, and endpoint descriptors that are too short, are stepped over
    // without being counted.
    p += p[kDescriptorLengthOffset];
  }
  return endpoints;
}

}  // namespace

// Returns the first interface descriptor at or after start that meets all five criteria, or null.
// The one at start is tested too, so a caller looking for a further match must pass an address
// beyond the last result. A start outside the range finds nothing.
const std::uint8_t* ParseConfigurationDescriptor(const std::uint8_t* configuration, std::uint32_t length,
                                                 const std::uint8_t* start, std::int32_t interfaceNumber,
                                                 std::int32_t alternateSetting, std::int32_t interfaceClass,
                                                 std::int32_t interfaceSubClass, std::int32_t interfaceProtocol) {
  const DescriptorRange range = RangeOf(configuration, length);
  const std::uint8_t* p = start != nullptr ? start : configuration;
  while ((p = ValidDescriptor(range, p)) != nullptr) {
    if (IsInterface(p) && Matches(interfaceNumber, p[kInterfaceNumberOffset]) &&
        Matches(alternateSetting, p[kInterfaceAlternateSettingOffset]) &&
        Matches(interfaceClass, p[kInterfaceClassOffset]) && Matches(interfaceSubClass, p[kInterfaceSubClassOffset]) &&
        Matches(interfaceProtocol, p[kInterfaceProtocolOffset])) {
      return p;
    }
    p += p[kDescriptorLengthOffset];
  }
  return nullptr;
}

// Works in two passes: the first checks every list entry and adds up the size, the second fills
// the block. All failures return before the second pass, so the caller's list is then unchanged.
// An entry with a null InterfaceDescriptor ends the list.
UrbSelectConfiguration* CreateConfigurationRequest(const std::uint8_t* configuration, std::uint32_t length,
                                                   UsbInterfaceListEntry* interfaceList) {
  if (configuration == nullptr || interfaceList == nullptr) return nullptr;
  const DescriptorRange range = RangeOf(configuration, length);

  std::vector<std::uint32_t> pipes;
  // Counts only the part before Interface, because the loop adds a full record for each entry, the
  // first included.
  std::size_t size = offsetof(UrbSelectConfiguration, Interface);
  for (UsbInterfaceListEntry* entry = interfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
    const std::uint8_t* descriptor = ValidDescriptor(range, entry->InterfaceDescriptor);
    if (descriptor == nullptr || !IsInterface(descriptor)) return nullptr;  // not inside this configuration
    pipes.push_back(CountEndpoints(range, descriptor));
    size += UsbInterfaceInformationSize(pipes.back());
    // Tested after each addition, so the casts to 16 bits further down cannot lose anything.
    if (size > kMaximumUrbLength) return nullptr;
  }

  auto* urb = static_cast<UrbSelectConfiguration*>(AllocatePool(PoolType::NonPaged, size, kUrbPoolTag));
  if (urb == nullptr) return nullptr;
  // Pool memory arrives uninitialised; fields not set below must read as zero.
  std::memset(static_cast<void*>(urb), 0, size);
  urb->Hdr.Length = static_cast<std::uint16_t>(size);
  urb->Hdr.Function = kUrbFunctionSelectConfiguration;
  // Only the pointer is stored, so the descriptor bytes must outlive the request's use of them.
  urb->ConfigurationDescriptor = configuration;

  auto* cursor = reinterpret_cast<std::uint8_t*>(&urb->Interface);
  for (std::size_t i = 0; interfaceList[i].InterfaceDescriptor != nullptr; ++i) {
    UsbInterfaceListEntry& entry = interfaceList[i];
    auto* info = reinterpret_cast<UsbInterfaceInformation*>(cursor);
    // The same pipe count as in the first pass gives the same size, so the cursor ends exactly at
    // the end of the block.
    const std::size_t infoSize = UsbInterfaceInformationSize(pipes[i]);
    info->Length = static_cast<std::uint16_t>(infoSize);
    info->InterfaceNumber = entry.InterfaceDescriptor[kInterfaceNumberOffset];
    info->AlternateSetting = entry.InterfaceDescriptor[kInterfaceAlternateSettingOffset];
    info->NumberOfPipes = pipes[i];
    auto* pipeInfo = reinterpret_cast<UsbPipeInformation*>(cursor + offsetof(UsbInterfaceInformation, Pipes));
    for (std::uint32_t pipe = 0; pipe < pipes[i]; ++pipe) pipeInfo[pipe].MaximumTransferSize = kDefaultMaximumTransferSize;
    // Points into the request block, so it is valid only until that block is freed.
    entry.Interface = info;
    cursor += infoSize;
  }
  return urb;
}

}  // namespace plat
