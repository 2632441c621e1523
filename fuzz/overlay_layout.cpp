/*
 * Learns the overlay record's byte layout by feeding marked buffers to the driver's own reader,
 * then writes records through the offsets it found. The probing runs once, on the first call of
 * OverlayFields, which WriteOverlayRecord goes through as well.
 */
#include "fuzz/overlay_layout.h"

#include "public/byte_order.h"
#include "update/overlay_request.h"

namespace usbdisp::fuzz {

namespace {

constexpr std::uint32_t kBitsPerByte = 8;

// Reads a record whose every byte holds its own offset: the low byte of each
// multi-byte field read back is where that field starts.
OverlayLayout FindLayout() {
  std::uint8_t probe[kOverlayRequestSize];
  // For example, a little-endian field at offset 36 reads 0x27262524, whose low byte 0x24 is 36.
  // This needs each offset to fit in one byte.
  for (std::uint32_t i = 0; i < kOverlayRequestSize; ++i) probe[i] = static_cast<std::uint8_t>(i);
  const OverlayRecord r = ReadOverlayRecord(probe);
  OverlayLayout layout{};
  layout.window = static_cast<std::uint8_t>(r.Window.Left);
  layout.source = static_cast<std::uint8_t>(r.Source.Left);
  // The pointer is made of probe bytes and must not be followed; only its low byte counts.
  layout.bits = static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(r.Bits));
  layout.bitsPerPixel = static_cast<std::uint8_t>(r.BitsPerPixel);
  layout.surfaceWidth = static_cast<std::uint8_t>(r.SurfaceWidth);
  layout.surfaceHeight = static_cast<std::uint8_t>(r.SurfaceHeight);
  layout.pitch = static_cast<std::uint8_t>(r.Pitch);
  layout.format = static_cast<std::uint8_t>(r.Format);
  // The enable flag is one byte read as a boolean: the byte that turns it on.
  for (std::uint32_t i = 0; i < kOverlayRequestSize; ++i) {
    // Above, every byte but the first is non-zero and would read as true, so the flag is sought
    // with a single byte set at a time.
    std::uint8_t single[kOverlayRequestSize] = {};
    single[i] = 1;
    if (ReadOverlayRecord(single).Enable) layout.enable = i;
  }
  return layout;
}

void PutRectangle(std::uint8_t* at, const UpdateRectangle& r) {
  const std::int32_t edges[] = {r.Left, r.Top, r.Right, r.Bottom};
  for (std::int32_t edge : edges) {
    // A negative edge keeps its two's complement bits: -1 is stored as FF FF FF FF.
    PutLe32(at, static_cast<std::uint32_t>(edge));
    at += sizeof edge;
  }
}

}  // namespace

const OverlayLayout& OverlayFields() {
  static const OverlayLayout layout = FindLayout();
  return layout;
}

void WriteOverlayRecord(const OverlaySurface& surface, std::uint8_t* record) {
  const OverlayLayout& at = OverlayFields();
  // Only the fields set below are written, so the caller passes a zeroed buffer of
  // kOverlayRequestSize bytes if the bits address is to be zero.
  record[at.enable] = 1;
  PutRectangle(record + at.window, surface.window);
  PutRectangle(record + at.source, {0, 0, static_cast<std::int32_t>(surface.width),
                                    static_cast<std::int32_t>(surface.height)});
  PutLe32(record + at.bitsPerPixel, surface.bytesPerPixel * kBitsPerByte);
  PutLe32(record + at.surfaceWidth, surface.width);
  PutLe32(record + at.surfaceHeight, surface.height);
  // Rows carry no padding: 640 pixels of 2 bytes give a pitch of 1280.
  PutLe32(record + at.pitch, surface.width * surface.bytesPerPixel);
  PutLe32(record + at.format, surface.format);
}

}  // namespace usbdisp::fuzz
