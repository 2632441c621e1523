#include "client/device_queries.h"

#include "device/io_reference.h"
#include "device/power_gate.h"
#include "device/shared_field.h"
#include "monitor/edid.h"
#include "platform/sync.h"

namespace usbdisp {

bool GetClientEdid(plat::DeviceObject* device, std::uint8_t* block) {
  DeviceExtension* extension = ExtensionOf(device);
  if (block == nullptr) return false;
  const WorkingReference reference(extension);
  if (!reference.Held()) return false;
  const PowerGatePass pass(extension);
  if (!pass.Entered()) return false;
  if (plat::WaitForMutex(&extension->DeviceMutex, kClientEdidMutexTimeout100ns) != plat::kStatusSuccess) {
    return false;
  }
  const bool read = QueryEdid(extension, block);
  plat::ReleaseMutex(&extension->DeviceMutex);
  return read;
}

bool GetDeviceInfo(plat::DeviceObject* device, DeviceInfo* info) {
  if (info == nullptr) return false;
  const DeviceExtension* extension = ExtensionOf(device);
  // The start sequence writes these while a client may ask.
  *info = DeviceInfo{LoadShared(extension->MemoryType), LoadShared(extension->MemoryConfig),
                     LoadShared(extension->FrameMemorySize), LoadShared(extension->ChipGeneration), {0, 0, 0}};
  return true;
}

}  // namespace usbdisp
