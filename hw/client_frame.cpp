#include "hw/client_frame.h"

#include "platform/sync.h"

namespace usbdisp {
namespace {

constexpr std::uint32_t kBitsPerByte = 8;

struct SourceWindowSnapshot {
  bool Active;
  std::uint32_t Width;
  std::uint32_t Height;
};

// The source window is guarded by UpdateQueueLock; read its three fields
// together so a concurrent change cannot give a mixed pair.
SourceWindowSnapshot ReadSourceWindow(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->UpdateQueueLock);
  return SourceWindowSnapshot{extension->SourceWindowActive, extension->SourceWidth, extension->SourceHeight};
}

}  // namespace

void DeriveClientFrame(DeviceExtension* extension) {
  std::uint32_t width = extension->VisibleWidth;
  std::uint32_t height = extension->VisibleHeight;
  if (extension->Rotation == kRotationQuarter || extension->Rotation == kRotationThreeQuarters) {
    const std::uint32_t turned = width;
    width = height;
    height = turned;
  }
  // Only the second client's scaling and source window shape the frame;
  // each later rule overrides the earlier ones.
  if (extension->ActiveClient != 0) {
    // A desktop larger than the mode would overrun the staging buffer on a
    // full refresh: the scaling size is taken only when it fits.
    const std::uint32_t scaledWidth = extension->ScalingRecord[kScalingWidthWord];
    const std::uint32_t scaledHeight = extension->ScalingRecord[kScalingHeightWord];
    if (extension->ScalingRecord[kScalingEnabledWord] != 0 && scaledWidth != 0 && scaledHeight != 0 &&
        scaledWidth <= width && scaledHeight <= height) {
      width = scaledWidth;
      height = scaledHeight;
    }
    const SourceWindowSnapshot window = ReadSourceWindow(extension);
    if (window.Active) {
      width = window.Width;
      height = window.Height;
      extension->CenterOffsetX = CenterOffset(extension->ModeWidth, window.Width);
      extension->CenterOffsetY = CenterOffset(extension->ModeHeight, window.Height);
    }
  }
  StoreShared(extension->VisibleWidth, width);
  StoreShared(extension->VisibleHeight, height);
  extension->SourceBitsPerPixel = extension->BitsPerPixel;
  extension->FramePitch = static_cast<std::int32_t>(extension->BitsPerPixel / kBitsPerByte * width);
}

}  // namespace usbdisp
