// The USB stack's configuration helpers, called only on descriptor bytes that
// have been checked to lie inside the caller's buffer.
#include "platform/usb.h"

#include "platform/windows/kernel.h"
#include "platform/windows/no_execute.h"
#include "platform/windows/usb_descriptors.h"

namespace plat {

using windows::ConfigurationTotalLength;
using windows::IsInterfaceInChain;
using windows::IsWellFormedChain;

namespace {

PUSB_CONFIGURATION_DESCRIPTOR AsConfiguration(const std::uint8_t* bytes) {
  return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(const_cast<std::uint8_t*>(bytes));
}

const std::uint8_t* CallParser(const std::uint8_t* configuration, const std::uint8_t* start,
                               std::int32_t interfaceNumber, std::int32_t alternateSetting, std::int32_t interfaceClass,
                               std::int32_t interfaceSubClass, std::int32_t interfaceProtocol) {
  return reinterpret_cast<const std::uint8_t*>(USBD_ParseConfigurationDescriptorEx(
      AsConfiguration(configuration), const_cast<std::uint8_t*>(start), interfaceNumber, alternateSetting,
      interfaceClass, interfaceSubClass, interfaceProtocol));
}

}  // namespace

// The stack's parser walks to wTotalLength. When the caller holds fewer
// bytes than that, it is given a copy of the bytes held whose wTotalLength
// says so, and the answer is translated back into the caller's buffer.
const std::uint8_t* ParseConfigurationDescriptor(const std::uint8_t* configuration, std::uint32_t length,
                                                 const std::uint8_t* start, std::int32_t interfaceNumber,
                                                 std::int32_t alternateSetting, std::int32_t interfaceClass,
                                                 std::int32_t interfaceSubClass, std::int32_t interfaceProtocol) {
  if (configuration == nullptr || length < kUsbConfigurationDescriptorLength) return nullptr;
  const std::uint32_t totalLength = ConfigurationTotalLength(configuration);
  const std::uint32_t limit = totalLength < length ? totalLength : length;
  if (limit < kUsbConfigurationDescriptorLength) return nullptr;
  const std::uint8_t* end = configuration + limit;
  if (start == nullptr) start = configuration;
  if (start < configuration || start >= end || !IsWellFormedChain(start, end)) return nullptr;

  if (limit == totalLength) {
    return CallParser(configuration, start, interfaceNumber, alternateSetting, interfaceClass, interfaceSubClass,
                      interfaceProtocol);
  }
  auto* copy = static_cast<std::uint8_t*>(ExAllocatePoolWithTag(windows::NonPagedPoolKind(), limit, windows::kPlatformPoolTag));
  if (copy == nullptr) return nullptr;
  __builtin_memcpy(copy, configuration, limit);
  AsConfiguration(copy)->wTotalLength = static_cast<USHORT>(limit);
  const std::uint8_t* found = CallParser(copy, copy + (start - configuration), interfaceNumber, alternateSetting,
                                         interfaceClass, interfaceSubClass, interfaceProtocol);
  const std::uint8_t* result = found == nullptr ? nullptr : configuration + (found - copy);
  ExFreePool(copy);
  return result;
}

// The stack reads the whole configuration, wTotalLength bytes, again when
// the request is submitted, so the caller must hold all of it; each listed
// interface must be one of its interface descriptors.
UrbSelectConfiguration* CreateConfigurationRequest(const std::uint8_t* configuration, std::uint32_t length,
                                                   UsbInterfaceListEntry* interfaceList) {
  if (configuration == nullptr || interfaceList == nullptr || length < kUsbConfigurationDescriptorLength) {
    return nullptr;
  }
  const std::uint32_t totalLength = ConfigurationTotalLength(configuration);
  if (totalLength < kUsbConfigurationDescriptorLength || totalLength > length) return nullptr;
  const std::uint8_t* end = configuration + totalLength;
  if (!IsWellFormedChain(configuration, end)) return nullptr;
  for (const UsbInterfaceListEntry* entry = interfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
    if (!IsInterfaceInChain(configuration, end, entry->InterfaceDescriptor)) return nullptr;
  }
  return reinterpret_cast<UrbSelectConfiguration*>(USBD_CreateConfigurationRequestEx(
      AsConfiguration(configuration), reinterpret_cast<PUSBD_INTERFACE_LIST_ENTRY>(interfaceList)));
}

}  // namespace plat
