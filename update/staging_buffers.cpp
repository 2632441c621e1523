#include "update/staging_buffers.h"

#include "device/pool_tags.h"
#include "platform/memory.h"
#include "platform/pool.h"

namespace usbdisp {

bool TakeStagingBuffer(std::uint8_t** buffer, plat::Mdl** mdl, bool* locked) {
  *buffer = static_cast<std::uint8_t*>(plat::AllocatePool(plat::PoolType::Paged, kStagingBufferSize, kTagDriver));
  if (*buffer == nullptr) return false;
  // A missing MDL or pages that cannot be locked are tolerated: the buffer
  // is then used unlocked.
  *mdl = plat::AllocateMdl(*buffer, kStagingBufferSize);
  if (*mdl != nullptr) *locked = plat::ProbeAndLockPages(*mdl);
  return true;
}

void ReleaseStagingBuffer(std::uint8_t** buffer, plat::Mdl** mdl, bool* locked) {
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
  if (extension->PixelStagingBuffer == nullptr &&
      !TakeStagingBuffer(&extension->PixelStagingBuffer, &extension->PixelStagingMdl,
                         &extension->PixelStagingLocked)) {
    return false;
  }
  return extension->SourceStagingBuffer != nullptr ||
         TakeStagingBuffer(&extension->SourceStagingBuffer, &extension->SourceStagingMdl,
                           &extension->SourceStagingLocked);
}

void ReleaseStagingBuffers(DeviceExtension* extension) {
  ReleaseStagingBuffer(&extension->PixelStagingBuffer, &extension->PixelStagingMdl, &extension->PixelStagingLocked);
  ReleaseStagingBuffer(&extension->SourceStagingBuffer, &extension->SourceStagingMdl,
                       &extension->SourceStagingLocked);
}

}  // namespace usbdisp
