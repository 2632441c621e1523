/*
 * Decodes a stream of pixel rectangles, a header followed by pixel bytes, and writes them to frame
 * memory. Feed accepts the stream in pieces cut anywhere, so the partial header, the partial
 * source line and the byte counts live in members between calls. BeginRectangle reads a completed
 * header and settles the route for its bytes: skipped, copied by FeedDirect or assembled into
 * lines by FeedLines. On the last route EmitSourceLine finds the destination lines that a source
 * line feeds, and ConvertDestinationLine converts and scales it.
 */
#include "emulator/pixel_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "emulator/byte_order.h"

namespace emu {
namespace {

using namespace protocol;

// The 24-bit code means colour-table indices when indexed8 is set. For an unknown code, kind is
// left as it was.
bool KindOfFormat(std::uint8_t code, bool indexed8, PixelKind& kind) {
  switch (code) {
    case kFormatBgr24: kind = indexed8 ? PixelKind::Indexed8 : PixelKind::Bgr24; return true;
    case kFormatRgb565: kind = PixelKind::Rgb565; return true;
    case kFormatBgrx32: kind = PixelKind::Bgrx32; return true;
    case kFormatYuv422: kind = PixelKind::Yuv422; return true;
    default: return false;
  }
}

std::string Describe(const RectangleHeader& h, uint64_t pitch, const char* format) {
  std::string text = "pixel rectangle " + std::to_string(h.sourceWidth) + "×" + std::to_string(h.sourceHeight);
  if (h.sourceWidth != h.destWidth || h.sourceHeight != h.destHeight) {
    text += " scaled to " + std::to_string(h.destWidth) + "×" + std::to_string(h.destHeight);
  }
  const uint64_t y = pitch == 0 ? 0 : h.address / pitch;
  const uint64_t x = (pitch == 0 ? h.address : h.address % pitch) / kBytesPerFramePixel;
  text += " at (" + std::to_string(x) + "," + std::to_string(y) + "), " + format + ", " +
          std::to_string(h.byteCount) + " bytes";
  return text;
}

}  // namespace

RectangleHeader ParseRectangleHeader(const std::uint8_t* b) {
  RectangleHeader h{};
  h.address = ReadLe24(b + kRectAddressOffset);
  h.reserved = b[kRectReservedOffset];
  h.sourceWidth = ReadLe16(b + kRectSourceWidthOffset);
  h.sourceHeight = ReadLe16(b + kRectSourceHeightOffset);
  h.destWidth = ReadLe16(b + kRectDestWidthOffset);
  h.destHeight = ReadLe16(b + kRectDestHeightOffset);
  h.hScale = ReadLe16(b + kRectHScaleOffset);
  h.vScale = ReadLe16(b + kRectVScaleOffset);
  h.format = b[kRectFormatOffset];
  h.byteCount = ReadLe24(b + kRectByteCountOffset);
  return h;
}

// Drops a half-received header or rectangle, so the next byte fed must start a header. The route
// and scaling members can stay, since BeginRectangle sets them before they are used.
void PixelStream::Reset() {
  headerFill_ = 0;
  inRectangle_ = false;
  remaining_ = 0;
  consumed_ = 0;
  lineFill_ = 0;
}

void PixelStream::Feed(const std::uint8_t* data, size_t length, const FrameSettings& frame, WatchedMemory& memory,
                       Diagnostics& diag) {
  while (length > 0) {
    if (!inRectangle_) {
      // Checked just for a header's first byte, as later header bytes may have any value. The rest
      // of this transfer is dropped because nothing in it marks where the next header starts.
      if (headerFill_ == 0 && data[0] != kOpPixelRectangle) {
        diag.Error(Fault::BadPixelOpcode, "data stream byte " + Hex8(data[0]) +
                                              " where a rectangle header should start; " +
                                              std::to_string(length) + " bytes dropped");
        return;
      }
      const size_t n = std::min(length, header_.size() - headerFill_);
      std::memcpy(header_.data() + headerFill_, data, n);
      headerFill_ += n;
      data += n;
      length -= n;
      if (headerFill_ == header_.size()) BeginRectangle(frame, diag);
      continue;
    }
    size_t taken = 0;
    if (!decodable_) {
      // Bytes that cannot be decoded are still counted off, which keeps the stream in step with
      // the next header.
      taken = std::min<size_t>(length, remaining_);
    } else if (direct_) {
      taken = FeedDirect(data, length, memory, diag);
    } else {
      taken = FeedLines(data, length, memory, diag);
    }
    data += taken;
    length -= taken;
    remaining_ -= static_cast<uint32_t>(taken);
    consumed_ += taken;
    diag.counters.pixelBytes += taken;
    if (remaining_ == 0) inRectangle_ = false;
  }
}

void PixelStream::BeginRectangle(const FrameSettings& frame, Diagnostics& diag) {
  headerFill_ = 0;
  rect_ = ParseRectangleHeader(header_.data());
  ++diag.counters.rectangles;
  // The pitch is fixed here for the whole rectangle, so frame settings passed with later pieces do
  // not move its remaining lines.
  pitch_ = frame.pitch;
  remaining_ = rect_.byteCount;
  consumed_ = 0;
  overrunReported_ = false;
  // A rectangle with no bytes ends at once. Entering it with remaining_ at 0 would leave Feed
  // taking 0 bytes per pass without end.
  inRectangle_ = remaining_ != 0;

  // In an indexed frame, a 24-bit rectangle that starts at or beyond colourFrom is still read as
  // 24-bit.
  const bool known = KindOfFormat(rect_.format, frame.indexed8 && rect_.address < frame.colourFrom, kind_);
  diag.Event(Describe(rect_, pitch_, known ? PixelKindName(kind_) : "unknown format"));
  if (rect_.reserved != 0) {
    diag.Error(Fault::BadReservedByte, "pixel rectangle header byte 4 is " + Hex8(rect_.reserved));
  }
  if (!known) {
    diag.Error(Fault::UnknownPixelFormat, "pixel format code " + Hex8(rect_.format) + "; " +
                                              std::to_string(rect_.byteCount) + " bytes skipped");
    decodable_ = false;
    return;
  }
  // Computed in 64 bits because two 16-bit sides and the pixel size can exceed 32. A mismatch is
  // reported but decoding goes on: byteCount decides how much is consumed, the sides how much is
  // drawn.
  const uint64_t expected = uint64_t{rect_.sourceWidth} * rect_.sourceHeight * BytesPerPixel(kind_);
  if (expected != rect_.byteCount) {
    diag.Error(Fault::ByteCountMismatch, "pixel rectangle carries " + std::to_string(rect_.byteCount) +
                                             " bytes for " + std::to_string(expected) + " bytes of pixels");
  }
  // A zero side leaves nothing to draw, and the clamps to sourceWidth - 1 and sourceHeight - 1
  // further on rely on nonzero sides.
  decodable_ = rect_.sourceWidth != 0 && rect_.sourceHeight != 0 && rect_.destWidth != 0 && rect_.destHeight != 0;
  if (!decodable_) return;

  lineBytes_ = size_t{rect_.sourceWidth} * BytesPerPixel(kind_);
  direct_ = kind_ == PixelKind::Bgr24 && rect_.sourceWidth == rect_.destWidth &&
            rect_.sourceHeight == rect_.destHeight && rect_.hScale == kScaleOne && rect_.vScale == kScaleOne;
  if (direct_) return;

  line_.resize(lineBytes_);
  // Also discards a partial line left by an earlier rectangle that carried too few bytes.
  lineFill_ = 0;
  sourceLine_ = 0;
  nextDestLine_ = 0;
  columns_.resize(rect_.destWidth);
  unscaledColumns_ = true;
  for (uint32_t j = 0; j < rect_.destWidth; ++j) {
    // Fixed-point step per destination pixel, rounded down: a scale of half of 1 <<
    // kScaleFractionBits gives columns 0, 0, 1, 1, 2. The limit to the last source pixel makes a
    // wider destination repeat it.
    const uint64_t column = (uint64_t{j} * rect_.hScale) >> kScaleFractionBits;
    columns_[j] = static_cast<uint32_t>(std::min<uint64_t>(column, rect_.sourceWidth - 1u));
    // Stays true also when the destination merely cuts off the right side of the source, so that
    // case still takes the faster path without a table.
    unscaledColumns_ = unscaledColumns_ && columns_[j] == j;
  }
  destLine_.resize(size_t{rect_.destWidth} * kBytesPerFramePixel);
  stretched_ = rect_.destWidth > rect_.sourceWidth;
  // The extra byte is for SampleStoredPixels, which reads 4 bytes even from the last pixel.
  if (stretched_) sourcePixels_.resize(size_t{rect_.sourceWidth} * kBytesPerFramePixel + 1);
}

// Unscaled 24-bit: each line's bytes are stored as they arrive, one copy per
// run within a line.
size_t PixelStream::FeedDirect(const std::uint8_t* data, size_t length, WatchedMemory& memory, Diagnostics& diag) {
  const size_t total = std::min<size_t>(length, remaining_);
  const uint64_t pixelBytes = uint64_t{lineBytes_} * rect_.sourceHeight;
  uint64_t position = consumed_;
  size_t offset = 0;
  while (offset < total && position < pixelBytes) {
    const uint64_t line = position / lineBytes_;
    const size_t column = static_cast<size_t>(position % lineBytes_);
    const size_t n = std::min(total - offset, lineBytes_ - column);
    WriteRow(rect_.address + line * pitch_ + column, data + offset, n, memory, diag);
    offset += n;
    position += n;
  }
  return total;  // bytes past the rectangle's lines are counted off
}

size_t PixelStream::FeedLines(const std::uint8_t* data, size_t length, WatchedMemory& memory, Diagnostics& diag) {
  const size_t total = std::min<size_t>(length, remaining_);
  size_t offset = 0;
  while (offset < total && sourceLine_ < rect_.sourceHeight) {
    // A whole line inside this transfer is converted where it lies; one split
    // over transfers is gathered first.
    if (lineFill_ == 0 && total - offset >= lineBytes_) {
      EmitSourceLine(data + offset, memory, diag);
      offset += lineBytes_;
      ++sourceLine_;
      continue;
    }
    // Takes what the line still lacks or what the transfer still holds, whichever is less. Once
    // the line is complete, lineFill_ returns to 0 and whole lines can again be converted without
    // this copy.
    const size_t n = std::min(total - offset, lineBytes_ - lineFill_);
    std::memcpy(line_.data() + lineFill_, data + offset, n);
    lineFill_ += n;
    offset += n;
    if (lineFill_ == lineBytes_) {
      EmitSourceLine(line_.data(), memory, diag);
      lineFill_ = 0;
      ++sourceLine_;
    }
  }
  // Bytes after the last source line are reported as taken too, so Feed counts them off as part of
  // the rectangle.
  return total;
}

// This result does not fall as destLine grows, which lets EmitSourceLine move forward through the
// destination without searching. Lines past the scaled source repeat the last source line.
uint32_t PixelStream::SourceLineOf(uint32_t destLine) const {
  const uint64_t line = (uint64_t{destLine} * rect_.vScale) >> kScaleFractionBits;
  return static_cast<uint32_t>(std::min<uint64_t>(line, rect_.sourceHeight - 1u));
}

// Writes every destination line that samples the source line just completed.
// The first is converted straight into frame memory when it lies wholly
// inside and lines do not overlap; the others copy it.
void PixelStream::EmitSourceLine(const std::uint8_t* line, WatchedMemory& memory, Diagnostics& diag) {
  const std::uint8_t* converted = nullptr;
  // When shrinking, a source line that no destination line samples leaves this loop at once; when
  // enlarging, one source line can fill several.
  while (nextDestLine_ < rect_.destHeight && SourceLineOf(nextDestLine_) == sourceLine_) {
    const uint64_t address = rect_.address + uint64_t{nextDestLine_} * pitch_;
    if (converted != nullptr) {
      WriteRow(address, converted, destLine_.size(), memory, diag);
    } else {
      // The converted line is the source for later copies, so a pitch shorter than the line would
      // make source and target overlap. When the line cannot be placed directly, it goes through
      // destLine_, and WriteRow clips and reports it.
      std::uint8_t* inPlace = pitch_ >= destLine_.size() ? memory.WriteInPlace(address, destLine_.size()) : nullptr;
      std::uint8_t* out = inPlace != nullptr ? inPlace : destLine_.data();
      ConvertDestinationLine(line, out);
      if (inPlace == nullptr) WriteRow(address, out, destLine_.size(), memory, diag);
      converted = out;
    }
    ++nextDestLine_;
  }
}

void PixelStream::ConvertDestinationLine(const std::uint8_t* line, std::uint8_t* out) {
  if (stretched_) {
    // Converts each source pixel once and then repeats the results, which saves converting it
    // again for every destination pixel that samples it.
    ConvertLine(kind_, line, lineBytes_, nullptr, rect_.sourceWidth, sourcePixels_.data());
    SampleStoredPixels(sourcePixels_.data(), columns_.data(), columns_.size(), out);
  } else {
    ConvertLine(kind_, line, lineBytes_, unscaledColumns_ ? nullptr : columns_.data(), columns_.size(), out);
  }
}

void PixelStream::WriteRow(uint64_t address, const std::uint8_t* bytes, size_t length, WatchedMemory& memory,
                           Diagnostics& diag) {
  // A short count means the row ran past the end of memory. The flag limits this to one report per
  // rectangle, however many rows are cut.
  if (memory.Write(address, bytes, length) == length || overrunReported_) return;
  overrunReported_ = true;
  diag.Error(Fault::FrameMemoryOverrun, "pixel rectangle at address " + std::to_string(rect_.address) +
                                            " reaches past the end of frame memory; clipped");
}

}  // namespace emu
