// The fields of the overlay and image records that the worker reads before
// handing a record on: byte offsets, little-endian.
#pragma once
#include <cstdint>

#include "public/client_records.h"
#include "public/byte_order.h"

namespace usbdisp {

constexpr std::uint32_t kOverlayEnableOffset = 0;
constexpr std::uint32_t kOverlayWindowOffset = 4;   // left, top, right, bottom
constexpr std::uint32_t kOverlaySourceOffset = 20;  // left, top, right, bottom

constexpr std::uint32_t kImageSourceOffset = 12;       // left, top, right, bottom
constexpr std::uint32_t kImageDestinationOffset = 28;  // left, top, right, bottom

inline UpdateRectangle RectangleAt(const std::uint8_t* record, std::uint32_t offset) {
  return {static_cast<std::int32_t>(GetLe32(record + offset)), static_cast<std::int32_t>(GetLe32(record + offset + 4)),
          static_cast<std::int32_t>(GetLe32(record + offset + 8)),
          static_cast<std::int32_t>(GetLe32(record + offset + 12))};
}

}  // namespace usbdisp
