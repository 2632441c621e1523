// Records shared with display clients.
#pragma once
#include <cstdint>

namespace usbdisp {

struct DisplayClient;
using ClientNotifyRoutine = void (*)(DisplayClient* client, std::uint32_t eventCode, std::uint32_t reserved);

// Allocated and owned by the display client, shared by address.
struct DisplayClient {
  ClientNotifyRoutine Notify;
  std::uint32_t Busy;
  std::uint32_t Option;
  std::uint32_t Unused16;
  std::uint32_t Rotation;
  std::uint32_t ActiveClient;
  std::uint32_t Unused28;
  std::uint64_t SharedContext;
};
static_assert(sizeof(DisplayClient) == 40);

// A changed area of the client's frame buffer; right and bottom exclusive.
struct UpdateRectangle {
  std::int32_t Left;
  std::int32_t Top;
  std::int32_t Right;
  std::int32_t Bottom;
};
static_assert(sizeof(UpdateRectangle) == 16);

constexpr std::uint32_t kOverlayRequestSize = 80;
constexpr std::uint32_t kImageRequestSize = 56;
constexpr std::uint32_t kScalingRecordWords = 7;
constexpr std::uint32_t kUpdateQueueSlots = 128;

// Codes passed to a client's Notify routine.
constexpr std::uint32_t kNotifyRemoved = 0x0A;
constexpr std::uint32_t kNotifyPoweredUp = 0x0B;
constexpr std::uint32_t kNotifyPoweringDown = 0x0D;
constexpr std::uint32_t kNotifySurpriseRemoved = 0x0E;
constexpr std::uint32_t kNotifyUnavailable = 0x10;
constexpr std::uint32_t kNotifyRestored = 0x13;

}  // namespace usbdisp
