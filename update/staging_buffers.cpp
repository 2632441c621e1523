/*
 * Allocates and frees the paged buffers that pixels are staged in, each described by an MDL that
 * keeps its pages locked. Buffer, MDL and lock flag form one unit, built in that order and undone
 * in reverse. The device-wide calls handle both buffers and the desktop shadow together.
 */
#include "update/staging_buffers.h"

#include "device/pool_tags.h"
#include "platform/memory.h"
#include "platform/pool.h"
#include "update/desktop_shadow.h"

namespace usbdisp {

bool TakeStagingBuffer(std::uint8_t** buffer, plat::Mdl** mdl, bool* locked) {
  *locked = false;
  *buffer = static_cast<std::uint8_t*>(plat::AllocatePool(plat::PoolType::Paged, kStagingBufferSize, kTagDriver));
  if (*buffer == nullptr) return false;
  // Every transfer from the buffer goes through its MDL, so a buffer that
  // cannot be described and locked is no staging buffer at all.
  *mdl = plat::AllocateMdl(*buffer, kStagingBufferSize);
  if (*mdl != nullptr) *locked = plat::ProbeAndLockPages(*mdl);
  if (*locked) return true;
  // Serves both failures: the release skips a null MDL and unlocks only when the flag is set.
  ReleaseStagingBuffer(buffer, mdl, locked);
  return false;
}

void ReleaseStagingBuffer(std::uint8_t** buffer, plat::Mdl** mdl, bool* locked) {
  // A null buffer means nothing is held, so a repeated release does nothing.
  if (*buffer == nullptr) return;
  if (*mdl != nullptr) {
    if (*locked) {
      plat::UnlockPages(*mdl);
      *locked = false;
    }
    plat::FreeMdl(*mdl);
    *mdl = nullptr;
  }
  plat::FreePool(*buffer);
  *buffer = nullptr;
}

bool TakeStagingBuffers(DeviceExtension* extension) {
  // A buffer already held is kept, so a call after a partial failure takes only what is still
  // missing.
  if (extension->PixelStagingBuffer == nullptr &&
      !TakeStagingBuffer(&extension->PixelStagingBuffer, &extension->PixelStagingMdl,
                         &extension->PixelStagingLocked)) {
    return false;
  }
  if (extension->SourceStagingBuffer == nullptr &&
      !TakeStagingBuffer(&extension->SourceStagingBuffer, &extension->SourceStagingMdl,
                         &extension->SourceStagingLocked)) {
    return false;
  }
  return TakeDesktopShadow(extension);
}

void ReleaseStagingBuffers(DeviceExtension* extension) {
  ReleaseStagingBuffer(&extension->PixelStagingBuffer, &extension->PixelStagingMdl, &extension->PixelStagingLocked);
  ReleaseStagingBuffer(&extension->SourceStagingBuffer, &extension->SourceStagingMdl,
                       &extension->SourceStagingLocked);
  ReleaseDesktopShadow(extension);
}

}  // namespace usbdisp
