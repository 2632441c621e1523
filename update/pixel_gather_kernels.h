// The block copies behind the rotated and mirrored gathers, in every form.
// A block is a rectangle of destination pixels and the frame walk that
// fills it; the vector forms serve 4-byte pixels (32-bit desktops), other
// sizes take the portable copy. The vector kernels may run only inside a
// plat::ExtendedStateScope that reported their feature.
#pragma once
#include <cstddef>
#include <cstdint>

#include "update/pixel_kernel_choice.h"

namespace usbdisp::gather_kernels {

using pixel_kernels::Form;

// Pixel (x, y) of the block is read at origin + x × stepX + y × stepY and
// written at destination + y × destinationLine + x × bytes per pixel. The
// steps are those of a rotation: stepX one pixel (forwards or backwards)
// with stepY a line, or stepX a line with stepY one pixel.
struct Block {
  std::uint8_t* destination;
  std::ptrdiff_t destinationLine;
  const std::uint8_t* origin;
  std::ptrdiff_t stepX;
  std::ptrdiff_t stepY;
  std::int32_t width;
  std::int32_t height;
};

constexpr std::uint32_t kVectorPixelBytes = 4;

// Any pixel size from 1 to 4 bytes.
void CopyBlockPortable(const Block& block, std::uint32_t bytesPerPixel);

// Runs `tiles` over the largest part of a block of 4-byte pixels, from its
// first pixel, made of whole tiles of tileWidth × tileHeight, and the
// portable copy over the rest.
using TileRun = void (*)(const Block& block);
void SplitIntoTiles(const Block& block, std::int32_t tileWidth, std::int32_t tileHeight, TileRun tiles);

// 4-byte pixels only.
using RotateBlock = void (*)(const Block& block);
void RotateBlockSsse3(const Block& block);
void RotateBlockAvx2(const Block& block);
void RotateBlockGather(const Block& block);

// The kernel of a vector form, or nullptr for the portable one.
RotateBlock PickRotateBlock(Form form);

}  // namespace usbdisp::gather_kernels
