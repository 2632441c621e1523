// NT status codes with their true numeric values, and the test for success.
#pragma once
#include <cstdint>

namespace plat {

using NtStatus = std::int32_t;

constexpr NtStatus kStatusSuccess = 0x00000000;
constexpr NtStatus kStatusTimeout = 0x00000102;  // 258: a wait ran out
// Not negative, so NtSuccess accepts it; code that needs a finished request must test for it
// separately, as WaitIfPending does.
constexpr NtStatus kStatusPending = 0x00000103;
// The literal does not fit a signed 32-bit integer, hence the cast. With the top bit set the value
// turns negative, here -1073741823, which is what NtSuccess relies on.
constexpr NtStatus kStatusUnsuccessful = static_cast<NtStatus>(0xC0000001);
constexpr NtStatus kStatusNotImplemented = static_cast<NtStatus>(0xC0000002);
constexpr NtStatus kStatusInvalidHandle = static_cast<NtStatus>(0xC0000008);
constexpr NtStatus kStatusInvalidParameter = static_cast<NtStatus>(0xC000000D);
constexpr NtStatus kStatusNoSuchDevice = static_cast<NtStatus>(0xC000000E);
constexpr NtStatus kStatusInvalidDeviceRequest = static_cast<NtStatus>(0xC0000010);
// Returned by a completion routine to halt completion and keep the request with its sender;
// SignalEventAndKeep uses it this way.
constexpr NtStatus kStatusMoreProcessingRequired = static_cast<NtStatus>(0xC0000016);
constexpr NtStatus kStatusAccessDenied = static_cast<NtStatus>(0xC0000022);
constexpr NtStatus kStatusBufferTooSmall = static_cast<NtStatus>(0xC0000023);
constexpr NtStatus kStatusObjectNameNotFound = static_cast<NtStatus>(0xC0000034);
constexpr NtStatus kStatusDeletePending = static_cast<NtStatus>(0xC0000056);
constexpr NtStatus kStatusInsufficientResources = static_cast<NtStatus>(0xC000009A);
constexpr NtStatus kStatusDeviceNotConnected = static_cast<NtStatus>(0xC000009D);
constexpr NtStatus kStatusDevicePowerFailure = static_cast<NtStatus>(0xC000009E);
constexpr NtStatus kStatusNotSupported = static_cast<NtStatus>(0xC00000BB);
constexpr NtStatus kStatusCancelled = static_cast<NtStatus>(0xC0000120);
constexpr NtStatus kStatusInvalidDeviceState = static_cast<NtStatus>(0xC0000184);
constexpr NtStatus kStatusDeviceConfigurationError = static_cast<NtStatus>(0xC0000182);
constexpr NtStatus kStatusAddressAlreadyAssociated = static_cast<NtStatus>(0xC0000238);

// Tests only the sign, so it means "not a warning or error" rather than "equal to kStatusSuccess".
// kStatusTimeout (258) passes too, so a timed wait must be compared with the exact code.
constexpr bool NtSuccess(NtStatus status) { return status >= 0; }

// The symbolic name of a status ("STATUS_CANCELLED"), or null when unknown.
const char* NtStatusName(NtStatus status);

}  // namespace plat
