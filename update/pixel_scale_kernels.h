// The interchangeable line kernels behind the scalers, one per instruction
// set. Each copies the pixels a destination line samples, given the sampled
// columns as source pixel numbers. The scalers pick one per
// call; tests call each directly to prove they write the same bytes. The
// vector kernels may run only inside a plat::ExtendedStateScope that
// reported their feature.
#pragma once
#include <cstdint>

#include "update/pixel_sampling.h"

namespace usbdisp::scale_kernels {

using sampling::Column;

// Every kernel may read four bytes from each sampled pixel's first, so the
// caller passes only the leading columns whose four bytes lie inside the
// source line.
constexpr std::uint32_t kSampleReadBytes = 4;

// Writes `count` pixels, and nothing past them: 3 bytes from 32-bit or
// 24-bit source pixels, or 2 bytes from 16-bit ones.
using SampledRow = void (*)(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                            std::int32_t count);

void Sample32To24RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                             std::int32_t count);
void Sample32To24RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t count);
void Sample24RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t count);
void Sample24RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                     std::int32_t count);
void Sample16RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t count);
void Sample16RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                     std::int32_t count);

// Packed 4:2:2 YUV: writes `pairs` whole destination pairs (4 bytes each)
// from the sampled columns 0 .. 2 × pairs − 1, counted from the line's first
// pixel, which lies `pairPhase` bytes (0 or 2) into its pair. A destination pair takes the Y of both its pixels and the U and
// V of the pair holding its second pixel. Reads stay inside sampled pairs.
using Yuy2Row = void (*)(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                         std::int32_t pairs, std::uint32_t pairPhase);

void Yuy2RowPortable(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                     std::int32_t pairs, std::uint32_t pairPhase);
void Yuy2RowAvx2(std::uint8_t* destination, const std::uint8_t* sourceLine, const Column* columns,
                 std::int32_t pairs, std::uint32_t pairPhase);

// The best kernels that the given plat::kVector* features allow.
SampledRow PickSample32To24Row(std::uint32_t features);
SampledRow PickSample24Row(std::uint32_t features);
SampledRow PickSample16Row(std::uint32_t features);
Yuy2Row PickYuy2Row(std::uint32_t features);

}  // namespace usbdisp::scale_kernels
