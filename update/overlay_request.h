// The overlay record a client posts, read field by field, the colour-key
// widening and the register list that shows a frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "public/client_records.h"
#include "update/pixel_scale.h"

namespace usbdisp {

// Source formats of overlay frames and images.
constexpr std::uint32_t kSourceRgb565 = kScaleFormatRgb565;
constexpr std::uint32_t kSourceRgb24 = kScaleFormatRgb24;
constexpr std::uint32_t kSourceRgb32 = kScaleFormatRgb32;
constexpr std::uint32_t kSourceYuy2 = 5;

// Bytes per pixel of a source format; 0 for a format not shown.
std::uint32_t BytesOfFormat(std::uint32_t format);

struct OverlayRecord {
  bool Enable;
  UpdateRectangle Window;
  UpdateRectangle Source;
  const std::uint8_t* Bits;
  std::uint32_t BitsPerPixel;
  std::uint32_t SurfaceWidth;
  std::uint32_t SurfaceHeight;
  std::uint32_t Pitch;
  bool SourceKeyEnabled;
  bool DestinationKeyEnabled;
  std::uint32_t SourceKey;
  std::uint32_t DestinationKey;
  std::uint32_t Format;
};

OverlayRecord ReadOverlayRecord(const std::uint8_t* request);

// Each component moved to the top of its own byte for a 5-6-5 key (type 2),
// 24- and 32-bit keys (types 3 and 4) unchanged; false for any other type.
[[nodiscard]] bool ExpandColourKey(std::uint32_t key, std::uint32_t* output, std::uint32_t type);

// The adapter's code for a source format; false for a format it cannot show.
[[nodiscard]] bool OverlayAdapterCode(std::uint32_t format, std::uint8_t* code);

// True when the source rectangle lies inside the stated surface, the pitch
// holds a line of it, and the bytes per pixel match the format: the
// client's record is trusted no further than the bytes it describes.
[[nodiscard]] bool OverlaySourceIsSound(const OverlayRecord& record);

// One RegisterListWrite: keys, window, shown buffer, load and control, in
// that order. Two-buffer modes write the shown buffer.
constexpr std::size_t kOverlayRegisterListCapacity = 2 + 3 * 17;
struct OverlayRegisterList {
  std::uint8_t Bytes[kOverlayRegisterListCapacity];
  std::uint32_t Size;
};
OverlayRegisterList BuildOverlayRegisterList(const OverlayRecord& record, const UpdateRectangle& window,
                                             std::uint32_t desktopBitsPerPixel, bool twoBuffers,
                                             std::uint8_t bufferValue);

}  // namespace usbdisp
