// Where the overlay record keeps each field, read back from the driver's own
// record reader, so the fuzz inputs and seeds share its one layout.
#pragma once
#include <cstdint>

#include "public/client_records.h"

namespace usbdisp::fuzz {

struct OverlayLayout {
  std::uint32_t enable;
  std::uint32_t window;  // left, top, right, bottom
  std::uint32_t source;
  std::uint32_t bits;    // 64-bit address
  std::uint32_t bitsPerPixel;
  std::uint32_t surfaceWidth;
  std::uint32_t surfaceHeight;
  std::uint32_t pitch;
  std::uint32_t format;
};

const OverlayLayout& OverlayFields();

// An enabled overlay of a whole surface of the format, shown in the window;
// its bits address is left zero.
struct OverlaySurface {
  std::uint32_t format;
  std::uint32_t bytesPerPixel;
  std::uint32_t width;
  std::uint32_t height;
  UpdateRectangle window;
};
void WriteOverlayRecord(const OverlaySurface& surface, std::uint8_t* record);

}  // namespace usbdisp::fuzz
