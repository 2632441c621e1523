#include "hw/frame_clear.h"

#include "device/pool_tags.h"
#include "transport/pixel_rectangle.h"
#include "hw/mode_catalogue.h"
#include "platform/memory.h"
#include "platform/pool.h"
#include "transport/command_protocol.h"

namespace usbdisp {
namespace {

constexpr std::uint32_t kClearBytesPerPixel = 2;  // 16-bit source pixels
constexpr std::uint32_t k8BitDepth = 8;

// A quarter of the size where it divides by 4, else half where it divides by
// 2, else the whole size.
std::uint32_t ReducedSize(std::uint32_t size) {
  if (size % 4 == 0) return size / 4;
  if (size % 2 == 0) return size / 2;
  return size;
}

}  // namespace

ClearRectangle PlanClearRectangle(std::uint32_t modeWidth, std::uint32_t modeHeight, std::uint32_t bitsPerPixel) {
  if (bitsPerPixel == k8BitDepth) {
    return ClearRectangle{modeWidth, modeHeight, kPixelFormat8Bit, modeWidth * modeHeight, kScaleOneToOne,
                          kScaleOneToOne};
  }
  const std::uint32_t width = ReducedSize(modeWidth);
  const std::uint32_t height = ReducedSize(modeHeight);
  // The ratios in single precision, as the adapter's scale format expects.
  const float horizontal = static_cast<float>(width) / static_cast<float>(modeWidth);
  const float vertical = static_cast<float>(height) / static_cast<float>(modeHeight);
  return ClearRectangle{width, height, kPixelFormat16Bit, width * height * kClearBytesPerPixel,
                        EncodeScale(horizontal), EncodeScale(vertical)};
}

bool ClearFrameMemory(DeviceExtension* extension) {
  // Read the mode once: the update worker may call this while a mode set
  // changes the fields, and the buffer must match the size that is sent.
  const std::uint32_t modeWidth = extension->ModeWidth;
  const std::uint32_t modeHeight = extension->ModeHeight;
  const std::uint32_t bitsPerPixel = extension->BitsPerPixel;
  // No mode yet: no frame to clear, and a zero size would make the scale
  // ratios 0/0.
  if (modeWidth == 0 || modeHeight == 0) return true;

  const ClearRectangle plan = PlanClearRectangle(modeWidth, modeHeight, bitsPerPixel);
  void* black = plat::AllocatePool(plat::PoolType::NonPaged, plan.ByteCount, kTagDriver);
  if (black == nullptr) return false;
  plat::ZeroMemory(black, plan.ByteCount);
  NoteFrameMemoryWritten(extension);
  // A failed transfer leaves the old picture: only the allocation is reported.
  (void)SendPixelRectangle(extension, plan.SourceWidth, plan.SourceHeight, modeWidth, modeHeight, plan.PixelFormat,
                           0, 0, modeWidth * kFrameBytesPerPixel, plan.HorizontalScale, plan.VerticalScale, black,
                           plan.ByteCount);
  plat::FreePool(black);
  NoteFrameMemoryWritten(extension);
  return true;
}

}  // namespace usbdisp
