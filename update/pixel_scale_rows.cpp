// The portable scaler line kernels and the tables of every form.
#include <cstddef>

#include "public/byte_order.h"
#include "update/pixel_scale_kernels.h"

namespace usbdisp::scale_kernels {
namespace {
constexpr std::size_t kRgb32Bytes = 4;
constexpr std::size_t kRgb24Bytes = 3;
constexpr std::size_t kRgb565Bytes = 2;
constexpr std::uint32_t kYuy2PixelBytes = 2;
constexpr std::size_t kPairBytes = 4;
// Clearing the low two bits takes a byte offset, counted from a pair boundary, back to its pair's
// start: 6 becomes 4.
constexpr std::uint32_t kPairStartMask = ~std::uint32_t{3};
constexpr std::uint32_t kUvBytes = 0xFF00FF00u;
constexpr std::uint32_t kSecondYByte = 2;  // a pair's second Y follows its U
constexpr std::uint32_t kBitsPerByte = 8;
constexpr std::uint32_t kByte = 0xFFu;
constexpr std::uint32_t kSecondYShift = 16;

// Four-byte stores spill into the next pixel, which is written after; the
// last pixel is stored exactly.
template <std::size_t kSourceBytes>
void Sample24Row(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                 std::int32_t count) {
  // Must run in ascending order, because each four-byte store puts a stray byte on the next
  // pixel's first. With count 5, stores at 0, 3, 6 and 9 reach byte 12, which the final three-byte
  // store at 12 rewrites.
  std::int32_t k = 0;
  for (; k + 1 < count; ++k) PutLe32(destination + k * kRgb24Bytes, GetLe32(sourceLine + columns[k] * kSourceBytes));
  if (k < count) PutLe24(destination + k * kRgb24Bytes, GetLe32(sourceLine + columns[k] * kSourceBytes));
}
}  // namespace

void Sample32To24RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                             std::int32_t count, std::uint32_t /*lineBytes*/) {
  Sample24Row<kRgb32Bytes>(destination, sourceLine, columns, count);
}

void Sample24RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t count, std::uint32_t /*lineBytes*/) {
  Sample24Row<kRgb24Bytes>(destination, sourceLine, columns, count);
}

void Sample16RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t count, std::uint32_t /*lineBytes*/) {
  for (std::int32_t k = 0; k < count; ++k) {
    // Moves exactly two bytes per pixel, so nothing spills; a count of 0, which the SSSE3 kernel
    // can pass for its remainder, writes nothing.
    PutLe16(destination + k * kRgb565Bytes, GetLe16(sourceLine + columns[k] * kRgb565Bytes));
  }
}

void Yuy2RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                     std::int32_t pairs, std::uint32_t pairPhase, std::int32_t /*readableBytes*/) {
  for (std::ptrdiff_t m = 0; m < pairs; ++m) {
    // No phase here: a Y sits at its own pixel's address, while only the second pixel needs its
    // pair located.
    const std::uint32_t first = columns[2 * m] * kYuy2PixelBytes;
    const std::uint32_t second = columns[2 * m + 1] * kYuy2PixelBytes + pairPhase;
    // Masking works from the pair boundary, so the phase is taken off again to index from
    // sourceLine. The sum is signed because it can be negative: phase 2 and column 0 give second =
    // 2, masked to 0, hence −2.
    const std::uint8_t* pair =
        sourceLine + (static_cast<std::ptrdiff_t>(second & kPairStartMask) - static_cast<std::ptrdiff_t>(pairPhase));
    const std::uint32_t word = GetLe32(pair);
    // Shifts by 0 or 16 bits, as the second pixel is its pair's first or second.
    const std::uint32_t secondY = word >> ((second & kSecondYByte) * kBitsPerByte) & kByte;
    // For a first Y of 0x10, word 0x80305020 and second Y 0x30, this stores 0x80305010.
    PutLe32(destination + m * kPairBytes, sourceLine[first] | secondY << kSecondYShift | (word & kUvBytes));
  }
}

// One table per family, indexed by form.
SampledRow PickSample32To24Row(Form form) {
  // Entries must stand in the order of Form's values, since the cast value is the index.
  constexpr SampledRow kRows[] = {Sample32To24RowPortable, Sample32To24RowSsse3, Sample32To24RowAvx2,
                                  Sample32To24RowGather};
  return kRows[static_cast<std::uint32_t>(form) % pixel_kernels::kFormCount];
}
SampledRow PickSample24Row(Form form) {
  constexpr SampledRow kRows[] = {Sample24RowPortable, Sample24RowSsse3, Sample24RowAvx2, Sample24RowGather};
  return kRows[static_cast<std::uint32_t>(form) % pixel_kernels::kFormCount];
}
SampledRow PickSample16Row(Form form) {
  constexpr SampledRow kRows[] = {Sample16RowPortable, Sample16RowSsse3, Sample16RowAvx2, Sample16RowGather};
  return kRows[static_cast<std::uint32_t>(form) % pixel_kernels::kFormCount];
}
SampledRow PickHalve32To24Row(Form form) {
  // Gather shares the AVX2 row; callers must test for nullptr before calling.
  return form == Form::Avx2 || form == Form::Gather ? Halve32To24RowAvx2 : nullptr;
}
Yuy2Row PickYuy2Row(Form form) {
  constexpr Yuy2Row kRows[] = {Yuy2RowPortable, Yuy2RowSsse3, Yuy2RowAvx2, Yuy2RowGather};
  return kRows[static_cast<std::uint32_t>(form) % pixel_kernels::kFormCount];
}

}  // namespace usbdisp::scale_kernels
