#include "device/debug_print.h"
#include "device/shared_field.h"
#include "platform/memory.h"
#include "public/image_request.h"
#include "public/ioctl_codes.h"
#include "public/pixel_formats.h"
#include "transport/pixel_rectangle.h"
#include "update/desktop_frame.h"
#include "update/image_cut.h"
#include "update/overlay_image_send.h"
#include "update/overlay_request.h"
#include "update/pixel_convert.h"
#include "update/pixel_gather.h"
#include "update/pixel_sampling.h"
#include "update/pixel_scale.h"
#include "update/rect_geometry.h"
#include "update/request_records.h"
#include "update/update_queue.h"

namespace usbdisp {

namespace {

// The header and then, when it went out, the staged pixels: pixel bytes
// without their header would be read as headers. An image reports nothing:
// its result is not looked at.
void SendStaged(DeviceExtension* extension, const RectangleHeader& header) {
  (void)SendRectangle(extension, header, extension->PixelStagingBuffer);
}

// The picture of a rotated image: packed source pixel for point (x, y) of
// the rotated source, copied to the next place of the staging buffer.
void CopyRotatedPixel(std::uint8_t*& out, const std::uint8_t* packed, std::int32_t x, std::int32_t y,
                      std::int32_t sourceWidth, std::int32_t sourceHeight, std::uint32_t rotation,
                      std::uint32_t bytesPerPixel) {
  // Rewrites x and y in place, from the rotated picture to the unrotated source that the next line
  // indexes. They are local copies, so the caller's loop counters keep their values.
  MapPixelToFrame(x, y, sourceWidth, sourceHeight, rotation);
  plat::CopyMemory(out, packed + (static_cast<std::size_t>(y) * sourceWidth + x) * bytesPerPixel, bytesPerPixel);
  out += bytesPerPixel;
}

void SendRotatedImage(DeviceExtension* extension, const UpdateRectangle& source, const UpdateRectangle& destination,
                      std::uint32_t format, std::uint32_t bytesPerPixel) {
  const std::uint32_t rotation = LoadShared(extension->Rotation);
  const std::int32_t sw = WidthOf(source);
  const std::int32_t sh = HeightOf(source);
  const UpdateRectangle rs = MapRectangleToDevice({0, 0, sw, sh}, sw, sh, rotation);
  const UpdateRectangle rd = MapRectangleToDevice(destination, static_cast<std::int32_t>(extension->VisibleWidth),
                                                  static_cast<std::int32_t>(extension->VisibleHeight), rotation);
  const std::int32_t rsw = WidthOf(rs);
  const std::int32_t rsh = HeightOf(rs);
  std::int32_t rdw = WidthOf(rd);
  const std::int32_t rdh = HeightOf(rd);
  if (rdw <= 0 || rdh <= 0) return;
  const bool shrink = sw > WidthOf(destination) || sh > HeightOf(destination);
  std::int32_t outWidth = 0;
  std::int32_t outHeight = 0;
  if (shrink) {
    if (rdw % 2 != 0) --rdw;
    outWidth = rdw;
    outHeight = rdh;
  } else {
    // Every second column; the adapter doubles it back. An odd rotated
    // width drops its last column, so lines never overlap.
    outWidth = rsw / 2;
    outHeight = rsh;
  }
  if (outWidth <= 0) return;
  // Only the part on the turned desktop is sent; nothing when none is.
  const bool quarterTurn = rotation == kRotateClockwise || rotation == kRotateCounterClockwise;
  const UpdateRectangle placed = {rd.Left, rd.Top, rd.Left + rdw, rd.Top + rdh};
  const UpdateRectangle visible =
      Intersect(placed, {0, 0, quarterTurn ? extension->VisibleHeight : extension->VisibleWidth,
                         quarterTurn ? extension->VisibleWidth : extension->VisibleHeight});
  if (IsNoRectangle(visible)) return;
  if (!(visible == placed)) {
    const ImageAxis columns = shrink ? ImageAxis{true, sampling::Ratio(static_cast<std::uint32_t>(rsw), rdw), 0, 0, 1}
                                     : ImageAxis{false, 0.0F, ScaleFor(static_cast<std::uint32_t>(outWidth), static_cast<std::uint32_t>(rdw)),
                                                 static_cast<std::uint32_t>(outWidth), 2};
    const ImageAxis rows = shrink ? ImageAxis{true, sampling::Ratio(static_cast<std::uint32_t>(rsh), rdh), 0, 0, 1}
                                  : ImageAxis{false, 0.0F, ScaleFor(static_cast<std::uint32_t>(rsh), static_cast<std::uint32_t>(rdh)),
                                              static_cast<std::uint32_t>(rsh), 1};
    SendCutImage(extension, placed, visible, columns, rows, rotation, sw, sh, format, bytesPerPixel);
    return;
  }
  if (!FitsStagingBuffer(static_cast<std::uint32_t>(outWidth), static_cast<std::uint32_t>(outHeight), bytesPerPixel)) {
    return;
  }
  std::uint8_t* out = extension->PixelStagingBuffer;
  const std::uint8_t* packed = extension->SourceStagingBuffer;
  if (shrink) {
    const float xRatio = static_cast<float>(rsw) / static_cast<float>(rdw);
    const float yRatio = static_cast<float>(rsh) / static_cast<float>(rdh);
    for (std::int32_t j = 0; j < rdh; ++j) {
      for (std::int32_t k = 0; k < rdw; ++k) {
        CopyRotatedPixel(out, packed, static_cast<std::int32_t>(static_cast<float>(k) * xRatio),
                         static_cast<std::int32_t>(static_cast<float>(j) * yRatio), sw, sh, rotation, bytesPerPixel);
      }
    }
  } else {
    for (std::int32_t y = rs.Top; y < rs.Bottom; ++y) {
      for (std::int32_t i = 0; i < outWidth; ++i) CopyRotatedPixel(out, packed, rs.Left + 2 * i, y, sw, sh, rotation, bytesPerPixel);
    }
  }
  std::uint8_t code = 0;
  (void)OverlayAdapterCode(format, &code);  // 2, 3 and 4 all have one; 32-bit goes out unconverted
  const auto w = static_cast<std::uint32_t>(outWidth);
  const auto h = static_cast<std::uint32_t>(outHeight);
  SendStaged(extension, {FrameAddress(extension->ModeWidth, static_cast<std::uint32_t>(rd.Left), static_cast<std::uint32_t>(rd.Top)),
                         w, h, static_cast<std::uint32_t>(rdw), static_cast<std::uint32_t>(rdh),
                         ScaleFor(w, static_cast<std::uint32_t>(rdw)), ScaleFor(h, static_cast<std::uint32_t>(rdh)), code,
                         bytesPerPixel * w * h});
}

}  // namespace

void SendImage(DeviceExtension* extension, std::uint8_t* imageRequest) {
  std::uint32_t format = GetLe32(imageRequest + kImageFormatOffset);
  std::uint32_t bytesPerPixel = GetLe32(imageRequest + kImageBytesPerPixelOffset);
  const UpdateRectangle source = RectangleAt(imageRequest, kImageSourceLeftOffset);
  const UpdateRectangle destination = RectangleAt(imageRequest, kImageDestinationLeftOffset);
  // Only formats 2 to 4 with their own pixel size, and packed pixels that
  // fit the source staging buffer, are read.
  if (format == kSourceYuy2 || BytesOfFormat(format) == 0 || bytesPerPixel != BytesOfFormat(format)) return;
  // An 8-bit desktop holds colour-table indices, which no image format is:
  // its pixels would be read as indices (24-bit ones three to a pixel).
  if (extension->PixelFormat == kPixelFormat8Bit) return;
  if (WidthOf(source) <= 0 || HeightOf(source) <= 0 || WidthOf(destination) <= 0 || HeightOf(destination) <= 0 ||
      !FitsStagingBuffer(static_cast<std::uint32_t>(WidthOf(source)), static_cast<std::uint32_t>(HeightOf(source)), bytesPerPixel)) {
    return;
  }
  if (LoadShared(extension->Rotation) != 0) {
    SendRotatedImage(extension, source, destination, format, bytesPerPixel);
    return;
  }
  auto sw = static_cast<std::uint32_t>(WidthOf(source));
  auto sh = static_cast<std::uint32_t>(HeightOf(source));
  auto dw = static_cast<std::uint32_t>(WidthOf(destination));
  const auto dh = static_cast<std::uint32_t>(HeightOf(destination));
  const bool shrink = sw > dw || sh > dh;
  // Where the destination lies on the desktop; only its part on the desktop
  // is sent, and nothing when none is.
  UpdateRectangle placed = destination;
  if (LoadShared(extension->ActiveClient) != 0 && LoadShared(extension->MirrorMode) == kMirrorLeftRight) {
    placed = {Difference(static_cast<std::int32_t>(extension->VisibleWidth), destination.Right), destination.Top,
              Difference(static_cast<std::int32_t>(extension->VisibleWidth), destination.Left), destination.Bottom};
  } else if (LoadShared(extension->ActiveClient) != 0 && LoadShared(extension->MirrorMode) == kMirrorTopBottom) {
    placed = {destination.Left, Difference(static_cast<std::int32_t>(extension->VisibleHeight), destination.Bottom),
              destination.Right, Difference(static_cast<std::int32_t>(extension->VisibleHeight), destination.Top)};
  }
  // The staged width must be even: a shrunk image drops the right column
  // of its place on the screen (after mirroring, as a turned image does).
  if (shrink && dw % 2 != 0) {
    --dw;
    placed.Right = Difference(placed.Right, 1);
  }
  const UpdateRectangle visible = Intersect(placed, {0, 0, extension->VisibleWidth, extension->VisibleHeight});
  if (IsNoRectangle(visible)) return;
  if (!(visible == placed)) {
    const ImageAxis columns = shrink ? ImageAxis{true, sampling::Ratio(sw, static_cast<std::int32_t>(dw)), 0, 0, 1}
                                     : ImageAxis{false, 0.0F, ScaleFor(sw, dw), sw, 1};
    const ImageAxis rows = shrink ? ImageAxis{true, sampling::Ratio(sh, static_cast<std::int32_t>(dh)), 0, 0, 1}
                                  : ImageAxis{false, 0.0F, ScaleFor(sh, dh), sh, 1};
    SendCutImage(extension, placed, visible, columns, rows, kRotateNone, static_cast<std::int32_t>(sw),
                 static_cast<std::int32_t>(sh), format, bytesPerPixel);
    return;
  }
  const std::uint8_t* packed = extension->SourceStagingBuffer;
  std::uint8_t* staging = extension->PixelStagingBuffer;
  const bool convert = format == kSourceRgb32;
  const std::uint32_t outBytes = convert ? kFrameBytesPerPixel : bytesPerPixel;
  std::uint32_t byteCount = 0;
  if (shrink) {
    if (!FitsStagingBuffer(dw, dh, outBytes)) {
      DebugPrint(kDebugTrace, "SendImage: a %ux%u image does not fit the staging buffer\n", dw, dh);
      return;
    }
    ScaleAndConvert(staging, packed, static_cast<std::int32_t>(dw * outBytes), static_cast<std::int32_t>(sw * bytesPerPixel),
                    convert ? kSourceRgb24 : format, format, static_cast<std::int32_t>(dw), static_cast<std::int32_t>(dh),
                    sw, sh);
    byteCount = dw * dh * outBytes;
    sw = dw;
    sh = dh;
  } else if (convert) {
    Convert32To24(staging, packed, static_cast<std::int32_t>(sw * kFrameBytesPerPixel), static_cast<std::int32_t>(sw * 4),
                  static_cast<std::int32_t>(sw), static_cast<std::int32_t>(sh));
    byteCount = sw * sh * kFrameBytesPerPixel;
  } else {
    byteCount = bytesPerPixel * sh * sw;
    plat::CopyMemory(staging, packed, byteCount);
  }
  if (convert) format = kSourceRgb24;
  std::uint8_t code = 0;
  (void)OverlayAdapterCode(format, &code);
  SendStaged(extension, {FrameAddress(extension->ModeWidth, static_cast<std::uint32_t>(placed.Left),
                                      static_cast<std::uint32_t>(placed.Top)),
                         sw, sh, dw, dh, ScaleFor(sw, dw), ScaleFor(sh, dh), code, byteCount});
}

}  // namespace usbdisp
