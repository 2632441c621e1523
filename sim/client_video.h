// What a display client does besides drawing its desktop: plays a video
// through the overlay (one record per frame, posted through the overlay
// slot of its table) and puts finished images on the screen (the image
// slot). The surfaces a posted frame points at must stay unchanged and
// alive until the driver's worker has sent it; the clip's frames never
// change, so keep the clip until updates have stopped.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "public/client_records.h"
#include "sim/display_client.h"
#include "sim/test_clip.h"

namespace sim {

// Where and how a frame is shown. Without a source rectangle the whole
// frame is shown.
struct OverlayPlacement {
  usbdisp::UpdateRectangle window{};
  std::optional<usbdisp::UpdateRectangle> source;
  bool sourceKey = false;       // the clip's key colour is not shown
  bool destinationKey = false;  // the video shows only where the desktop has this colour
  std::uint32_t destinationKeyValue = 0;  // in the desktop's format
};

// The 80-byte overlay record for one frame.
std::array<std::uint8_t, usbdisp::kOverlayRequestSize> BuildOverlayRecord(const TestClip& clip, const ClipFrame& frame,
                                                                          const OverlayPlacement& placement);
// The record showing a still picture (image formats are the overlay's
// 5-6-5, 24 and 32-bit formats), without a source key.
struct ClientImage;
std::array<std::uint8_t, usbdisp::kOverlayRequestSize> BuildOverlayRecord(const ClientImage& surface,
                                                                          const OverlayPlacement& placement);
// The record that switches the overlay off.
std::array<std::uint8_t, usbdisp::kOverlayRequestSize> BuildOverlayOffRecord();

// A bitmap in one of the image formats: 2 (5-6-5), 3 (24-bit), 4 (32-bit).
struct ClientImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pitch = 0;
  std::uint32_t format = 0;
};

// An 8-bit RGB picture put in an image format.
ClientImage ImageFromRgb(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, std::uint32_t format);
// A PNG file in an image format; nothing when it cannot be read.
std::optional<ClientImage> ImageFromPng(const std::string& path, std::uint32_t format);
// A generated picture (the clip's first frame design) in an image format.
ClientImage GeneratedImage(std::uint32_t width, std::uint32_t height, std::uint32_t format);

// The 56-byte image record putting the whole image at `destination`.
std::array<std::uint8_t, usbdisp::kImageRequestSize> BuildImageRecord(const ClientImage& image,
                                                                      const usbdisp::UpdateRectangle& destination);

class ClientVideo {
 public:
  explicit ClientVideo(KernelDisplayClient& client) : client_(client) {}

  // Posts frame n of the clip; false while the adapter is unavailable or
  // when the driver refused the record.
  bool ShowFrame(const TestClip& clip, std::uint32_t n, const OverlayPlacement& placement);
  // Switches the overlay off.
  bool Hide();
  // Posts an image; the driver copies its pixels before this returns. False
  // only while the adapter is unavailable: the entry reports nothing more.
  bool PostImage(const ClientImage& image, const usbdisp::UpdateRectangle& destination);

 private:
  KernelDisplayClient& client_;
};

}  // namespace sim
