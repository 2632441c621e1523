// Layouts of the host's driver, device and file objects, shared by the
// backend's files. Opaque to the driver.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/io.h"

namespace plat {

struct DriverObject {
  std::uint32_t magic;
  std::string name;
  std::array<DispatchRoutine, kIrpMjMaximum + 1> dispatch;
  AddDeviceRoutine addDevice;
  UnloadRoutine unload;
};

struct DeviceObject {
  std::uint32_t magic;
  DriverObject* driver;
  void* extension;
  std::uint32_t extensionSize;
  std::uint32_t deviceType;
  std::uint32_t characteristics;
  bool exclusive;
  DeviceAccess access;
  std::uint32_t flags;
  std::uint8_t stackSize;
  DeviceObject* lower;  // the device this one is attached to
  DeviceObject* upper;  // the device attached to this one
  std::uint32_t serial;  // numbers interface names
  // Handles opened on this device; a deleted device with handles open stays
  // in memory (out of its stack) until the last one is closed, as the I/O
  // manager keeps it. Both guarded by DeviceLock.
  std::uint32_t openFiles = 0;
  bool deletePending = false;
};

struct FileObject {
  std::uint32_t magic;
  std::u16string name;
  UnicodeString nameView;
  void* context;
  RequestorMode openedBy;  // close requests come in the opener's mode
  DeviceObject* device = nullptr;  // the top of the stack when it was opened
};

namespace host::internal {

constexpr std::uint32_t kDriverMagic = 0x52564944;  // "DIVR"
constexpr std::uint32_t kDeviceMagic = 0x43564544;  // "DEVC"
constexpr std::uint32_t kFileMagic = 0x454C4946;    // "FILE"

// Guards device links (lower/upper), flags and the driver's device list.
std::mutex& DeviceLock();
// The dispatch routine for a major function (the default one when unset).
DispatchRoutine DispatchFor(const DeviceObject* device, std::uint8_t majorFunction);

}  // namespace host::internal
}  // namespace plat
