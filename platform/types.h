// Plain records that cross the boundary to the system. Their layouts are the
// kernel's, so the Windows backend passes them through unchanged; it checks
// each one at compile time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace plat {

// Counted UTF-16 text; lengths are in bytes.
struct UnicodeString {
  std::uint16_t Length;
  std::uint16_t MaximumLength;
  char16_t* Buffer;
};
static_assert(sizeof(UnicodeString) == 16);

void InitUnicodeString(UnicodeString* destination, const char16_t* source);
// Frees the buffer of a string that the system allocated (interface names).
void FreeUnicodeString(UnicodeString* text);

struct Guid {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
static_assert(sizeof(Guid) == 16);

constexpr bool operator==(const Guid& a, const Guid& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

struct IoStatusBlock {
  union {
    NtStatus Status;
    void* Pointer;
  };
  std::uintptr_t Information;
};
static_assert(sizeof(IoStatusBlock) == 16);

enum class PowerType : std::uint32_t { System = 0, Device = 1 };

// Device power states D0..D3 are 1..4; 0 is unspecified.
enum DevicePowerState : std::uint32_t {
  kPowerDeviceUnspecified = 0,
  kPowerDeviceD0 = 1,
  kPowerDeviceD1 = 2,
  kPowerDeviceD2 = 3,
  kPowerDeviceD3 = 4,
};
// System power states S0 (working) .. S5 (shutdown) are 1..6.
enum SystemPowerState : std::uint32_t {
  kPowerSystemUnspecified = 0,
  kPowerSystemWorking = 1,
  kPowerSystemSleeping1 = 2,
  kPowerSystemSleeping2 = 3,
  kPowerSystemSleeping3 = 4,
  kPowerSystemHibernate = 5,
  kPowerSystemShutdown = 6,
};
constexpr std::uint32_t kPowerSystemStateCount = 7;

// The bus driver's answer to a capability query: 64 bytes.
struct DeviceCapabilities {
  std::uint16_t Size;
  std::uint16_t Version;
  std::uint32_t Flags;  // bit fields; see kCapability* below
  std::uint32_t Address;
  std::uint32_t UINumber;
  std::uint32_t DeviceState[kPowerSystemStateCount];  // per system state
  std::uint32_t SystemWake;
  std::uint32_t DeviceWake;
  std::uint32_t D1Latency;
  std::uint32_t D2Latency;
  std::uint32_t D3Latency;
};
static_assert(sizeof(DeviceCapabilities) == 64);
// A capability query goes out with this version, Address and UINumber set to
// "unknown", and the request's status STATUS_NOT_SUPPORTED.
constexpr std::uint16_t kDeviceCapabilitiesVersion = 1;
constexpr std::uint32_t kCapabilityUnknown = 0xFFFFFFFF;

constexpr std::uint32_t kCapabilityDeviceD1 = 1u << 0;
constexpr std::uint32_t kCapabilityDeviceD2 = 1u << 1;
constexpr std::uint32_t kCapabilityLockSupported = 1u << 2;
constexpr std::uint32_t kCapabilityEjectSupported = 1u << 3;
constexpr std::uint32_t kCapabilityRemovable = 1u << 4;
constexpr std::uint32_t kCapabilityDockDevice = 1u << 5;
constexpr std::uint32_t kCapabilityUniqueId = 1u << 6;
constexpr std::uint32_t kCapabilitySilentInstall = 1u << 7;
constexpr std::uint32_t kCapabilityRawDeviceOk = 1u << 8;
constexpr std::uint32_t kCapabilitySurpriseRemovalOk = 1u << 9;

}  // namespace plat
