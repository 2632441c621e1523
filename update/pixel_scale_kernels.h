// The interchangeable line kernels behind the scalers, in every form. Each
// copies the pixels a destination line samples, given the sampled columns
// as source pixel numbers (ascending: the sampling is monotonic). The
// scalers run the form chosen for the processor; tests call each directly
// to prove they write the same bytes. The vector kernels may run only
// inside a plat::ExtendedStateScope that reported their feature.
#pragma once
#include <cstdint>

#include "update/pixel_kernel_choice.h"
#include "update/pixel_sampling.h"

namespace usbdisp::scale_kernels {

using pixel_kernels::Form;
using sampling::Column;

// Every kernel may read four bytes from each sampled pixel's first, so the
// caller passes only the leading columns whose four bytes lie inside the
// source line; `lineBytes` is the source line's length, inside which the
// shuffle kernels read whole windows.
constexpr std::uint32_t kSampleReadBytes = 4;

// Writes `count` pixels, and nothing past them: 3 bytes from 32-bit or
// 24-bit source pixels, or 2 bytes from 16-bit ones.
using SampledRow = void (*)(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                            std::int32_t count, std::uint32_t lineBytes);

void Sample32To24RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                             std::int32_t count, std::uint32_t lineBytes);
void Sample32To24RowSsse3(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                          std::int32_t count, std::uint32_t lineBytes);
void Sample32To24RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t count, std::uint32_t lineBytes);
void Sample32To24RowGather(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                           std::int32_t count, std::uint32_t lineBytes);
void Sample24RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t count, std::uint32_t lineBytes);
void Sample24RowSsse3(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                      std::int32_t count, std::uint32_t lineBytes);
void Sample24RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                     std::int32_t count, std::uint32_t lineBytes);
void Sample24RowGather(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                       std::int32_t count, std::uint32_t lineBytes);
void Sample16RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t count, std::uint32_t lineBytes);
void Sample16RowSsse3(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                      std::int32_t count, std::uint32_t lineBytes);
void Sample16RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                     std::int32_t count, std::uint32_t lineBytes);
void Sample16RowGather(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                       std::int32_t count, std::uint32_t lineBytes);

// An exact 2:1 shrink of 32-bit pixels: columns[k] is columns[0] + 2k, so
// the row needs no sampled columns beyond the first; AVX2 only.
void Halve32To24RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                        std::int32_t count, std::uint32_t lineBytes);

// Packed 4:2:2 YUV: writes `pairs` whole destination pairs (4 bytes each)
// from the sampled columns 0 .. 2 × pairs − 1, counted from the line's first
// pixel, which lies `pairPhase` bytes (0 or 2) into its pair. A destination
// pair takes the Y of both its pixels and the U and V of the pair holding
// its second pixel. Reads stay inside sampled pairs, or (shuffle kernels)
// inside the line's pairs: from the pair holding its first pixel to
// `readableBytes` past `sourceLine`.
using Yuy2Row = void (*)(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t pairs, std::uint32_t pairPhase, std::int32_t readableBytes);

void Yuy2RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                     std::int32_t pairs, std::uint32_t pairPhase, std::int32_t readableBytes);
void Yuy2RowSsse3(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                  std::int32_t pairs, std::uint32_t pairPhase, std::int32_t readableBytes);
void Yuy2RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                 std::int32_t pairs, std::uint32_t pairPhase, std::int32_t readableBytes);
void Yuy2RowGather(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                   std::int32_t pairs, std::uint32_t pairPhase, std::int32_t readableBytes);

// The kernels of a form the processor allows.
SampledRow PickSample32To24Row(Form form);
SampledRow PickSample24Row(Form form);
SampledRow PickSample16Row(Form form);
// The exact 2:1 row of a form, or nullptr where the form has none.
SampledRow PickHalve32To24Row(Form form);
Yuy2Row PickYuy2Row(Form form);

}  // namespace usbdisp::scale_kernels
