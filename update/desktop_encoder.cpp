#include "update/desktop_encoder.h"

#include <cstring>

#include "device/registry_settings.h"
#include "platform/memory.h"
#include "public/pixel_formats.h"
#include "transport/pixel_rectangle.h"
#include "update/desktop_frame.h"
#include "update/desktop_shadow.h"
#include "update/frame_send.h"
#include "update/pixel_convert.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kDesktopBytesPerPixel = 4;

inline std::uint32_t PixelAt(const std::uint8_t* line, std::int32_t x) {
  std::uint32_t value;
  std::memcpy(&value, line + static_cast<std::size_t>(x) * kDesktopBytesPerPixel, sizeof value);
  return value;
}

struct Encoding {
  DeviceExtension* Extension;
  DesktopShadow* Shadow;
  DesktopFrame Frame;
  UpdateRectangle Prepared;
  bool Stretch;
};

const std::uint8_t* FrameLine(const Encoding& e, std::int32_t y) {
  return e.Frame.Pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(e.Frame.Pitch);
}

// The changed run of each line of the rectangle: from the first pixel that
// differs from the shadow to the last. A line that changes everywhere costs
// two compares.
void FindChangedSpans(const Encoding& e, const UpdateRectangle& r) {
  for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
    const std::uint8_t* line = FrameLine(e, y);
    const std::uint32_t* slots = ShadowSlot(e.Shadow, 0, y);
    std::int32_t first = r.Left;
    while (first < r.Right && (PixelAt(line, first) | kShadowKnown) == slots[first]) ++first;
    std::int32_t last = r.Right;
    if (first < r.Right) {
      while ((PixelAt(line, last - 1) | kShadowKnown) == slots[last - 1]) --last;
    } else {
      last = first;
    }
    e.Shadow->Spans[y] = {first, last};
  }
}

// Records the staged bytes, which are what went out: the client may have
// drawn over its frame since they were staged. Each pixel is one 4-byte
// load whose fourth byte is masked off; the last one reads a byte past the
// box, which the staging buffer always holds (a frame is below 7 MiB).
void Record(const Encoding& e, const UpdateRectangle& box, const std::uint8_t* staged) {
  for (std::int32_t y = box.Top; y < box.Bottom; ++y) {
    std::uint32_t* slots = ShadowSlot(e.Shadow, 0, y);
    for (std::int32_t x = box.Left; x < box.Right; ++x, staged += kFrameBytesPerPixel) {
      std::uint32_t value;
      std::memcpy(&value, staged, sizeof value);
      slots[x] = (value & kShadowColourMask) | kShadowKnown;
    }
  }
}

void RecordFlat(const Encoding& e, const UpdateRectangle& box, std::uint32_t colour) {
  for (std::int32_t y = box.Top; y < box.Bottom; ++y) {
    std::uint32_t* slots = ShadowSlot(e.Shadow, 0, y);
    for (std::int32_t x = box.Left; x < box.Right; ++x) slots[x] = colour | kShadowKnown;
  }
}

[[nodiscard]] bool SendPixels(const Encoding& e, const UpdateRectangle& box) {
  const std::int32_t width = WidthOf(box);
  const std::int32_t height = HeightOf(box);
  const std::int32_t outStep = width * static_cast<std::int32_t>(kFrameBytesPerPixel);
  Convert32To24(e.Extension->PixelStagingBuffer,
                FrameLine(e, box.Top) + static_cast<std::size_t>(box.Left) * kDesktopBytesPerPixel, outStep,
                e.Frame.Pitch, width, height);
  const auto bytes = static_cast<std::uint32_t>(outStep) * static_cast<std::uint32_t>(height);
  if (!SendFrameRectangle(e.Extension, width, height, box.Left, box.Top, e.Extension->PixelStagingBuffer, bytes,
                          kPixelFormat24Bit, kFrameBytesPerPixel * 8)) {
    return false;
  }
  Record(e, box, e.Extension->PixelStagingBuffer);
  return true;
}

