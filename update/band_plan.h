// The band planner: a rectangle's lines go out in bands, each as many lines
// as the staging buffer holds, so that every staged copy stays inside it.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "update/rect_geometry.h"

namespace usbdisp {

// How many lines of `bytesPerLine` fit `capacity` (0 when none does).
constexpr std::int32_t LinesPerBand(std::uint64_t bytesPerLine, std::uint64_t capacity) {
  if (bytesPerLine == 0) return 0;
  const std::uint64_t lines = capacity / bytesPerLine;
  return lines > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(lines);
}

// Lines [Top, Top + Lines) of a rectangle.
struct Band {
  std::int32_t Top;
  std::int32_t Lines;
};

// Calls fn(band) for the rectangle's lines from top to bottom, in bands of
// as many lines of bytesPerLine as fit capacity (the last may hold fewer).
// False at the first band fn returns false for, and when no line fits (then
// nothing is called); true when every band went out.
template <typename Fn>
[[nodiscard]] bool ForEachBand(const UpdateRectangle& rectangle, std::uint64_t bytesPerLine, std::uint64_t capacity, Fn&& fn) {
  const std::int32_t band = LinesPerBand(bytesPerLine, capacity);
  if (band <= 0) return false;
  for (std::int64_t top = rectangle.Top; top < rectangle.Bottom;) {
    const auto lines = static_cast<std::int32_t>(Min<std::int64_t>(band, rectangle.Bottom - top));
    if (!fn(Band{static_cast<std::int32_t>(top), lines})) return false;
    top += lines;
  }
  return true;
}

// Where the lines of a picture rectangle go out. The width rule can carry a
// rectangle up to 3 pixels past the right edge of a picture whose width is
// not a multiple of 4 (1366-pixel modes); its lines run on into the next
// line, and on the mode's last line they would run past the visible frame.
// When the picture fills the mode, the rectangle's last two lines are then
// sent from `Shift` pixels earlier, the end of the line above, so that they
// end with the frame; the senders stage them as the contiguous picture holds
// them. Lines from ShiftedFrom on are shifted (none when it is the bottom).
struct LinePlan {
  std::int32_t ShiftedFrom;
  std::int32_t Shift;
};
LinePlan PlanLines(const DeviceExtension* extension, const UpdateRectangle& picture, std::int32_t pictureWidth,
                   std::int32_t pictureHeight);

// A band as the line plan places it: `Lines` lines starting at picture
// pixel (Left, First), which is the rectangle's own left edge and top line
// or, for shifted lines, the end of the line above.
struct PlacedBand {
  std::int32_t Lines;
  std::int32_t Left;
  std::int32_t First;
};

// The bands of a picture rectangle of a pictureWidth x pictureHeight picture
// (see ForEachBand), the unshifted lines first, then the shifted ones; no
// band holds both.
template <typename Fn>
[[nodiscard]] bool ForEachPlacedBand(const DeviceExtension* extension, const UpdateRectangle& picture, std::int32_t pictureWidth,
                       std::int32_t pictureHeight, std::uint64_t bytesPerLine, Fn&& fn) {
  const LinePlan plan = PlanLines(extension, picture, pictureWidth, pictureHeight);
  const auto place = [&](std::int32_t top, std::int32_t bottom, std::int32_t left, std::int32_t linesUp) {
    return ForEachBand({picture.Left, top, picture.Right, bottom}, bytesPerLine, kStagingBufferSize,
                       [&](const Band& band) { return fn(PlacedBand{band.Lines, left, band.Top - linesUp}); });
  };
  return place(picture.Top, plan.ShiftedFrom, picture.Left, 0) &&
         place(plan.ShiftedFrom, picture.Bottom, picture.Left - plan.Shift + pictureWidth, 1);
}

}  // namespace usbdisp
