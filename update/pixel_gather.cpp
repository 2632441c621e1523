/*
 * Copies rectangles and single runs of pixels out of a frame into a packed buffer, optionally
 * turned by a display rotation, with zeros for places outside the frame. The mapping functions
 * translate corners, rectangles and pixels between the frame and its rotated picture.
 * GatherRotated checks and clips the request, finds the frame pixel under the first kept place and
 * hands a block with two byte steps to a copy kernel. GatherRun does one row, forwards or
 * backwards. Nothing is kept between calls.
 */
#include "update/pixel_gather.h"

#include "platform/memory.h"
#include "update/pixel_gather_kernels.h"

namespace usbdisp {
namespace {

using gather_kernels::Block;
constexpr std::uint32_t kMaxBytesPerPixel = 4;

// The pitch is compared in 64 bits so that a huge width cannot wrap to a small line size. A frame
// of 100 pixels at 3 bytes needs a pitch of at least 300.
bool FrameIsSound(const FrameView& frame) {
  return frame.Pixels != nullptr && frame.Width > 0 && frame.Height > 0 && frame.BytesPerPixel >= 1 &&
         frame.BytesPerPixel <= kMaxBytesPerPixel &&
         static_cast<std::int64_t>(frame.Pitch) >= static_cast<std::int64_t>(frame.Width) * frame.BytesPerPixel;
}

// a − b modulo 2^32: a client's extreme rectangle maps to some rectangle
// (that the senders then bound) instead of overflowing.
constexpr std::int32_t Wrapped(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int64_t Larger(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
std::int64_t Smaller(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

// The destination of a gather: the rectangle's size and its bytes.
struct Target {
  std::uint8_t* destination;
  // Width times bytes per pixel: gathered lines follow each other without padding, whatever the
  // frame's pitch.
  std::ptrdiff_t lineBytes;
  std::size_t totalBytes;
};

// Checks what every gather needs; false when nothing may be written.
bool PrepareTarget(std::uint8_t* destination, std::size_t capacity, const FrameView& frame,
                   const PixelRectangle& rectangle, Target* target) {
  if (destination == nullptr || !FrameIsSound(frame)) return false;
  // The extents are taken in 64 bits because Right minus Left of two extreme 32-bit values does
  // not fit in 32.
  const std::int64_t width = static_cast<std::int64_t>(rectangle.Right) - rectangle.Left;
  const std::int64_t height = static_cast<std::int64_t>(rectangle.Bottom) - rectangle.Top;
  if (width <= 0 || height <= 0) return false;
  const std::uint64_t lineBytes = static_cast<std::uint64_t>(width) * frame.BytesPerPixel;
  // Dividing avoids overflow in height times lineBytes, and lineBytes is at least 1 here. With a
  // capacity of 100 and 30-byte lines, three lines pass and four are refused.
  if (static_cast<std::uint64_t>(height) > capacity / lineBytes) return false;
  *target = {destination, static_cast<std::ptrdiff_t>(lineBytes), static_cast<std::size_t>(lineBytes * height)};
  return true;
}

// The part of `rectangle` inside a width × height area; zeroes the target
// when that is less than all of it. False when nothing is inside.
bool ClipToArea(const PixelRectangle& rectangle, std::int32_t width, std::int32_t height, const Target& target,
                PixelRectangle* inside) {
  const std::int64_t left = Larger(rectangle.Left, 0);
  const std::int64_t top = Larger(rectangle.Top, 0);
  const std::int64_t right = Smaller(rectangle.Right, width);
  const std::int64_t bottom = Smaller(rectangle.Bottom, height);
  // Zeroing has to come before the copy, which then overwrites only the inside part and leaves the
  // margins zero.
  if (left != rectangle.Left || top != rectangle.Top || right != rectangle.Right || bottom != rectangle.Bottom) {
    plat::ZeroMemory(target.destination, target.totalBytes);
  }
  // PrepareTarget lets only non-empty rectangles through, so an empty intersection means something
  // was clipped and the target is already zeroed.
  if (left >= right || top >= bottom) return false;
  *inside = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
             static_cast<std::int32_t>(bottom)};
  return true;
}

const std::uint8_t* FramePixel(const FrameView& frame, std::int32_t x, std::int32_t y) {
  return frame.Pixels + static_cast<std::ptrdiff_t>(y) * frame.Pitch +
         static_cast<std::ptrdiff_t>(x) * frame.BytesPerPixel;
}

std::uint8_t* TargetPixel(const Target& target, std::uint32_t bytesPerPixel, std::int64_t x, std::int64_t line) {
  return target.destination + line * target.lineBytes + x * bytesPerPixel;
}

// 32-bit frames run the form chosen for the processor, others the portable copy.
void CopyRotatedBlock(const Block& block, std::uint32_t bytesPerPixel) {
  // The scope stays open while the chosen kernel runs. When no kernel exists for the form, control
  // falls through to the portable copy.
  if (bytesPerPixel == gather_kernels::kVectorPixelBytes) {
    const pixel_kernels::FormScope scope(pixel_kernels::Family::Rotate);
    const gather_kernels::RotateBlock rotate = gather_kernels::PickRotateBlock(scope.Chosen());
    if (rotate != nullptr) {
      rotate(block);
      return;
    }
  }
  gather_kernels::CopyBlockPortable(block, bytesPerPixel);
}

}  // namespace

// Maps a point on the grid between pixels from frame to picture, so it subtracts from the full
// width or height, without the 1 that MapPixelToFrame takes off. Both sizes are the unrotated
// frame's. In an 800 by 600 frame, clockwise, corner (10, 20) becomes (580, 10).
void MapCornerToDevice(std::int32_t& x, std::int32_t& y, std::int32_t width, std::int32_t height,
                       std::uint32_t rotation) {
  // Both inputs are saved first because x is overwritten before y is computed from it.
  const std::int32_t frameX = x;
  const std::int32_t frameY = y;
  switch (rotation) {
    case kRotateClockwise: x = Wrapped(height, frameY); y = frameX; break;
    case kRotateHalf: x = Wrapped(width, frameX); y = Wrapped(height, frameY); break;
    case kRotateCounterClockwise: x = frameY; y = Wrapped(width, frameX); break;
    default: break;
  }
}

// Goes the opposite way to MapCornerToDevice: from a picture pixel to the frame pixel shown there,
// again with the unrotated frame's sizes. In an 800 by 600 frame, clockwise, picture pixel (579,
// 10) shows frame pixel (10, 20).
void MapPixelToFrame(std::int32_t& x, std::int32_t& y, std::int32_t width, std::int32_t height,
                     std::uint32_t rotation) {
  const std::int32_t pictureX = x;
  const std::int32_t pictureY = y;
  switch (rotation) {
    case kRotateClockwise: x = pictureY; y = Wrapped(height - 1, pictureX); break;
    case kRotateHalf: x = Wrapped(width - 1, pictureX); y = Wrapped(height - 1, pictureY); break;
    case kRotateCounterClockwise: x = Wrapped(width - 1, pictureY); y = pictureX; break;
    default: break;
  }
}

PixelRectangle MapRectangleToDevice(const PixelRectangle& rectangle, std::int32_t width, std::int32_t height,
                                    std::uint32_t rotation) {
  // A quarter turn makes a different pair of corners the top left and bottom right, so those are
  // selected before mapping to keep Left below Right. In an 800 by 600 frame, clockwise, {10, 20,
  // 110, 70} becomes {530, 10, 580, 110}.
  PixelRectangle mapped = rectangle;
  switch (rotation) {
    case kRotateClockwise:
      mapped = {rectangle.Left, rectangle.Bottom, rectangle.Right, rectangle.Top};
      break;
    case kRotateCounterClockwise:
      mapped = {rectangle.Right, rectangle.Top, rectangle.Left, rectangle.Bottom};
      break;
    case kRotateHalf:
      return {Wrapped(width, rectangle.Right), Wrapped(height, rectangle.Bottom), Wrapped(width, rectangle.Left),
              Wrapped(height, rectangle.Top)};
    default:
      return rectangle;
  }
  MapCornerToDevice(mapped.Left, mapped.Top, width, height, rotation);
  MapCornerToDevice(mapped.Right, mapped.Bottom, width, height, rotation);
  return mapped;
}

bool GatherRotated(std::uint8_t* destination, std::size_t capacity, const FrameView& frame,
                   const PixelRectangle& picture, std::uint32_t rotation) {
  // The rotation indexes the step tables below, so larger values must stop here.
  if (rotation > kRotateCounterClockwise) return false;
  Target target{};
  if (!PrepareTarget(destination, capacity, frame, picture, &target)) return false;
  const bool quarterTurn = rotation == kRotateClockwise || rotation == kRotateCounterClockwise;
  // A quarter turn swaps the sides: an 800 by 600 frame gives a 600 by 800 picture to clip
  // against.
  const std::int32_t pictureWidth = quarterTurn ? frame.Height : frame.Width;
  const std::int32_t pictureHeight = quarterTurn ? frame.Width : frame.Height;
  PixelRectangle inside{};
  // With nothing inside, the zeroed target is a complete result, hence true; false means nothing
  // was written.
  if (!ClipToArea(picture, pictureWidth, pictureHeight, target, &inside)) return true;

  // Each rotation walks the frame along a fixed pair of byte steps.
  const auto pixel = static_cast<std::ptrdiff_t>(frame.BytesPerPixel);
  const auto line = static_cast<std::ptrdiff_t>(frame.Pitch);
  // The entries follow the order of the rotation values and must agree with MapPixelToFrame.
  // Clockwise, one picture pixel to the right is one frame line up, and one picture line down is
  // one frame pixel to the right.
  const std::ptrdiff_t stepX[] = {pixel, -line, -pixel, line};
  const std::ptrdiff_t stepY[] = {line, pixel, -line, -pixel};
  std::int32_t originX = inside.Left;
  std::int32_t originY = inside.Top;
  MapPixelToFrame(originX, originY, frame.Width, frame.Height, rotation);
  // The copy starts as far into the target as clipping moved the corner: a picture whose Left is
  // -5 starts at target column 5.
  const Block block{TargetPixel(target, frame.BytesPerPixel, static_cast<std::int64_t>(inside.Left) - picture.Left,
                                static_cast<std::int64_t>(inside.Top) - picture.Top),
                    target.lineBytes,
                    FramePixel(frame, originX, originY),
                    stepX[rotation],
                    stepY[rotation],
                    inside.Right - inside.Left,
                    inside.Bottom - inside.Top};
  CopyRotatedBlock(block, frame.BytesPerPixel);
  return true;
}

// Only the sign of step counts: above zero the columns rise by one, otherwise they fall by one. No
// capacity is passed, so the destination must have room for count pixels.
void GatherRun(std::uint8_t* destination, const FrameView& frame, const PixelRectangle& area, std::int64_t row,
               std::int64_t firstColumn, std::int32_t step, std::int32_t count) {
  if (destination == nullptr || count <= 0) return;
  const std::size_t pixel = frame.BytesPerPixel;
  const std::int64_t left = Larger(area.Left, 0);
  const std::int64_t right = Smaller(area.Right, frame.Width);
  const bool rowInside = FrameIsSound(frame) && row >= Larger(area.Top, 0) && row < Smaller(area.Bottom, frame.Height);
  // The pixels k in [first, last) read columns inside [left, right).
  std::int64_t first = 0;
  std::int64_t last = 0;
  if (rowInside && step > 0) {
    first = Larger(0, left - firstColumn);
    last = Smaller(count, right - firstColumn);
  } else if (rowInside) {
    // Going backwards, pixel k reads firstColumn - k, which moves the bounds by one. With columns
    // 0 to 99 and firstColumn 102, first is 3, and pixel 3 reads column 99.
    first = Larger(0, firstColumn - right + 1);
    last = Smaller(count, firstColumn - left + 1);
  }
  // Covers an unsound frame, a row outside and a run that misses the area. It must precede the
  // casts below, since last can be negative here.
  if (first >= last) {
    plat::ZeroMemory(destination, static_cast<std::size_t>(count) * pixel);
    return;
  }
  plat::ZeroMemory(destination, static_cast<std::size_t>(first) * pixel);
  plat::ZeroMemory(destination + static_cast<std::size_t>(last) * pixel, static_cast<std::size_t>(count - last) * pixel);
  // The first kept pixel's column lies inside the frame, so narrowing it to 32 bits loses nothing.
  const std::int64_t column = step > 0 ? firstColumn + first : firstColumn - first;
  const Block block{destination + static_cast<std::size_t>(first) * pixel,
                    0,
                    FramePixel(frame, static_cast<std::int32_t>(column), static_cast<std::int32_t>(row)),
                    step > 0 ? static_cast<std::ptrdiff_t>(pixel) : -static_cast<std::ptrdiff_t>(pixel),
                    0,
                    static_cast<std::int32_t>(last - first),
                    1};
  gather_kernels::CopyBlockPortable(block, frame.BytesPerPixel);
}

}  // namespace usbdisp
