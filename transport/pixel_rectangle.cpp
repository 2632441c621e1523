#include "transport/pixel_rectangle.h"

#include "device/io_reference.h"
#include "transport/bulk_transfer.h"
#include "public/byte_order.h"
#include "transport/command_protocol.h"

namespace usbdisp {

// The header buffer must hold kPixelRectangleHeaderSize bytes. Address and byte count have three
// bytes each, so both must stay below 0x1000000.
void BuildPixelRectangleHeader(std::uint8_t* header, const RectangleHeader& rectangle) {
  header[kHeaderOpcode] = kOpPixelRectangle;
  PutLe24(header + kHeaderAddress, rectangle.Address);
  header[kHeaderReserved] = 0x00;
  PutLe16(header + kHeaderSourceWidth, rectangle.SourceWidth);
  PutLe16(header + kHeaderSourceHeight, rectangle.SourceHeight);
  PutLe16(header + kHeaderDestinationWidth, rectangle.DestinationWidth);
  PutLe16(header + kHeaderDestinationHeight, rectangle.DestinationHeight);
  PutLe16(header + kHeaderHorizontalScale, rectangle.HorizontalScale);
  PutLe16(header + kHeaderVerticalScale, rectangle.VerticalScale);
  header[kHeaderFormatCode] = rectangle.FormatCode;
  PutLe24(header + kHeaderByteCount, rectangle.ByteCount);
}

// 2.14 fixed point by repeated doubling: the fraction is truncated, so the
// result is the floor of ratio × 16384 (two integer bits survive).
std::uint16_t EncodeScale(float ratio) {
  constexpr int kFractionBits = 14;
  constexpr float kLargestWhole = 65536.0f;  // far above any size ratio
  // Phrased as a negated range so that NaN is caught too; converting such values to an integer
  // below would be undefined.
  if (!(ratio >= 0.0f && ratio < kLargestWhole)) return 0;
  const auto whole = static_cast<std::uint32_t>(ratio);
  std::uint32_t result = (whole & 3u) << kFractionBits;
  float fraction = ratio - static_cast<float>(whole);
  for (int bit = kFractionBits - 1; bit >= 0; --bit) {
    // Each doubling moves the next binary digit above the point. For 0.75 the first gives 1.5,
    // setting bit 13 and leaving 0.5; the second gives exactly 1.0, setting bit 12 and ending with
    // 0x3000.
    fraction = static_cast<float>(static_cast<double>(fraction) * 2.0);
    if (fraction > 1.0f) {
      result |= 1u << bit;
      fraction -= 1.0f;
    } else if (fraction == 1.0f) {
      result |= 1u << bit;
      break;
    }
  }
  return static_cast<std::uint16_t>(result);
}

std::uint16_t ScaleFor(std::uint32_t source, std::uint32_t destination) {
  // Equal sizes, 0 and 0 included, never reach the division; the next check keeps a zero
  // destination away from it.
  if (source == destination) return kScaleOneToOne;
  if (destination == 0) return 0;
  // Enlarging gives a ratio below one: 1024 to 2048 is 0.5, encoded as 0x2000.
  return EncodeScale(static_cast<float>(source) / static_cast<float>(destination));
}

bool SendPixelRectangle(DeviceExtension* extension, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                        std::uint32_t destinationWidth, std::uint32_t destinationHeight, std::uint32_t pixelFormat,
                        std::uint32_t left, std::uint32_t top, std::uint32_t pitch, std::uint16_t horizontalScale,
                        std::uint16_t verticalScale, const void* pixels, std::uint32_t byteCount) {
  return SendRectangle(extension,
                       {pitch * top + kFrameBytesPerPixel * left, sourceWidth, sourceHeight, destinationWidth,
                        destinationHeight, horizontalScale, verticalScale, PixelFormatCode(pixelFormat), byteCount},
                       pixels);
}

bool SendRectangle(DeviceExtension* extension, const RectangleHeader& rectangle, const void* pixels) {
  return SendRectangleParts(extension, rectangle, pixels) == RectangleOutcome::Whole;
}

RectangleOutcome SendRectangleParts(DeviceExtension* extension, const RectangleHeader& rectangle, const void* pixels) {
  const WorkingReference reference(extension);
  if (!reference.Held()) return RectangleOutcome::NotSent;
  // The pixel transfer's parts are taken first: a header whose pixels could
  // not follow would have the adapter take the next header as pixels.
  DataTransfer transfer = {};
  const bool hasPixels = rectangle.ByteCount != 0;
  RectangleOutcome outcome = RectangleOutcome::NotSent;
  if (extension->DataPipe != nullptr && (!hasPixels || PrepareDataTransfer(extension, &transfer))) {
    std::uint8_t header[kPixelRectangleHeaderSize];
    BuildPixelRectangleHeader(header, rectangle);
    if (!SendData(extension, header, sizeof header)) {
      ReleaseDataTransfer(&transfer);
    } else if (!hasPixels) {
      outcome = RectangleOutcome::Whole;
    } else {
      const plat::NtStatus sent = RunDataTransfer(extension, &transfer, extension->DataPipe, pixels, rectangle.ByteCount);
      outcome = plat::NtSuccess(sent) ? RectangleOutcome::Whole : RectangleOutcome::HeaderOnly;
    }
  }
  return outcome;
}

}  // namespace usbdisp