[[nodiscard]] bool SendFlat(const Encoding& e, const UpdateRectangle& box, std::uint32_t colour) {
  std::uint8_t* staging = e.Extension->PixelStagingBuffer;
  constexpr std::uint32_t kPixels = kFlatSourceWidth * kFlatSourceHeight;
  for (std::size_t i = 0; i < kPixels; ++i) {
    staging[i * 3] = static_cast<std::uint8_t>(colour);
    staging[i * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
    staging[i * 3 + 2] = static_cast<std::uint8_t>(colour >> 16);
  }
  const auto width = static_cast<std::uint32_t>(WidthOf(box));
  const auto height = static_cast<std::uint32_t>(HeightOf(box));
  if (!SendPixelRectangle(e.Extension, kFlatSourceWidth, kFlatSourceHeight, width, height, kPixelFormat24Bit,
                          static_cast<std::uint32_t>(box.Left), static_cast<std::uint32_t>(box.Top),
                          e.Extension->ModeWidth * kFrameBytesPerPixel, ScaleFor(kFlatSourceWidth, width),
                          ScaleFor(kFlatSourceHeight, height), staging, kPixels * kFrameBytesPerPixel)) {
    return false;
  }
  RecordFlat(e, box, colour);
  return true;
}

// Whether line y of the box is one colour; *colour gets it.
bool FlatLine(const Encoding& e, const UpdateRectangle& box, std::int32_t y, std::uint32_t* colour) {
  const std::uint8_t* line = FrameLine(e, y);
  const std::uint32_t first = PixelAt(line, box.Left) & kShadowColourMask;
  for (std::int32_t x = box.Left + 1; x < box.Right; ++x) {
    if ((PixelAt(line, x) & kShadowColourMask) != first) return false;
  }
  *colour = first;
  return true;
}

// A run of lines of one colour is worth stretching when its pixel bytes
// exceed the small source and the boxes it may split the rest into.
bool WorthStretching(std::int32_t width, std::int32_t lines) {
  const std::int64_t plain = std::int64_t{width} * lines * kFrameBytesPerPixel;
  const std::int64_t stretched = std::int64_t{kFlatSourceWidth} * kFlatSourceHeight * kFrameBytesPerPixel;
  return lines >= static_cast<std::int32_t>(kFlatSourceHeight) && plain > stretched + 2 * kNewRectangleCostBytes;
}

// Lines [top, bottom) of the box, at least two (the box has two or more).
UpdateRectangle MixedPart(const UpdateRectangle& box, std::int32_t top, std::int32_t bottom) {
  if (bottom - top < 2) {
    if (bottom < box.Bottom) {
      ++bottom;
    } else {
      --top;
    }
  }
  return {box.Left, top, box.Right, bottom};
}

// Sends a box, its runs of flat lines stretched and the lines between them
// as pixels.
[[nodiscard]] bool SendStretched(const Encoding& e, const UpdateRectangle& box) {
  std::int32_t mixedTop = box.Top;  // first line not yet sent
  std::int32_t y = box.Top;
  while (y < box.Bottom) {
    std::uint32_t colour = 0;
    if (!FlatLine(e, box, y, &colour)) {
      ++y;
      continue;
    }
    std::int32_t end = y + 1;
    std::uint32_t next = 0;
    while (end < box.Bottom && FlatLine(e, box, end, &next) && next == colour) ++end;
    if (!WorthStretching(WidthOf(box), end - y)) {
      y = end;
      continue;
    }
    if (mixedTop < y && !SendPixels(e, MixedPart(box, mixedTop, y))) return false;
    if (!SendFlat(e, {box.Left, y, box.Right, end}, colour)) return false;
    mixedTop = end;
    y = end;
  }
  return mixedTop >= box.Bottom || SendPixels(e, MixedPart(box, mixedTop, box.Bottom));
}

// The boxes found so far, strip after strip, each strip's from top to bottom.
struct BoxList {
  UpdateRectangle* Boxes;
  std::size_t Count;
};

// A box may reach past its strip into the rest of the rectangle, where the
// width rule makes it wider than the run: the pixels it covers there are
// sent as they are now, so an overlap with the next strip's box is harmless.
void AddBox(const UpdateRectangle& r, BoxList* list, std::int32_t top, std::int32_t bottom, std::int32_t first,
            std::int32_t last) {
  const std::int32_t width = SendWidthFor(first, last, WidthOf(r));
  const std::int32_t left = first + width > r.Right ? r.Right - width : first;
  if (bottom - top < 2) {
    if (bottom < r.Bottom) {
      ++bottom;
    } else {
      --top;
    }
  }
  if (list->Count < kShadowMaxBoxes) list->Boxes[list->Count++] = {left, top, left + width, bottom};
}

std::int64_t BoxBytes(std::int32_t lines, std::int32_t first, std::int32_t last, std::int32_t limit) {
  return std::int64_t{lines} * SendWidthFor(first, last, limit) * kFrameBytesPerPixel;
}

// Groups the changed lines of a strip into boxes: a line joins the box
// above when the merged box costs no more than a box of its own.
void FindChangedBoxes(const Encoding& e, const UpdateRectangle& strip, BoxList* list) {
  const std::int32_t limit = WidthOf(e.Prepared);
  bool open = false;
  std::int32_t top = 0, bottom = 0, first = 0, last = 0;
  for (std::int32_t y = strip.Top; y < strip.Bottom; ++y) {
    const LineSpan span = e.Shadow->Spans[y];
    if (span.First == span.Last) continue;
    if (open) {
      const std::int32_t mergedFirst = Min(first, span.First);
      const std::int32_t mergedLast = Max(last, span.Last);
      const std::int64_t merged = BoxBytes(y + 1 - top, mergedFirst, mergedLast, limit);
      const std::int64_t apart = BoxBytes(bottom - top, first, last, limit) +
                                 BoxBytes(1, span.First, span.Last, limit) + kNewRectangleCostBytes;
      if (merged <= apart) {
        bottom = y + 1;
        first = mergedFirst;
        last = mergedLast;
        continue;
      }
      AddBox(e.Prepared, list, top, bottom, first, last);
    }
    open = true;
    top = y;
    bottom = y + 1;
    first = span.First;
    last = span.Last;
  }
  if (open) AddBox(e.Prepared, list, top, bottom, first, last);
}

// Joins each box of strip [from, to) to the box of the strip before it
// [previous, from) that ends where it begins, on the same lines; a joined
// box is left empty. Both lists run from top to bottom.
void JoinStrips(BoxList* list, std::size_t previous, std::size_t from) {
  std::size_t p = previous;
  for (std::size_t c = from; c < list->Count; ++c) {
    UpdateRectangle& box = list->Boxes[c];
    while (p < from && list->Boxes[p].Top < box.Top) ++p;
    if (p == from) return;
    UpdateRectangle& before = list->Boxes[p];
    if (before.Top == box.Top && before.Bottom == box.Bottom && before.Right == box.Left) {
      box.Left = before.Left;
      before = {0, 0, 0, 0};
    }
  }
}

[[nodiscard]] bool SendChangedBoxes(const Encoding& e) {
  const UpdateRectangle& r = e.Prepared;
  BoxList list = {e.Shadow->Boxes, 0};
  std::size_t previous = 0;
  for (std::int32_t left = r.Left; left < r.Right;) {
    // A strip narrower than two leaves the rest to the last one.
    const std::int32_t right = r.Right - left < 2 * kShadowStripWidth ? r.Right : left + kShadowStripWidth;
    const UpdateRectangle strip = {left, r.Top, right, r.Bottom};
    FindChangedSpans(e, strip);
    const std::size_t from = list.Count;
    FindChangedBoxes(e, strip, &list);
    if (left != r.Left) JoinStrips(&list, previous, from);
    previous = from;
    left = right;
  }
  for (std::size_t i = 0; i < list.Count; ++i) {
    const UpdateRectangle& box = list.Boxes[i];
    if (!HasArea(box)) continue;
    if (!(e.Stretch ? SendStretched(e, box) : SendPixels(e, box))) return false;
  }
  return true;
}

}  // namespace

