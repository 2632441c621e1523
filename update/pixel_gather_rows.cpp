// The portable block copy of the gathers and the table of every form.
#include "platform/memory.h"
#include "update/pixel_gather_kernels.h"

namespace usbdisp::gather_kernels {
namespace {

// Frame columns are walked in squares of this many pixels: the frame lines
// a square reads (16 lines of at most 64 bytes) stay in the first-level
// cache while its destination lines are written.
constexpr std::int32_t kTilePixels = 16;

// The block comes by value: the stores go through a byte pointer, which may alias a referenced
// Block, so its fields would have to be reloaded after each one. The constant kBytes fixes the
// length of every small copy.
template <std::uint32_t kBytes>
void CopyBlock(const Block block) {
  constexpr auto kStep = static_cast<std::ptrdiff_t>(kBytes);
  if (block.stepX == kStep) {
    for (std::int32_t y = 0; y < block.height; ++y) {
      plat::CopyMemory(block.destination + y * block.destinationLine, block.origin + y * block.stepY,
                       static_cast<std::size_t>(block.width) * kBytes);
    }
  } else if (block.stepX == -kStep) {
    for (std::int32_t y = 0; y < block.height; ++y) {
      std::uint8_t* out = block.destination + y * block.destinationLine;
      const std::uint8_t* in = block.origin + y * block.stepY;
      // Pixels run backwards through the frame, but the bytes inside each pixel keep their order.
      for (std::ptrdiff_t x = 0; x < block.width; ++x) __builtin_memcpy(out + x * kStep, in - x * kStep, kBytes);
    }
  } else {
    for (std::int32_t tileY = 0; tileY < block.height; tileY += kTilePixels) {
      const std::int32_t endY = block.height - tileY < kTilePixels ? block.height : tileY + kTilePixels;
      for (std::int32_t tileX = 0; tileX < block.width; tileX += kTilePixels) {
        const std::int32_t endX = block.width - tileX < kTilePixels ? block.width : tileX + kTilePixels;
        for (std::int32_t y = tileY; y < endY; ++y) {
          std::uint8_t* out = block.destination + y * block.destinationLine;
          const std::uint8_t* in = block.origin + y * block.stepY;
          for (std::ptrdiff_t x = tileX; x < endX; ++x) __builtin_memcpy(out + x * kStep, in + x * block.stepX, kBytes);
        }
      }
    }
  }
}

// The part of `block` from (x, y) on, width × height pixels of `bytes`.
Block SubBlock(const Block& block, std::uint32_t bytes, std::int32_t x, std::int32_t y, std::int32_t width,
               std::int32_t height) {
  // The origin moves along both steps, so the part's own coordinates start again at (0, 0) while
  // the steps and line distance stay valid.
  return {block.destination + y * block.destinationLine + static_cast<std::ptrdiff_t>(x) * bytes,
          block.destinationLine,
          block.origin + x * block.stepX + y * block.stepY,
          block.stepX,
          block.stepY,
          width,
          height};
}

}  // namespace

// The three parts cover the block without overlap. A 37 × 10 block in 16 × 4 tiles gives 32 × 8
// pixels to `tiles`, then a right strip of 5 × 10 and a bottom strip of 32 × 2.
void SplitIntoTiles(const Block& block, std::int32_t tileWidth, std::int32_t tileHeight, TileRun tiles) {
  const std::int32_t wholeWidth = block.width - block.width % tileWidth;
  const std::int32_t wholeHeight = block.height - block.height % tileHeight;
  if (wholeWidth > 0 && wholeHeight > 0) tiles(SubBlock(block, kVectorPixelBytes, 0, 0, wholeWidth, wholeHeight));
  // This strip has the block's full height, so it takes the bottom right corner too; a block
  // narrower than one tile is copied here entirely.
  if (wholeWidth < block.width) {
    CopyBlock<kVectorPixelBytes>(
        SubBlock(block, kVectorPixelBytes, wholeWidth, 0, block.width - wholeWidth, block.height));
  }
  if (wholeWidth > 0 && wholeHeight < block.height) {
    CopyBlock<kVectorPixelBytes>(
        SubBlock(block, kVectorPixelBytes, 0, wholeHeight, wholeWidth, block.height - wholeHeight));
  }
}

void CopyBlockPortable(const Block& block, std::uint32_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: CopyBlock<1>(block); break;
    case 2: CopyBlock<2>(block); break;
    case 3: CopyBlock<3>(block); break;
    // Any size other than 1 to 3 is copied as 4 bytes, so callers must keep to the allowed range.
    default: CopyBlock<4>(block); break;
  }
}

RotateBlock PickRotateBlock(Form form) {
  // The entries must stay in the order of Form's values. The modulo keeps the index inside the
  // table: a value of 4 wraps to 0, the portable nullptr.
  constexpr RotateBlock kBlocks[] = {nullptr, RotateBlockSsse3, RotateBlockAvx2, RotateBlockGather};
  return kBlocks[static_cast<std::uint32_t>(form) % pixel_kernels::kFormCount];
}

}  // namespace usbdisp::gather_kernels
