// The update worker's copy of the adapter's visible frame: one 32-bit slot
// per frame pixel, the pixel's three bytes (blue, green, red) and a top byte
// that says whether the worker knows it (kShadowKnown) or not (0). Only the
// worker reads or writes it; a shadow that is not valid knows no pixel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// The largest frame of the mode catalogue.
constexpr std::uint32_t kShadowMaxWidth = 1920;
constexpr std::uint32_t kShadowMaxHeight = 1200;
constexpr std::uint32_t kShadowKnown = 0xFF000000u;
constexpr std::uint32_t kShadowColourMask = 0x00FFFFFFu;

// A changed run of one frame line, [First, Last) in frame pixels; empty
// when First == Last.
struct LineSpan {
  std::int32_t First;
  std::int32_t Last;
};

// Changed boxes are found in strips of this many pixels (the last strip
// takes the rest), so that a change at both ends of a line does not send
// the unchanged middle.
constexpr std::int32_t kShadowStripWidth = 64;
constexpr std::size_t kShadowMaxBoxes = std::size_t{kShadowMaxHeight} * (kShadowMaxWidth / kShadowStripWidth);

struct DesktopShadow {
  std::int32_t Epoch;  // FrameMemoryEpoch when the slots were last known good
  std::uint32_t Width;
  std::uint32_t Height;
  bool Valid;
  std::uint32_t* Pixels;  // Width x Height slots, line after line
  LineSpan* Spans;        // one per frame line: the encoder's scratch
  UpdateRectangle* Boxes;  // kShadowMaxBoxes: the encoder's scratch
};

// Takes the shadow with the staging buffers (pool, the driver's tag), not
// yet valid. False when it cannot be had; nothing is left then.
[[nodiscard]] bool TakeDesktopShadow(DeviceExtension* extension);
void ReleaseDesktopShadow(DeviceExtension* extension);

DesktopShadow* ShadowOf(DeviceExtension* extension);

// The shadow as the frame now stands: reset to unknown when frame memory
// was written behind it (the epoch moved), the mode changed, or it was
// invalidated. Null when there is none or the mode is larger than it.
DesktopShadow* CurrentShadow(DeviceExtension* extension);

// Something the shadow does not follow wrote the frame (a transformed or
// image send, a failed or interrupted send).
void InvalidateShadow(DeviceExtension* extension);

// Whether frame memory was written behind the shadow since CurrentShadow
// read the epoch; if so, the shadow is invalidated.
void ConfirmShadow(DeviceExtension* extension);

// The slot of frame pixel (x, y).
inline std::uint32_t* ShadowSlot(DesktopShadow* shadow, std::int32_t x, std::int32_t y) {
  return shadow->Pixels + static_cast<std::size_t>(y) * shadow->Width + static_cast<std::size_t>(x);
}

}  // namespace usbdisp
