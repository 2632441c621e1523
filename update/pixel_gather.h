// Coordinate maps of the rotated picture and the kernels that gather a
// rectangle's pixels from a frame in rotated, left-right mirrored or
// top-bottom flipped order. Pure: plain buffers, sizes and rectangles.
#pragma once
#include <cstddef>
#include <cstdint>

#include "public/client_records.h"

namespace usbdisp {

// Rotation by quarter turns: 1 clockwise (the frame's top edge shows on the
// right), 2 a half turn, 3 counter-clockwise. For 1 and 3 the picture is
// the frame's height wide and its width high.
constexpr std::uint32_t kRotateNone = 0;
constexpr std::uint32_t kRotateClockwise = 1;
constexpr std::uint32_t kRotateHalf = 2;
constexpr std::uint32_t kRotateCounterClockwise = 3;

// Left, top, right, bottom; right and bottom exclusive: the update path's
// one rectangle type.
using PixelRectangle = UpdateRectangle;

// A frame of width × height pixels of bytesPerPixel (1 to 4) bytes, lines
// pitch bytes apart.
struct FrameView {
  const std::uint8_t* Pixels;
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t Pitch;
  std::uint32_t BytesPerPixel;
};

// Maps a rectangle corner of a width × height frame to the rotated picture.
void MapCornerToDevice(std::int32_t& x, std::int32_t& y, std::int32_t width, std::int32_t height,
                       std::uint32_t rotation);
// Gives the frame pixel that pixel (x, y) of the rotated picture shows.
void MapPixelToFrame(std::int32_t& x, std::int32_t& y, std::int32_t width, std::int32_t height,
                     std::uint32_t rotation);
// A frame rectangle's place in the rotated picture: two opposite corners
// through MapCornerToDevice (for a half turn, W − right, H − bottom, W − left,
// H − top). Rotations outside 1..3 leave it as it is.
PixelRectangle MapRectangleToDevice(const PixelRectangle& rectangle, std::int32_t width, std::int32_t height,
                                    std::uint32_t rotation);

// Each gather writes (right − left) × (bottom − top) pixels of the frame's
// bytesPerPixel, line after line with no gap, and returns false, writing
// nothing, when the rectangle is empty, the frame is malformed or the bytes
// would not fit `capacity`. Pixels of the rectangle that lie outside the
// frame (or the picture) are written as zero bytes: nothing is read outside
// the frame.
//
// Rotated: picture rectangle `picture`, pixel (x, y) showing the frame pixel
// MapPixelToFrame(x, y); copied in tiles so that frame columns are read a
// cache line at a time.
bool GatherRotated(std::uint8_t* destination, std::size_t capacity, const FrameView& frame,
                   const PixelRectangle& picture, std::uint32_t rotation);
// One run of `count` pixels along a frame line: pixel k shows frame pixel
// (firstColumn + k × step, row), step 1 or −1, when that lies inside `area`
// (a rectangle of the frame), and zero bytes otherwise. Writes count ×
// bytesPerPixel bytes; nothing is read outside `area` and the frame.
void GatherRun(std::uint8_t* destination, const FrameView& frame, const PixelRectangle& area, std::int64_t row,
               std::int64_t firstColumn, std::int32_t step, std::int32_t count);

}  // namespace usbdisp
