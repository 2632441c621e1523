/*
 * Keeps the shadow's header, pixel slots, line spans and boxes in one pool block, and decides when
 * its pixels still count as known. An encoded send calls CurrentShadow before it compares and
 * ConfirmShadow after it sends; the epoch stored by the first and read again by the second shows
 * whether frame memory was written in between.
 */
#include "update/desktop_shadow.h"

#include "device/pool_tags.h"
#include "device/shared_field.h"
#include "platform/memory.h"
#include "platform/pool.h"

namespace usbdisp {

namespace {

constexpr std::size_t kShadowSlots = std::size_t{kShadowMaxWidth} * kShadowMaxHeight;
// Rounded up to a multiple of 16, so that the slots start at a 16-byte offset: a 40-byte header
// takes 48.
constexpr std::size_t kHeaderBytes = (sizeof(DesktopShadow) + 15) / 16 * 16;
constexpr std::size_t kPixelBytes = kShadowSlots * sizeof(std::uint32_t);
constexpr std::size_t kSpanBytes = std::size_t{kShadowMaxHeight} * sizeof(LineSpan);
constexpr std::size_t kBoxBytes = kShadowMaxBoxes * sizeof(UpdateRectangle);
// Sized for the largest mode, so a mode change resets the shadow but does not reallocate it.
constexpr std::size_t kShadowBlockSize = kHeaderBytes + kPixelBytes + kSpanBytes + kBoxBytes;

void Forget(DesktopShadow* shadow) {
  // A zero slot lacks the kShadowKnown bits and so matches no pixel, not even a black one; the
  // next compare finds every pixel changed.
  plat::ZeroMemory(shadow->Pixels, static_cast<std::size_t>(shadow->Width) * shadow->Height * sizeof(std::uint32_t));
}

}  // namespace

bool TakeDesktopShadow(DeviceExtension* extension) {
  if (extension->DesktopShadow != nullptr) return true;
  auto* block = static_cast<std::uint8_t*>(plat::AllocatePool(plat::PoolType::Paged, kShadowBlockSize, kTagDriver));
  if (block == nullptr) return false;
  auto* shadow = reinterpret_cast<DesktopShadow*>(block);
  *shadow = DesktopShadow{0, 0, 0, false, reinterpret_cast<std::uint32_t*>(block + kHeaderBytes),
                          reinterpret_cast<LineSpan*>(block + kHeaderBytes + kPixelBytes),
                          reinterpret_cast<UpdateRectangle*>(block + kHeaderBytes + kPixelBytes + kSpanBytes)};
  extension->DesktopShadow = block;
  return true;
}

void ReleaseDesktopShadow(DeviceExtension* extension) {
  if (extension->DesktopShadow == nullptr) return;
  plat::FreePool(extension->DesktopShadow);
  extension->DesktopShadow = nullptr;
}

DesktopShadow* ShadowOf(DeviceExtension* extension) {
  return reinterpret_cast<DesktopShadow*>(extension->DesktopShadow);
}

DesktopShadow* CurrentShadow(DeviceExtension* extension) {
  DesktopShadow* shadow = ShadowOf(extension);
  if (shadow == nullptr) return nullptr;
  const std::uint32_t width = extension->ModeWidth;
  const std::uint32_t height = extension->ModeHeight;
  // A larger mode would index past the slots; on null the encoder falls back to the plain send.
  if (width == 0 || height == 0 || width > kShadowMaxWidth || height > kShadowMaxHeight) return nullptr;
  const std::int32_t epoch = LoadShared(extension->FrameMemoryEpoch);
  if (!shadow->Valid || shadow->Epoch != epoch || shadow->Width != width || shadow->Height != height) {
    // The new size is stored first because Forget clears Width x Height slots.
    shadow->Width = width;
    shadow->Height = height;
    Forget(shadow);
    shadow->Epoch = epoch;
    shadow->Valid = true;
  }
  return shadow;
}

void InvalidateShadow(DeviceExtension* extension) {
  DesktopShadow* shadow = ShadowOf(extension);
  if (shadow != nullptr) shadow->Valid = false;
}

void ConfirmShadow(DeviceExtension* extension) {
  DesktopShadow* shadow = ShadowOf(extension);
  // Only the flag drops here; the slots are cleared by the next CurrentShadow.
  if (shadow != nullptr && shadow->Epoch != LoadShared(extension->FrameMemoryEpoch)) shadow->Valid = false;
}

}  // namespace usbdisp
