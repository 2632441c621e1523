// Records shared with display clients, and the table of entries they call.
#pragma once
#include <cstdint>

namespace plat {
struct DeviceObject;
}  // namespace plat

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
  friend constexpr bool operator==(const UpdateRectangle&, const UpdateRectangle&) = default;
};
static_assert(sizeof(UpdateRectangle) == 16);

constexpr std::uint32_t kOverlayRequestSize = 80;
constexpr std::uint32_t kImageRequestSize = 56;
constexpr std::uint32_t kScalingRecordWords = 7;
constexpr std::uint32_t kUpdateQueueSlots = 128;

// A desktop smaller than the mode, centred on it while the second client is
// active. Words 4 and 5 are kept and returned, never used.
struct ScalingRecord {
  std::uint32_t DesktopWidth;
  std::uint32_t DesktopHeight;
  std::uint32_t DisplayWidth;
  std::uint32_t DisplayHeight;
  std::uint32_t Kept4;
  std::uint32_t Kept5;
  std::uint32_t ScalingEnabled;
};
static_assert(sizeof(ScalingRecord) == kScalingRecordWords * sizeof(std::uint32_t));

struct DeviceInfo {
  std::uint32_t MemoryType;
  std::uint32_t MemoryConfig;
  std::uint32_t FrameMemorySize;
  std::uint32_t ChipGeneration;
  std::uint32_t Reserved[3];
};
static_assert(sizeof(DeviceInfo) == 28);

// Codes passed to a client's Notify routine.
constexpr std::uint32_t kNotifyRemoved = 0x0A;
constexpr std::uint32_t kNotifyPoweredUp = 0x0B;
constexpr std::uint32_t kNotifyPoweringDown = 0x0D;
constexpr std::uint32_t kNotifySurpriseRemoved = 0x0E;
constexpr std::uint32_t kNotifyUnavailable = 0x10;
constexpr std::uint32_t kNotifyRestored = 0x13;

// The entries a display client calls directly, slots 1 to 20 in order. The
// first argument of each is the adapter's device object. Slot 15 returns a
// boolean in both tables (the primary's is always false); slots 19 and 20
// are null.
using ClientDevice = plat::DeviceObject;
struct ClientFunctionTable {
  void (*SetMode)(ClientDevice* device, std::uint32_t modeNumber);
  void (*LoadColorTable)(ClientDevice* device, const std::uint8_t* colorTable);  // 768 bytes
  void (*Idle)(ClientDevice* device);
  bool (*StartUpdates)(ClientDevice* device, void* frameBuffer, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t);
  bool (*StopUpdates)(ClientDevice* device);
  void (*PostUpdateRectangle)(ClientDevice* device, const UpdateRectangle* rectangle);
  bool (*RegisterClient)(ClientDevice* device, DisplayClient* client);
  bool (*AlwaysTrue)(ClientDevice* device);
  std::uint32_t (*GetActiveClient)(ClientDevice* device);
  bool (*AccessScalingRecord)(ClientDevice* device, ScalingRecord* record, bool write);
  bool (*PostOverlayRequest)(ClientDevice* device, const std::uint8_t* request);  // 80 bytes
  bool (*IsActive)(ClientDevice* device);
  bool (*SetDisplayPower)(ClientDevice* device, bool on);
  bool (*PostImageRequest)(ClientDevice* device, const std::uint8_t* request);  // 56 bytes
  bool (*Slot15)(ClientDevice* device);
  bool (*GetEdid)(ClientDevice* device, std::uint8_t* block);  // 128 bytes
  bool (*SetSourceWindow)(ClientDevice* device, const UpdateRectangle* window, std::uint32_t sourceWidth,
                          std::uint32_t sourceHeight, std::uint32_t displayWidth, std::uint32_t displayHeight);
  bool (*GetDeviceInfo)(ClientDevice* device, DeviceInfo* info);
  void (*Reserved19)();
  void (*Reserved20)();
};
static_assert(sizeof(ClientFunctionTable) == 160);
constexpr std::uint32_t kClientTableSize = sizeof(ClientFunctionTable);

}  // namespace usbdisp
