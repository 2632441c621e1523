#include "hw/mode_set.h"

#include "device/display_power_request.h"
#include "device/io_reference.h"
#include "hw/client_frame.h"
#include "hw/frame_clear.h"
#include "transport/pixel_rectangle.h"
#include "hw/hw_timing.h"
#include "hw/mode_catalogue.h"
#include "hw/mode_set_lock.h"
#include "hw/mode_timing_program.h"
#include "hw/mode_timings.h"
#include "hw/register_sequence.h"
#include "hw/registers.h"
#include "transport/command_protocol.h"

namespace usbdisp {

using namespace hwreg;

namespace {

// Frame lines longer than this need the wide-line settings.
constexpr std::uint32_t kWideLineThreshold = 1280;

// Timing reload held, frame format cleared, display controller stopped,
// pixel clock idle: the state in which the timing may change.
constexpr RegisterValue kStopDisplay[] = {
    {kRegTimingReset1, kTimingResetOn}, {kRegTimingReset2, kTimingResetOn},
    {kRegFrameMode, kFrameModeDirect},  {kRegFrameFormat, kFrameFormatCleared},
    {kRegDisplayControl, kDisplayStopped}, {kRegClockControl, kClockControlIdle},
};

// Display-controller set-up after the frame and overlay registers; the
// overlay shows buffer A and is off.
constexpr RegisterValue kPrepareDisplay[] = {
    {kRegDisplayStart, kDisplayStartPrepare},
    {kRegDisplaySetup1, kDisplaySetupCleared},
    {kRegDisplaySetup2, kDisplaySetupCleared},
    {kRegDisplaySetup3, kDisplaySetupCleared},
    {kRegOverlayBufferSelect, kOverlayShowAFromA},
    {kRegOverlayControl, kOverlayOff},
    {kRegDisplaySetup5, kDisplaySetup5Value},
};

constexpr RegisterValue kStartDisplay[] = {
    {kRegDisplayStart, kDisplayStartGo},
    {kRegDisplayControl, kDisplayScanning},
};

// Index 0 is the lowest byte: a width of 1408 (0x0580) splits into 0x80 and 0x05.
std::uint8_t Byte(std::uint32_t value, unsigned index) { return static_cast<std::uint8_t>(value >> (8 * index)); }

// The body of the mode set once the device record holds the new geometry;
// true when every packet went out.
bool ProgramMode(DeviceExtension* extension, std::uint32_t modeNumber) {
  const std::uint32_t width = extension->ModeWidth;
  const std::uint32_t height = extension->ModeHeight;
  const std::uint32_t pixelFormat = extension->PixelFormat;
  if (FindModeTiming(modeNumber) == nullptr) return false;

  bool sent = true;
  if (width > kWideLineThreshold) {
    sent = WriteRegisterChecked(extension, kRegWideLine1, kWideLine1On) && sent;
    sent = WriteRegisterChecked(extension, kRegWideLine2, kWideLine2On) && sent;
  } else {
    sent = WriteRegisterChecked(extension, kRegWideLine1, kWideLineOff) && sent;
    sent = WriteRegisterChecked(extension, kRegWideLine2, kWideLineOff) && sent;
  }
  sent = WriteRegisters(extension, kStopDisplay) && sent;
  plat::Delay(kClockSettleMicroseconds);
  sent = ProgramModeTiming(extension, modeNumber) && sent;

  const FrameFormatBlock format = BuildFrameFormatBlock(width, height, pixelFormat);
  sent = SendCommand(extension, format.Data(), format.Size()) && sent;
  const std::uint8_t frameMode = pixelFormat == kPixelFormat8Bit ? kFrameMode8Bit : kFrameModeDirect;
  sent = WriteRegisterChecked(extension, kRegFrameMode, frameMode) && sent;

  // The two overlay buffers follow the frame in adapter memory.
  extension->OverlayBufferA = width * height * kFrameBytesPerPixel;
  extension->OverlayBufferB = 2 * extension->OverlayBufferA;
  const OverlayAddressList overlay = BuildOverlayAddressList(extension->OverlayBufferA, extension->OverlayBufferB);
  sent = SendCommand(extension, overlay.Data(), overlay.Size()) && sent;
  sent = WriteRegisters(extension, kPrepareDisplay) && sent;

  DeriveClientFrame(extension);

  sent = WriteRegisters(extension, kStartDisplay) && sent;
  plat::Delay(kClockSettleMicroseconds);
  (void)ClearFrameMemory(extension);  // a failed clear leaves the old picture; the mode stands
  SetDisplayPowerRequest(extension, true);
  return sent;
}

}  // namespace

// 8-bit and 16-bit formats share one byte here and are told apart by the frame-mode register. An
// unlisted format number is treated as 24-bit.
std::uint8_t FrameFormatByte(std::uint32_t pixelFormat) {
  switch (pixelFormat) {
    case kPixelFormat8Bit:
    case kPixelFormat16Bit:
      return kFrameFormat8Or16;
    case kPixelFormat32Bit:
      return kFrameFormat32;
    default:
      return kFrameFormat24;
  }
}

// The nine Add calls must match the block's fixed register count, or the packet never counts as
// complete.
FrameFormatBlock BuildFrameFormatBlock(std::uint32_t modeWidth, std::uint32_t modeHeight, std::uint32_t pixelFormat) {
  FrameFormatBlock block;
  block.Add(kRegHorizontalScaleLow, Byte(kScaleOneToOne, 0));
  block.Add(kRegHorizontalScaleHigh, Byte(kScaleOneToOne, 1));
  block.Add(kRegVerticalScaleLow, Byte(kScaleOneToOne, 0));
  block.Add(kRegVerticalScaleHigh, Byte(kScaleOneToOne, 1));
  block.Add(kRegFrameWidthLow, Byte(modeWidth, 0));
  block.Add(kRegFrameWidthHigh, Byte(modeWidth, 1));
  block.Add(kRegFrameHeightLow, Byte(modeHeight, 0));
  block.Add(kRegFrameHeightHigh, Byte(modeHeight, 1));
  block.Add(kRegFrameFormat, FrameFormatByte(pixelFormat));
  return block;
}

// Both buffers load through the same three address registers, so each select must come before its
// own address bytes. These registers lie outside page 0xFC, which a block write would reject. For
// 1920x1200, B is 13,824,000 and becomes 3,456,000 after division, which fits three bytes.
OverlayAddressList BuildOverlayAddressList(std::uint32_t overlayBufferA, std::uint32_t overlayBufferB) {
  const std::uint32_t a = overlayBufferA / kOverlayAddressUnit;
  const std::uint32_t b = overlayBufferB / kOverlayAddressUnit;
  OverlayAddressList list;
  list.Add(kRegOverlayBufferSelect, kOverlayLoadA);
  list.Add(kRegOverlayAddressLow, Byte(a, 0));
  list.Add(kRegOverlayAddressMid, Byte(a, 1));
  list.Add(kRegOverlayAddressHigh, Byte(a, 2));
  list.Add(kRegOverlayBufferSelect, kOverlayLoadB);
  list.Add(kRegOverlayAddressLow, Byte(b, 0));
  list.Add(kRegOverlayAddressMid, Byte(b, 1));
  list.Add(kRegOverlayAddressHigh, Byte(b, 2));
  return list;
}

// Slot 1 reports nothing to the client.
void SetDisplayMode(plat::DeviceObject* device, std::uint32_t modeNumber) {
  (void)SetDisplayModeChecked(device, modeNumber);
}

bool SetDisplayModeChecked(plat::DeviceObject* device, std::uint32_t modeNumber) {
  DeviceExtension* extension = ExtensionOf(device);
  const WorkingReference reference(extension);
  if (!reference.Held()) return false;
  // Serialised from the look-up on, so that one mode's geometry and
  // registers are never mixed with another's.
  const ModeSetLock lock(extension);
  return LookupMode(extension, modeNumber) && ProgramMode(extension, modeNumber);
}

}  // namespace usbdisp
