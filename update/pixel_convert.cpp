/*
 * Packs 32-bit pixels into 24-bit ones line by line, dropping each pixel's fourth byte.
 * Convert32To24 opens one form scope for the whole picture, picks the row routine for the scope's
 * form once and runs it on each line. The portable row routine here is the fallback, and the SSSE3
 * one hands it lines of under four pixels.
 */
#include "update/pixel_convert.h"

#include <cstddef>

#include "public/byte_order.h"
#include "update/pixel_kernels.h"

namespace usbdisp {
namespace pixel_kernels {

namespace {
constexpr std::int32_t kPixelsPerGroup = 4;  // four 32-bit pixels make three 32-bit words
constexpr std::size_t kSourcePixelBytes = 4;
constexpr std::size_t kDestinationPixelBytes = 3;
constexpr std::uint32_t kLowThreeBytes = 0xFFFFFFu;
constexpr std::uint32_t kLowTwoBytes = 0xFFFFu;
constexpr std::uint32_t kLowByte = 0xFFu;
}  // namespace

void Convert32To24RowPortable(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width) {
  std::int32_t x = 0;
  for (; x + kPixelsPerGroup <= width; x += kPixelsPerGroup) {
    const std::uint32_t p0 = GetLe32(source);
    const std::uint32_t p1 = GetLe32(source + 4);
    const std::uint32_t p2 = GetLe32(source + 8);
    const std::uint32_t p3 = GetLe32(source + 12);
    // The three words hold B0 G0 R0 B1, then G1 R1 B2 G2, then R2 B3 G3 R3. The last shift pushes
    // p3's fourth byte out, so p3 needs no mask.
    PutLe32(destination, (p0 & kLowThreeBytes) | p1 << 24);
    PutLe32(destination + 4, (p1 >> 8 & kLowTwoBytes) | p2 << 16);
    PutLe32(destination + 8, (p2 >> 16 & kLowByte) | p3 << 8);
    source += kPixelsPerGroup * kSourcePixelBytes;
    destination += kPixelsPerGroup * kDestinationPixelBytes;
  }
  for (; x < width; ++x) {
    // A 3-byte store keeps the one to three leftover pixels from writing past the line.
    PutLe24(destination, GetLe32(source));
    source += kSourcePixelBytes;
    destination += kDestinationPixelBytes;
  }
}

Convert32To24Row PickConvert32To24Row(Form form) {
  switch (form) {
    case Form::Ssse3: return Convert32To24RowSsse3;
    case Form::Avx2:
    case Form::Gather: return Convert32To24RowAvx2;
    default: return Convert32To24RowPortable;
  }
}

}  // namespace pixel_kernels

void Convert32To24(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
                   std::int32_t sourceStep, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return;
  // The scope has to outlive the loop, because the vector row routines may run only inside it.
  const pixel_kernels::FormScope scope(pixel_kernels::Family::Convert32To24);
  const pixel_kernels::Convert32To24Row convertRow = pixel_kernels::PickConvert32To24Row(scope.Chosen());
  for (std::int32_t line = 0; line < height; ++line) {
    convertRow(destination, source, width);
    destination += static_cast<std::ptrdiff_t>(destinationStep);
    source += static_cast<std::ptrdiff_t>(sourceStep);
  }
}

}  // namespace usbdisp
