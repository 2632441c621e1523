#include "client/desktop_window.h"

#include "device/io_reference.h"
#include "device/min_max.h"
#include "device/shared_field.h"
#include "hw/client_frame.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "update/rect_geometry.h"
#include "update/update_queue.h"

namespace usbdisp {

namespace {

constexpr std::int32_t kNoBound = 0x7FFFFFFF;

}  // namespace

bool AccessScalingRecord(plat::DeviceObject* device, ScalingRecord* record, bool write) {
  DeviceExtension* extension = ExtensionOf(device);
  if (record == nullptr) return false;
  const WorkingReference reference(extension);
  if (!reference.Held()) return false;
  // The record, the offsets and the window are the desktop's shape, guarded
  // by UpdateQueueLock; the caller's record is copied outside the lock.
  ScalingRecord copy{};
  if (!write) {
    {
      plat::SpinLockGuard guard(&extension->UpdateQueueLock);
      plat::CopyMemory(&copy, extension->ScalingRecord, sizeof(ScalingRecord));
    }
    plat::CopyMemory(record, &copy, sizeof(ScalingRecord));
    return true;
  }
  if (LoadShared(extension->ActiveClient) == 0) return false;
  plat::CopyMemory(&copy, record, sizeof(ScalingRecord));
  plat::SpinLockGuard guard(&extension->UpdateQueueLock);
  plat::CopyMemory(extension->ScalingRecord, &copy, sizeof(ScalingRecord));
  extension->CenterOffsetX = CenterOffset(copy.DisplayWidth, copy.DesktopWidth);
  extension->CenterOffsetY = CenterOffset(copy.DisplayHeight, copy.DesktopHeight);
  extension->SourceWindowActive = false;
  return true;
}

bool SetSourceWindow(plat::DeviceObject* device, const UpdateRectangle* window, std::uint32_t sourceWidth,
                     std::uint32_t sourceHeight, std::uint32_t displayWidth, std::uint32_t displayHeight) {
  DeviceExtension* extension = ExtensionOf(device);
  if (window == nullptr || IsNoRectangle(*window)) return false;
  IoReference reference(extension);
  if (!reference.Held()) return false;
  // A window may come before the mode set that sizes the desktop from the
  // source, so it is not cut to the present desktop here: the worker cuts
  // it to the client's frame and the mode each time it sends. It must hold
  // at least one pixel at or right of and below the origin.
  UpdateRectangle clamped = *window;
  if (!ClampAndNormalise(&clamped, kNoBound, kNoBound)) return false;
  // The window is centred on a display no larger than the mode, so that it
  // never starts beyond the mode's edges.
  const std::uint32_t shownWidth = Min(displayWidth, LoadShared(extension->ModeWidth));
  const std::uint32_t shownHeight = Min(displayHeight, LoadShared(extension->ModeHeight));
  {
    plat::SpinLockGuard guard(&extension->UpdateQueueLock);
    extension->ScalingRecord[kScalingEnabledWord] = 0;
    extension->SourceWindowActive = true;
    DiscardUpdateRectangles(extension);
    extension->SourceWindow = clamped;
    extension->SourceWidth = sourceWidth;
    extension->SourceHeight = sourceHeight;
    extension->CenterOffsetX = CenterOffset(shownWidth, sourceWidth);
    extension->CenterOffsetY = CenterOffset(shownHeight, sourceHeight);
    QueueRectangleLocked(extension, clamped);
  }
  plat::SetEvent(&extension->WorkerWakeEvent);
  return true;
}

}  // namespace usbdisp
