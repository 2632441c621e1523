// The fields of the overlay record that the worker reads before handing it
// on (byte offsets, little-endian), and the reader of a record's rectangle.
// The image record's offsets are public.
#pragma once
#include <cstdint>

#include "public/client_records.h"
#include "public/byte_order.h"

namespace usbdisp {

constexpr std::uint32_t kOverlayEnableOffset = 0;
constexpr std::uint32_t kOverlayWindowOffset = 4;   // left, top, right, bottom
constexpr std::uint32_t kOverlaySourceOffset = 20;  // left, top, right, bottom

// The four edges left, top, right, bottom from `offset` on.
inline UpdateRectangle RectangleAt(const std::uint8_t* record, std::uint32_t offset) {
  return {static_cast<std::int32_t>(GetLe32(record + offset)), static_cast<std::int32_t>(GetLe32(record + offset + 4)),
          static_cast<std::int32_t>(GetLe32(record + offset + 8)),
          static_cast<std::int32_t>(GetLe32(record + offset + 12))};
}

}  // namespace usbdisp
