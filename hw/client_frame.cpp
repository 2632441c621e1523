#include "hw/client_frame.h"

#include "platform/sync.h"

namespace usbdisp {
namespace {

constexpr std::uint32_t kBitsPerByte = 8;

struct DesktopShape {
  bool WindowActive;
  std::uint32_t SourceWidth;
  std::uint32_t SourceHeight;
  bool ScalingEnabled;
  std::uint32_t ScaledWidth;
  std::uint32_t ScaledHeight;
};

// The source window and the scaling record are guarded by UpdateQueueLock;
// read them together so a concurrent change cannot give a mixed pair.
DesktopShape ReadDesktopShape(DeviceExtension* extension) {
  plat::SpinLockGuard guard(&extension->UpdateQueueLock);
  return DesktopShape{extension->SourceWindowActive,
                      extension->SourceWidth,
                      extension->SourceHeight,
                      extension->ScalingRecord[kScalingEnabledWord] != 0,
                      extension->ScalingRecord[kScalingWidthWord],
                      extension->ScalingRecord[kScalingHeightWord]};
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
    const DesktopShape shape = ReadDesktopShape(extension);
    // A desktop larger than the mode would overrun the staging buffer on a
    // full refresh: the scaling size is taken only when it fits.
    if (shape.ScalingEnabled && shape.ScaledWidth != 0 && shape.ScaledHeight != 0 && shape.ScaledWidth <= width &&
        shape.ScaledHeight <= height) {
      width = shape.ScaledWidth;
      height = shape.ScaledHeight;
    }
    if (shape.WindowActive) {
      // The window shows unturned on the mode: a source larger than the
      // mode is taken only as far as the mode reaches.
      width = shape.SourceWidth < extension->ModeWidth ? shape.SourceWidth : extension->ModeWidth;
      height = shape.SourceHeight < extension->ModeHeight ? shape.SourceHeight : extension->ModeHeight;
      plat::SpinLockGuard guard(&extension->UpdateQueueLock);
      extension->CenterOffsetX = CenterOffset(extension->ModeWidth, width);
      extension->CenterOffsetY = CenterOffset(extension->ModeHeight, height);
    }
  }
  StoreShared(extension->VisibleWidth, width);
  StoreShared(extension->VisibleHeight, height);
  extension->SourceBitsPerPixel = extension->BitsPerPixel;
  // Bounded by the mode, so the line length always fits its field.
  const std::uint64_t pitch = std::uint64_t{extension->BitsPerPixel / kBitsPerByte} * width;
  extension->FramePitch = static_cast<std::int32_t>(pitch);
}

}  // namespace usbdisp
