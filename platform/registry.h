// Registry values under the driver's service key.
#pragma once
#include <cstdint>

#include "platform/status.h"
#include "platform/types.h"
#include "platform/thread.h"

namespace plat {

constexpr std::uint32_t kKeyQueryValue = 0x0001;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegString = 1;

// The full record of a value: a header, the name, and the data at DataOffset.
struct KeyValueFullInformation {
  std::uint32_t TitleIndex;
  std::uint32_t Type;
  std::uint32_t DataOffset;
  std::uint32_t DataLength;
  std::uint32_t NameLength;
  char16_t Name[1];
};
static_assert(sizeof(KeyValueFullInformation) == 24);

// Opens a key by full path, compared case-insensitively.
[[nodiscard]] NtStatus OpenKey(Handle* key, const UnicodeString* path, std::uint32_t access);
// Fills the full record; kStatusBufferTooSmall when it does not fit,
// kStatusObjectNameNotFound when there is no such value.
[[nodiscard]] NtStatus QueryValueFull(Handle key, const UnicodeString* valueName, void* buffer, std::uint32_t length,
                        std::uint32_t* resultLength);

}  // namespace plat
