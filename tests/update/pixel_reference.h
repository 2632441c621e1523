// Straightforward per-pixel versions of the pixel routines, written from
// their definitions, against which the fast ones are compared.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "update/pixel_gather.h"

namespace usbdisp::testing {

using Bytes = std::vector<std::uint8_t>;

// The C++ standard fixes the output sequence of mt19937, so a seed gives the same bytes with every
// library and a failing case can be repeated.
inline Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

inline void ReferenceConvert32To24(std::uint8_t* destination, const std::uint8_t* source, int destinationStep,
                                   int sourceStep, int width, int height) {
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      // Keeps the first three bytes of each four-byte pixel and drops the fourth: pixel 2 goes
      // from source bytes 8 to 10 to destination bytes 6 to 8.
      for (int b = 0; b < 3; ++b) destination[i * destinationStep + j * 3 + b] = source[i * sourceStep + j * 4 + b];
    }
  }
}

// Nearest-neighbour sampling: each destination pixel takes the first
// destinationBytes of the sampled source pixel.
inline void ReferenceScale(std::uint8_t* destination, const std::uint8_t* source, int destinationStep, int sourceStep,
                           int destinationBytes, int sourceBytes, int destinationWidth, int destinationHeight,
                           std::uint32_t sourceWidth, std::uint32_t sourceHeight) {
  if (destinationWidth <= 0 || destinationHeight <= 0) return;
  // Single precision and truncation are part of the definition. The fast scalers are compared byte
  // for byte, so computing this ratio in double or with integers could pick a neighbouring column
  // at some sizes. Four columns to two give the ratio 2 and columns 0 and 2; two to four give 0.5
  // and columns 0, 0, 1, 1.
  const float xRatio = static_cast<float>(sourceWidth) / static_cast<float>(destinationWidth);
  const float yRatio = static_cast<float>(sourceHeight) / static_cast<float>(destinationHeight);
  for (int i = 0; i < destinationHeight; ++i) {
    const int sy = static_cast<int>(static_cast<float>(i) * yRatio);
    for (int j = 0; j < destinationWidth; ++j) {
      const int sx = static_cast<int>(static_cast<float>(j) * xRatio);
      for (int b = 0; b < destinationBytes; ++b) {
        destination[i * destinationStep + j * destinationBytes + b] = source[sy * sourceStep + sx * sourceBytes + b];
      }
    }
  }
}

// The packed-YUV scaler's addressing, step by step as defined.
inline void ReferenceScaleYuy2(std::uint8_t* destination, const std::uint8_t* source, int destinationStep,
                               int sourceStep, int destinationWidth, int destinationHeight, std::uint32_t sourceWidth,
                               std::uint32_t sourceHeight) {
  if (destinationWidth <= 0 || destinationHeight <= 0) return;
  const float xRatio = static_cast<float>(sourceWidth) / static_cast<float>(destinationWidth);
  const float yRatio = static_cast<float>(sourceHeight) / static_cast<float>(destinationHeight);
  int accumulated = 0;
  for (int i = 0; i < destinationHeight; ++i) {
    const int sy = static_cast<int>(static_cast<float>(i) * yRatio);
    // The line start is counted in two-byte pixels and taken from the running sum of steps, so an
    // odd step does not lose its half pixel on every line: a step of 5 starts the lines at pixels
    // 0, 2 and 5.
    const int lineStart = accumulated / 2;
    for (int k = 0; k < destinationWidth; ++k) {
      const int sx = static_cast<int>(static_cast<float>(k) * xRatio);
      const auto p = static_cast<std::uint32_t>(sx + (sourceStep / 2) * sy);
      const auto q = static_cast<std::uint32_t>(lineStart + k);
      destination[lineStart * 2 + 2 * k] = source[2 * p];
      // Both pixels of a pair write the shared bytes 1 and 3, so the one written last decides
      // them. Where a pair straddles two lines, the later line replaces what the earlier one
      // stored, so the order of both loops is part of the result.
      destination[4 * (q / 2) + 1] = source[4 * (p / 2) + 1];
      destination[4 * (q / 2) + 3] = source[4 * (p / 2) + 3];
    }
    accumulated += destinationStep;
  }
}

// Copies one pixel of a frame, or zeros for a place outside it.
inline void ReferencePixel(std::uint8_t* out, const FrameView& frame, std::int64_t x, std::int64_t y) {
  const bool inside = x >= 0 && y >= 0 && x < frame.Width && y < frame.Height;
  for (std::uint32_t b = 0; b < frame.BytesPerPixel; ++b) {
    // The caller's buffer must have room for BytesPerPixel bytes; the 64-bit coordinates let
    // negative or far-off places be tested without wrapping.
    out[b] = inside ? frame.Pixels[y * frame.Pitch + x * frame.BytesPerPixel + b] : 0;
  }
}

inline Bytes ReferenceGatherRotated(const FrameView& frame, const PixelRectangle& picture, std::uint32_t rotation) {
  Bytes out;
  std::uint8_t pixel[4];
  for (int y = picture.Top; y < picture.Bottom; ++y) {
    for (int x = picture.Left; x < picture.Right; ++x) {
      const bool quarter = rotation == 1 || rotation == 3;
      // A quarter turn swaps the sides of the picture. Its bounds are checked before the mapping,
      // so MapPixelToFrame is only asked about pixels that belong to the picture.
      const int pictureWidth = quarter ? frame.Height : frame.Width;
      const int pictureHeight = quarter ? frame.Width : frame.Height;
      if (x < 0 || y < 0 || x >= pictureWidth || y >= pictureHeight) {
        out.insert(out.end(), frame.BytesPerPixel, 0);
        continue;
      }
      int fx = x;
      int fy = y;
      MapPixelToFrame(fx, fy, frame.Width, frame.Height, rotation);
      ReferencePixel(pixel, frame, fx, fy);
      out.insert(out.end(), pixel, pixel + frame.BytesPerPixel);
    }
  }
  return out;
}

// One run along a frame line: pixel k shows (firstColumn + k × step, row)
// when that lies inside `area` and the frame, zero bytes otherwise.
inline Bytes ReferenceGatherRun(const FrameView& frame, const PixelRectangle& area, std::int64_t row,
                                std::int64_t firstColumn, int step, int count) {
  Bytes out;
  std::uint8_t pixel[4];
  for (int k = 0; k < count; ++k) {
    const std::int64_t x = firstColumn + static_cast<std::int64_t>(k) * step;
    const bool inArea = x >= area.Left && x < area.Right && row >= area.Top && row < area.Bottom;
    // Column -1 is outside every frame, so a pixel outside the area comes back as zeros through
    // the same path as one outside the frame. An area larger than the frame therefore needs no
    // check of its own.
    ReferencePixel(pixel, frame, inArea ? x : -1, row);
    out.insert(out.end(), pixel, pixel + frame.BytesPerPixel);
  }
  return out;
}

}  // namespace usbdisp::testing
