// The picture the monitor should show, computed from what the client asked
// for: the clip frame's bytes, the window, the keys and the rotation for an
// overlay; the bitmap and destination for an image. It follows the sampling
// rules of the driver's shrink (single-precision ratios) and of the
// adapter's stretch (2.14 fixed-point factors), written out here on their
// own so that neither side's code is trusted.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "emulator/types.h"
#include "public/client_records.h"
#include "sim/client_video.h"
#include "sim/test_clip.h"

namespace usbdisp::video {

struct OverlayScene {
  const sim::TestClip* clip;
  std::uint32_t frame;
  UpdateRectangle window;  // desktop coordinates
  std::optional<UpdateRectangle> source;
  bool sourceKey;
  bool destinationKey;
  std::uint8_t destinationKeyBgr[3];
  std::uint32_t rotation;
  std::uint32_t desktopWidth;  // the client's desktop, before turning
  std::uint32_t desktopHeight;
};

// The screen after the scene's frame was shown over `background` (the
// screen before the overlay was switched on).
emu::Image ExpectedOverlay(const emu::Image& background, const OverlayScene& scene);

struct ImageScene {
  const sim::ClientImage* image;
  UpdateRectangle destination;  // desktop coordinates
  std::uint32_t rotation;
  std::uint32_t desktopWidth;
  std::uint32_t desktopHeight;
};

emu::Image ExpectedImage(const emu::Image& background, const ImageScene& scene);
// Pixel bytes the image's rectangle carries on the bus.
std::uint32_t ExpectedImageBytes(const ImageScene& scene);

// Empty when equal; else the number of differing pixels and the first.
std::string DescribeDifference(const emu::Image& expected, const emu::Image& actual);

}  // namespace usbdisp::video
