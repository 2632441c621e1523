#include "device/debug_print.h"
#include "device/shared_field.h"
#include "hw/registers.h"
#include "platform/memory.h"
#include "transport/command_protocol.h"
#include "transport/pixel_rectangle.h"
#include "update/desktop_frame.h"
#include "update/overlay_cut.h"
#include "update/overlay_image_send.h"
#include "update/overlay_request.h"
#include "update/pixel_convert.h"
#include "update/pixel_gather.h"
#include "update/pixel_scale.h"
#include "update/rect_geometry.h"

namespace usbdisp {

namespace {

using namespace hwreg;

// A frame is shrunk by the driver when the window is below 52 % of the
// source in either direction; the adapter stretches everything else.
constexpr std::uint64_t kShrinkPercent = 52;
// Room for two buffers when the mode's frame and two overlay buffers of its
// size, 9 bytes a pixel in all, stay below the frame memory.
constexpr std::uint32_t kBytesPerPixelForTwoBuffers = 9;

struct OverlayBuffer {
  std::uint32_t Base;
  bool TwoBuffers;
  std::uint8_t Value;
};

// The buffer the frame goes to: the one not shown, alternating while two
// fit.
OverlayBuffer ChooseBuffer(DeviceExtension* extension) {
  if (extension->ModeWidth * extension->ModeHeight * kBytesPerPixelForTwoBuffers >= extension->FrameMemorySize) {
    return {extension->OverlayBufferA, false, 0};
  }
  extension->OverlayBufferToggle = !extension->OverlayBufferToggle;
  return extension->OverlayBufferToggle ? OverlayBuffer{extension->OverlayBufferA, true, kOverlayShowA}
                                        : OverlayBuffer{extension->OverlayBufferB, true, kOverlayShowB};
}

bool Shrinks(std::uint32_t windowWidth, std::uint32_t windowHeight, std::uint32_t sourceWidth,
             std::uint32_t sourceHeight) {
  return std::uint64_t{windowWidth} * 100 < std::uint64_t{sourceWidth} * kShrinkPercent ||
         std::uint64_t{windowHeight} * 100 < std::uint64_t{sourceHeight} * kShrinkPercent;
}

// Sends the staged frame, then the register list; false when the header or
// (if asked) the pixels failed, leaving the registers alone.
bool SendFrame(DeviceExtension* extension, const RectangleHeader& header, bool pixelsMustArrive) {
  const RectangleOutcome outcome = SendRectangleParts(extension, header, extension->PixelStagingBuffer);
  return outcome == RectangleOutcome::Whole || (!pixelsMustArrive && outcome == RectangleOutcome::HeaderOnly);
}

void SendRegisters(DeviceExtension* extension, const OverlayRecord& record, const UpdateRectangle& window,
                   const OverlayBuffer& buffer) {
  const OverlayRegisterList list =
      BuildOverlayRegisterList(record, window, extension->SourceBitsPerPixel, buffer.TwoBuffers, buffer.Value);
  (void)SendCommand(extension, list.Bytes, list.Size);  // an overlay frame reports nothing
}

std::uint32_t Address(const DeviceExtension* extension, const OverlayBuffer& buffer, const UpdateRectangle& window) {
  return buffer.Base + FrameAddress(extension->ModeWidth, static_cast<std::uint32_t>(window.Left),
                                    static_cast<std::uint32_t>(window.Top));
}

// Copies `lines` lines of `lineBytes` a pitch apart, or converts 32-bit
// lines to 24 bits when `convert` is set.
void StageLines(std::uint8_t* staging, const std::uint8_t* first, std::uint32_t pitch, std::uint32_t width,
                std::uint32_t lines, std::uint32_t bytesPerPixel, bool convert) {
  if (convert) {
    Convert32To24(staging, first, static_cast<std::int32_t>(width * kFrameBytesPerPixel),
                  static_cast<std::int32_t>(pitch), static_cast<std::int32_t>(width), static_cast<std::int32_t>(lines));
    return;
  }
  const std::size_t lineBytes = std::size_t{width} * bytesPerPixel;
  for (std::uint32_t y = 0; y < lines; ++y) plat::CopyMemory(staging + y * lineBytes, first + std::size_t{y} * pitch, lineBytes);
}

// A window reaching past the mode: its part on the mode goes into the
// buffer, 1:1; a window with no part on it switches the overlay off.
void SendCutOverlay(DeviceExtension* extension, const OverlayRecord& r, const OverlayPlacement& placement,
                    const OverlayBuffer& buffer, std::uint32_t rotation, bool pixelsMustArrive) {
  UpdateRectangle visible = WindowOnMode(placement, extension->ModeWidth, extension->ModeHeight);
  if (WidthOf(visible) <= 0) {
    WriteRegister(extension, kRegOverlayControl, kOverlayOff);
    return;
  }
  const std::uint32_t outBytes = StageOverlayCut(extension->PixelStagingBuffer, r, placement, visible, rotation);
  if (outBytes == 0) return;
  std::uint8_t code = 0;
  (void)OverlayAdapterCode(r.Format == kSourceRgb32 ? kSourceRgb24 : r.Format, &code);  // checked by SendOverlay
  const auto w = static_cast<std::uint32_t>(WidthOf(visible));
  const auto h = static_cast<std::uint32_t>(HeightOf(visible));
  if (!SendFrame(extension, UnscaledRectangle(Address(extension, buffer, visible), w, h, code, w * h * outBytes),
                 pixelsMustArrive)) {
    return;
  }
  SendRegisters(extension, r, visible, buffer);
}

// Staged pixel of each window place: the driver's shrink samples by a
// single-precision ratio and is shown 1:1; otherwise the adapter stretches.
ImageAxis AxisOf(bool shrink, std::uint32_t sourceSize, std::uint32_t ratioSize, std::uint32_t windowSize) {
  if (shrink) return {true, ratioSize == 0 ? 0.0F : static_cast<float>(sourceSize) / static_cast<float>(ratioSize), 0, 0, 1};
  return {false, 0.0F, ScaleFor(sourceSize, windowSize), sourceSize, 1};
}

void SendRotatedOverlay(DeviceExtension* extension, OverlayRecord& r) {
  std::uint8_t code = 0;
  if (!OverlayAdapterCode(r.Format, &code)) return;
  const std::uint32_t rotation = LoadShared(extension->Rotation);
  const auto surfaceWidth = static_cast<std::int32_t>(r.SurfaceWidth);
  const auto surfaceHeight = static_cast<std::int32_t>(r.SurfaceHeight);
  UpdateRectangle source = MapRectangleToDevice(r.Source, surfaceWidth, surfaceHeight, rotation);
  UpdateRectangle window = MapRectangleToDevice(r.Window, static_cast<std::int32_t>(extension->VisibleWidth),
                                                static_cast<std::int32_t>(extension->VisibleHeight), rotation);
  if (source.Left % 2 != 0) --source.Left;
  if (WidthOf(source) % 2 != 0) --source.Right;
  // The rotated source stays a rectangle of the rotated surface; its
  // points map back inside the surface.
  const bool turned = rotation == kRotateClockwise || rotation == kRotateCounterClockwise;
  const std::int32_t turnedWidth = turned ? surfaceHeight : surfaceWidth;
  const std::int32_t turnedHeight = turned ? surfaceWidth : surfaceHeight;
  if (source.Left < 0 || source.Top < 0 || source.Right > turnedWidth || source.Bottom > turnedHeight ||
      WidthOf(source) <= 0 || HeightOf(source) <= 0) {
    return;
  }
  const auto sw = static_cast<std::uint32_t>(WidthOf(source));
  const auto sh = static_cast<std::uint32_t>(HeightOf(source));
  const std::uint32_t windowWidthBefore = static_cast<std::uint32_t>(WidthOf(window));
  std::uint32_t ww = windowWidthBefore;
  const auto wh = static_cast<std::uint32_t>(HeightOf(window));
  const bool shrink = Shrinks(ww, wh, sw, sh);
  if (shrink && ww % 2 != 0) {
    --ww;
    window.Right = Difference(window.Right, 1);  // the turned window may sit at the smallest value
  }
  const OverlayPlacement placement = {source, window.Left, window.Top, ww, wh,
                                      AxisOf(shrink, sw, windowWidthBefore, ww), AxisOf(shrink, sh, wh, wh)};
  if (!WindowFitsMode(placement, extension->ModeWidth, extension->ModeHeight)) {
    SendCutOverlay(extension, r, placement, ChooseBuffer(extension), rotation, true);
    return;
  }
  const std::uint32_t outWidth = shrink ? ww : sw;
  const std::uint32_t outHeight = shrink ? wh : sh;
  const std::uint32_t bytesPerPixel = r.BitsPerPixel / 8;
  if (!FitsStagingBuffer(outWidth, outHeight, bytesPerPixel)) {
    DebugPrint(kDebugTrace, "SendRotatedOverlay: a %ux%u frame does not fit the staging buffer\n", outWidth, outHeight);
    return;
  }
  const float xRatio = static_cast<float>(sw) / static_cast<float>(windowWidthBefore);
  const float yRatio = static_cast<float>(sh) / static_cast<float>(wh);
  for (std::uint32_t j = 0; j < outHeight; ++j) {
    for (std::uint32_t k = 0; k < outWidth; ++k) {
      std::int32_t x = source.Left + static_cast<std::int32_t>(shrink ? static_cast<float>(k) * xRatio : static_cast<float>(k));
      std::int32_t y = source.Top + static_cast<std::int32_t>(shrink ? static_cast<float>(j) * yRatio : static_cast<float>(j));
      MapPixelToFrame(x, y, surfaceWidth, surfaceHeight, rotation);
      GatherOverlayPixel(extension->PixelStagingBuffer, r, bytesPerPixel, x, y, k, j, outWidth);
    }
  }
  const OverlayBuffer buffer = ChooseBuffer(extension);
  const RectangleHeader header = {Address(extension, buffer, window), outWidth, outHeight, ww, wh,
                                  ScaleFor(outWidth, ww), ScaleFor(outHeight, wh), code,
                                  outWidth * outHeight * bytesPerPixel};
  if (!SendFrame(extension, header, true)) return;
  SendRegisters(extension, r, window, buffer);
}

}  // namespace

void SendOverlay(DeviceExtension* extension, std::uint8_t* overlayRequest) {
  OverlayRecord r = ReadOverlayRecord(overlayRequest);
  if (!r.Enable) {
    WriteRegister(extension, kRegOverlayControl, kOverlayOff);
    return;
  }
  // Packed YUV starts on a pixel pair.
  if (r.Format == kSourceYuy2 && r.Source.Left % 2 != 0) ++r.Source.Left;
  const bool rotated = LoadShared(extension->Rotation) != 0;
  const OverlayBuffer buffer = rotated ? OverlayBuffer{} : ChooseBuffer(extension);
  std::uint8_t code = 0;
  if (!OverlayAdapterCode(r.Format, &code)) return;
  // Nothing is read outside the surface the record describes.
  if (!OverlaySourceIsSound(r)) {
    DebugPrint(kDebugTrace, "SendOverlay: the frame's source does not lie inside its surface\n");
    return;
  }
  if (rotated) {
    SendRotatedOverlay(extension, r);
    return;
  }
  std::uint32_t bytesPerPixel = r.BitsPerPixel / 8;
  std::uint32_t ww = static_cast<std::uint32_t>(WidthOf(r.Window));
  const auto wh = static_cast<std::uint32_t>(HeightOf(r.Window));
  std::uint32_t sw = static_cast<std::uint32_t>(WidthOf(r.Source));
  std::uint32_t sh = static_cast<std::uint32_t>(HeightOf(r.Source));
  const std::uint8_t* first = r.Bits + std::size_t{r.Pitch} * static_cast<std::size_t>(r.Source.Top) +
                              static_cast<std::size_t>(r.Source.Left) * bytesPerPixel;
  std::uint8_t* staging = extension->PixelStagingBuffer;
  const bool shrink = Shrinks(ww, wh, sw, sh);
  // The driver shrinks to the window, an even number of pixels wide (YUV
  // pairs never straddle lines), and the adapter shows it 1:1.
  if (shrink && ww % 2 != 0) {
    --ww;
    --r.Window.Right;
  }
  const bool wholeSurface = sw == r.SurfaceWidth && sh == r.SurfaceHeight;
  if (!shrink && r.Format == kSourceYuy2 && !wholeSurface && sw % 2 != 0) --sw;
  const OverlayPlacement placement = {
      {r.Source.Left, r.Source.Top, r.Source.Left + static_cast<std::int32_t>(sw), r.Source.Top + static_cast<std::int32_t>(sh)},
      r.Window.Left, r.Window.Top, ww, wh, AxisOf(shrink, sw, ww, ww), AxisOf(shrink, sh, wh, wh)};
  if (!WindowFitsMode(placement, extension->ModeWidth, extension->ModeHeight)) {
    SendCutOverlay(extension, r, placement, buffer, kRotateNone, false);
    return;
  }
  if (shrink) {
    const bool convert = r.Format == kSourceRgb32;
    const std::uint32_t outBytes = convert ? kFrameBytesPerPixel : bytesPerPixel;
    if (!FitsStagingBuffer(ww, wh, outBytes)) return;
    if (r.Format == kSourceYuy2) {
      ScaleYuy2(staging, first, static_cast<std::int32_t>(ww * 2), static_cast<std::int32_t>(r.Pitch),
                static_cast<std::int32_t>(ww), static_cast<std::int32_t>(wh), sw, sh);
    } else {
      const std::uint32_t target = convert ? kSourceRgb24 : r.Format;
      ScaleAndConvert(staging, first, static_cast<std::int32_t>(ww * outBytes), static_cast<std::int32_t>(r.Pitch),
                      target, r.Format, static_cast<std::int32_t>(ww), static_cast<std::int32_t>(wh), sw, sh);
    }
    if (convert) code = kAdapterCodePlain;
    bytesPerPixel = outBytes;
    sw = ww;
    sh = wh;
  } else {
    // A 32-bit frame too large for the staging buffer goes out as 24-bit;
    // anything still too large is dropped.
    const bool convert = r.Format == kSourceRgb32 && !FitsStagingBuffer(sw, sh, bytesPerPixel);
    if (convert) {
      code = kAdapterCodePlain;
      bytesPerPixel = kFrameBytesPerPixel;
    }
    if (!FitsStagingBuffer(sw, sh, bytesPerPixel)) {
      DebugPrint(kDebugTrace, "SendOverlay: a %ux%u frame does not fit the staging buffer\n", sw, sh);
      return;
    }
    StageLines(staging, first, r.Pitch, sw, sh, r.BitsPerPixel / 8, convert);
  }
  const RectangleHeader header = {Address(extension, buffer, r.Window), sw, sh, ww, wh, ScaleFor(sw, ww),
                                  ScaleFor(sh, wh), code, bytesPerPixel * sh * sw};
  if (!SendFrame(extension, header, false)) return;
  SendRegisters(extension, r, r.Window, buffer);
}

}  // namespace usbdisp
