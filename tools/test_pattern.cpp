/*
 * Paints vertical colour bars by sending the driver a header and then pixels for one band of lines
 * after another. PaintColourBars builds a single line, has PlanBands cut the height into pieces of
 * limited size, and repeats the line to fill each piece. A band's header must go out before its
 * pixels, since it carries their position, size and byte count.
 */
#include "tools/test_pattern.h"

#include <algorithm>

#include "public/ioctl_codes.h"
#include "public/pixel_formats.h"
#include "tools/request_bytes.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::uint32_t kBytesPerPixel = usbdisp::kFrameBytesPerPixel;

// A RectangleHeaderRequest for whole lines from `top` on, unscaled, in the
// adapter's 24-bit format.
std::vector<std::uint8_t> HeaderRequest(std::uint32_t top, std::uint32_t width, std::uint32_t lines) {
  // Source and destination get the same width and height, which is what keeps the rectangle
  // unscaled. The byte count must equal the pixel data sent next.
  const std::uint32_t formatCode = usbdisp::PixelFormatCode(usbdisp::kPixelFormat24Bit);
  return RequestBytes(usbdisp::kRectangleHeaderRequestSize)
      .Le32(usbdisp::kRectangleXOffset, 0)
      .Le32(usbdisp::kRectangleYOffset, top)
      .Le32(usbdisp::kRectangleSourceWidthOffset, width)
      .Le32(usbdisp::kRectangleSourceHeightOffset, lines)
      .Le32(usbdisp::kRectangleDestinationWidthOffset, width)
      .Le32(usbdisp::kRectangleDestinationHeightOffset, lines)
      .Le32(usbdisp::kRectangleByteCountOffset, width * lines * kBytesPerPixel)
      .Le32(usbdisp::kRectanglePixelFormatOffset, formatCode)
      .Bytes();
}

}  // namespace

std::vector<std::uint8_t> ColourBarLine(std::uint32_t width) {
  std::vector<std::uint8_t> line;
  line.reserve(std::size_t{width} * kBytesPerPixel);
  for (std::uint32_t x = 0; x < width; ++x) {
    // Scales x to a bar: at width 640, x = 79 gives 632 / 640 = 0 and x = 80 gives 1. As x stays
    // below width, the index stays below 8, and a zero width never reaches the division.
    const Rgb colour = kColourBars[std::size_t{x} * kColourBars.size() / width];
    line.push_back(colour.blue);
    line.push_back(colour.green);
    line.push_back(colour.red);
  }
  return line;
}

std::vector<Band> PlanBands(std::uint32_t width, std::uint32_t height, std::size_t maxBytes) {
  const std::size_t lineBytes = std::size_t{width} * kBytesPerPixel;
  // The inner max avoids dividing by zero for a zero width. The outer one keeps a line wider than
  // maxBytes from giving 0 lines per band, with which the loop below would never advance.
  const auto linesPerBand = static_cast<std::uint32_t>(std::max<std::size_t>(1, maxBytes / std::max<std::size_t>(1, lineBytes)));
  std::vector<Band> bands;
  // The last band takes what is left: 1024x768 at 3 bytes a pixel and 262144 bytes gives 85 lines
  // a band, so nine full bands and one of 3 lines.
  for (std::uint32_t top = 0; top < height; top += linesPerBand) bands.push_back({top, std::min(linesPerBand, height - top)});
  return bands;
}

PaintReport PaintColourBars(DeviceChannel& channel, std::uint32_t width, std::uint32_t height, bool direct) {
  const std::vector<std::uint8_t> line = ColourBarLine(width);
  const std::vector<Band> bands = PlanBands(width, height, kBandBytes);
  PaintReport report{0, 0};
  for (const Band& band : bands) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(line.size() * band.lines);
    for (std::uint32_t i = 0; i < band.lines; ++i) pixels.insert(pixels.end(), line.begin(), line.end());
    channel.ControlOrThrow(usbdisp::kIoctlSendRectangleHeader, HeaderRequest(band.top, width, band.lines), 0);
    if (direct) {
      // Control hands back a status where ControlOrThrow throws, so it is checked here. The pixels
      // go in the last argument, with the input left empty.
      const ControlResult result = channel.Control(usbdisp::kIoctlWriteDataDirect, {}, pixels);
      if (!plat::NtSuccess(result.status)) throw ToolError("the driver answered " + StatusText(result.status));
    } else {
      channel.ControlOrThrow(usbdisp::kIoctlWriteData, pixels, 0);
    }
    // Counted only after both requests succeeded; a failure leaves by exception, without a report.
    ++report.bands;
    report.bytes += pixels.size();
  }
  return report;
}

}  // namespace tools