bool CanEncode(const DeviceExtension* extension, const UpdateRectangle& prepared) {
  if (extension->PixelFormat != kPixelFormat32Bit || extension->BitsPerPixel != kDesktopBytesPerPixel * 8) {
    return false;
  }
  if (extension->VisibleWidth > extension->ModeWidth || extension->VisibleHeight > extension->ModeHeight) return false;
  if (static_cast<std::int64_t>(extension->FramePitch) < std::int64_t{extension->VisibleWidth} * 4) return false;
  return prepared.Left >= 0 && prepared.Top >= 0 && prepared.Left < prepared.Right && prepared.Top < prepared.Bottom &&
         static_cast<std::uint32_t>(prepared.Right) <= extension->VisibleWidth &&
         static_cast<std::uint32_t>(prepared.Bottom) <= extension->VisibleHeight;
}

bool SendEncodedRectangle(DeviceExtension* extension, const UpdateRectangle& prepared, std::uint32_t encoding) {
  DesktopShadow* shadow = CurrentShadow(extension);
  const DesktopFrame frame = PlainFrame(extension);
  // The frame as the worker reads it now: a mode set since the rectangle
  // was checked may have made it smaller, and the plain send cuts to it.
  const bool inside = frame.BytesPerPixel == kDesktopBytesPerPixel && prepared.Right <= frame.Width &&
                      prepared.Bottom <= frame.Height &&
                      std::int64_t{frame.Pitch} >= std::int64_t{frame.Width} * kDesktopBytesPerPixel;
  if (shadow == nullptr || frame.Pixels == nullptr || !inside) return SendPlainRectangle(extension, prepared);
  const Encoding e = {extension, shadow, frame, prepared, encoding == kUpdateEncodingStretch};
  const bool sent = SendChangedBoxes(e);
  if (!sent) InvalidateShadow(extension);
  ConfirmShadow(extension);
  return sent;
}

}  // namespace usbdisp
