#include "device/registry_settings.h"

#include <cstddef>

#include "platform/memory.h"
#include "platform/registry.h"
#include "public/byte_order.h"

namespace usbdisp {

plat::UnicodeString ServiceKeyPath = {0, 0, nullptr};

namespace {

// The value's full record is read into a fixed local buffer.
constexpr std::uint32_t kValueRecordBufferSize = 0x216;

}  // namespace

bool ReadRegistryValue(const char16_t* valueName, void* destination, std::uint32_t* capacity) {
  if (ServiceKeyPath.Buffer == nullptr) return false;
  plat::Handle key = nullptr;
  if (!plat::NtSuccess(plat::OpenKey(&key, &ServiceKeyPath, plat::kKeyQueryValue))) return false;

  plat::UnicodeString name;
  plat::InitUnicodeString(&name, valueName);
  alignas(8) std::uint8_t record[kValueRecordBufferSize];
  std::uint32_t resultLength = 0;
  const plat::NtStatus status = plat::QueryValueFull(key, &name, record, sizeof record, &resultLength);
  (void)plat::CloseHandle(key);  // nothing to do about a key that will not close
  if (!plat::NtSuccess(status)) return false;

  // The record comes from the registry: its data must lie inside the buffer.
  const auto* info = reinterpret_cast<const plat::KeyValueFullInformation*>(record);
  const std::uint32_t offset = info->DataOffset;
  const std::uint32_t length = info->DataLength;
  if (offset > sizeof record || length > sizeof record - offset) return false;
  if (length > *capacity) return false;
  plat::CopyMemory(destination, record + offset, length);
  *capacity = length;
  return true;
}

std::uint32_t ReadUpdateEncoding() {
  std::uint8_t stored[4] = {};
  std::uint32_t capacity = sizeof stored;
  if (!ReadRegistryValue(u"UpdateEncoding", stored, &capacity) || capacity != sizeof stored) {
    return kUpdateEncodingPlain;
  }
  const std::uint32_t value = static_cast<std::uint32_t>(stored[0]) | static_cast<std::uint32_t>(stored[1]) << 8 |
                              static_cast<std::uint32_t>(stored[2]) << 16 | static_cast<std::uint32_t>(stored[3]) << 24;
  return value <= kUpdateEncodingStretch ? value : kUpdateEncodingPlain;
}

std::uint32_t ReadPixelKernelsSetting() {
  std::uint8_t stored[4] = {};
  std::uint32_t capacity = sizeof stored;
  if (!ReadRegistryValue(u"PixelKernels", stored, &capacity) || capacity != sizeof stored) return 0;
  return GetLe32(stored);
}

}  // namespace usbdisp
