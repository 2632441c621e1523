/*
 * Turns the raw bytes of a USB configuration descriptor into nested records, giving the caller a
 * whole description or nothing. One forward walk hands each endpoint to the interface record that
 * came before it. The comparison accepts a descriptor only when it equals the device's own, and
 * then runs the device's copy through the same walk. The lookup searches a parsed description and
 * returns a pointer into it.
 */
#include "emulator/usb_configuration.h"

#include <algorithm>
#include <cstring>

#include "emulator/byte_order.h"

namespace emu {
namespace {

constexpr std::size_t kTotalLengthOffset = 2;
constexpr std::size_t kAttributesOffset = 7;
constexpr std::size_t kMaxPowerOffset = 8;

std::uint16_t TotalLength(const std::uint8_t* configuration) {
  return ReadLe16(configuration + kTotalLengthOffset);
}

}  // namespace

std::optional<ConfigurationDescription> ParseConfigurationDescriptor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kUsbConfigurationDescriptorLength) return std::nullopt;
  if (bytes[0] < kUsbConfigurationDescriptorLength || bytes[1] != kUsbConfigurationDescriptorType) {
    return std::nullopt;
  }
  const std::size_t total = TotalLength(bytes.data());
  // Bytes beyond the stated total are allowed and ignored: a 64-byte buffer whose total says 32 is
  // parsed as 32 bytes.
  if (total < kUsbConfigurationDescriptorLength || total > bytes.size()) return std::nullopt;

  ConfigurationDescription configuration;
  configuration.value = bytes[kUsbConfigurationValueOffset];
  configuration.attributes = bytes[kAttributesOffset];
  configuration.maxPower = bytes[kMaxPowerOffset];

  InterfaceDescription* current = nullptr;
  std::size_t endpointsDeclared = 0;
  // Starts at the length the header states rather than at 9, so a longer header is stepped over
  // whole.
  for (std::size_t offset = bytes[0]; offset < total;) {
    if (total - offset < 2) return std::nullopt;
    const std::uint8_t length = bytes[offset];
    const std::uint8_t type = bytes[offset + 1];
    // A length of 0 would leave the offset where it is and loop forever, and 1 would not cover the
    // type byte just read. The subtraction cannot wrap, because the loop runs only while offset is
    // below total.
    if (length < 2 || length > total - offset) return std::nullopt;
    const std::uint8_t* record = bytes.data() + offset;
    if (type == kUsbInterfaceDescriptorType) {
      if (length < kUsbInterfaceDescriptorLength) return std::nullopt;
      // A new interface closes the one before it, whose endpoint count must match before
      // endpointsDeclared is overwritten.
      if (current != nullptr && current->endpoints.size() != endpointsDeclared) return std::nullopt;
      InterfaceDescription interface;
      interface.number = record[2];
      interface.alternateSetting = record[3];
      endpointsDeclared = record[4];
      interface.interfaceClass = record[5];
      interface.interfaceSubClass = record[6];
      interface.interfaceProtocol = record[7];
      configuration.interfaces.push_back(interface);
      // Taken again after each push_back, which may move the stored interfaces. Later endpoints
      // must go into the stored copy, not the local one.
      current = &configuration.interfaces.back();
    } else if (type == kUsbEndpointDescriptorType) {
      if (length < kUsbEndpointDescriptorLength || current == nullptr) return std::nullopt;
      // Refuses a surplus endpoint at once: with 2 declared, the third fails here.
      if (current->endpoints.size() >= endpointsDeclared) return std::nullopt;
      EndpointDescription endpoint;
      endpoint.address = record[2];
      endpoint.attributes = record[3];
      endpoint.maxPacketSize = ReadLe16(record + 4);
      endpoint.interval = record[6];
      current->endpoints.push_back(endpoint);
    }
    // Other descriptor types (class-specific, string) are skipped by length.
    offset += length;
  }
  // The last interface has no successor to close it, so its count is checked here. With no
  // interface at all, the result has an empty list.
  if (current != nullptr && current->endpoints.size() != endpointsDeclared) return std::nullopt;
  return configuration;
}

std::optional<ConfigurationDescription> SameConfiguration(std::span<const std::uint8_t> own,
                                                           const std::uint8_t* given) {
  // The header first, so that no byte past a shorter `given` is compared.
  if (own.size() < kUsbConfigurationDescriptorLength ||
      std::memcmp(given, own.data(), kUsbConfigurationDescriptorLength) != 0 || TotalLength(given) != own.size() ||
      std::memcmp(given, own.data(), own.size()) != 0) {
    return std::nullopt;
  }
  // Equality does not prove the bytes well formed, so the result can still be null here.
  return ParseConfigurationDescriptor(own);
}

// The pointer stays good only while the description lives and its interface list is unchanged. The
// parser does not reject duplicates, and the first match wins.
const InterfaceDescription* FindInterface(const ConfigurationDescription& configuration, std::uint8_t number,
                                          std::uint8_t alternateSetting) {
  const auto found = std::find_if(configuration.interfaces.begin(), configuration.interfaces.end(),
                                  [&](const InterfaceDescription& interface) {
                                    return interface.number == number &&
                                           interface.alternateSetting == alternateSetting;
                                  });
  return found == configuration.interfaces.end() ? nullptr : &*found;
}

}  // namespace emu
