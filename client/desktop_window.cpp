#include "client/desktop_window.h"

#include "device/io_reference.h"
#include "device/shared_field.h"
#include "hw/client_frame.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "update/update_queue.h"

namespace usbdisp {

bool AccessScalingRecord(plat::DeviceObject* device, ScalingRecord* record, bool write) {
  DeviceExtension* extension = ExtensionOf(device);
  if (record == nullptr || !IsWorking(extension)) return false;
  IoReference reference(extension);
  if (!reference.Held()) return false;
  if (!write) {
    plat::CopyMemory(record, extension->ScalingRecord, sizeof(ScalingRecord));
    return true;
  }
  if (LoadShared(extension->ActiveClient) == 0) return false;
  plat::CopyMemory(extension->ScalingRecord, record, sizeof(ScalingRecord));
  extension->CenterOffsetX = CenterOffset(record->DisplayWidth, record->DesktopWidth);
  extension->CenterOffsetY = CenterOffset(record->DisplayHeight, record->DesktopHeight);
  plat::SpinLockGuard guard(&extension->UpdateQueueLock);
  extension->SourceWindowActive = false;
  return true;
}

bool SetSourceWindow(plat::DeviceObject* device, const UpdateRectangle* window, std::uint32_t sourceWidth,
                     std::uint32_t sourceHeight, std::uint32_t displayWidth, std::uint32_t displayHeight) {
  DeviceExtension* extension = ExtensionOf(device);
  if (window == nullptr || IsNoRectangle(*window)) return false;
  IoReference reference(extension);
  if (!reference.Held()) return false;
  // The worker reads the window out of the client's frame buffer, so it
  // must lie inside that frame and hold at least one pixel.
  UpdateRectangle clamped = *window;
  if (!ClampAndNormalise(&clamped, static_cast<std::int32_t>(extension->VisibleWidth),
                         static_cast<std::int32_t>(extension->VisibleHeight))) {
    return false;
  }
  extension->ScalingRecord[kScalingEnabledWord] = 0;
  {
    plat::SpinLockGuard guard(&extension->UpdateQueueLock);
    extension->SourceWindowActive = true;
    DiscardUpdateRectangles(extension);
    extension->SourceWindow = clamped;
    extension->SourceWidth = sourceWidth;
    extension->SourceHeight = sourceHeight;
    extension->CenterOffsetX = CenterOffset(displayWidth, sourceWidth);
    extension->CenterOffsetY = CenterOffset(displayHeight, sourceHeight);
    QueueRectangleLocked(extension, clamped);
  }
  plat::SetEvent(&extension->WorkerWakeEvent);
  return true;
}

}  // namespace usbdisp
