#include "control/control_display.h"

#include "client/client_records.h"
#include "transport/pixel_rectangle.h"
#include "update/worker_control.h"
#include "hw/mode_set.h"
#include "transport/command_protocol.h"

namespace usbdisp {

namespace {

struct ResolutionMode {
  std::uint32_t Width;
  std::uint32_t Height;
  std::uint32_t Refresh;
  std::uint32_t ModeNumber;
};

// Width, height and refresh must all match, as no nearest mode is chosen. 1280 x 1024 gives 28 at
// 60 Hz and 31 at 75 Hz, while 1280 x 800 at 75 Hz matches nothing.
constexpr ResolutionMode kResolutionModes[] = {
    // width  height  Hz  ModeNumber
    {640,     480,    60,   6},
    {640,     480,    75,   7},
    {800,     480,    60,  39},
    {800,     600,    60,  14},
    {800,     600,    75,  15},
    {1024,    768,    60,  22},
    {1024,    768,    75,  23},
    {1280,    800,    60,  51},
    {1280,   1024,    60,  28},
    {1280,   1024,    75,  31},
};

enum class ResolutionOutcome { Unknown, Failed, Set };

// A tool's mode set stops the worker of the client that started it, and
// cannot start it again: the client's buffer has the old mode's geometry.
// The owner is told as after a power-up, which clients answer by setting
// their mode and starting updates again; untold, its posts would be
// dropped unseen.
bool SetModeForTool(plat::DeviceObject* device, std::uint32_t modeNumber) {
  const ModeSetOutcome outcome = SetDisplayModeWithWorkerStoppedChecked(device, modeNumber);
  if (outcome.StoppedWorker) {
    NotifyClient(ExtensionOf(device), static_cast<ClientSide>(outcome.WorkerOwner), kNotifyPoweredUp);
  }
  return outcome.Set;
}

ResolutionOutcome SetModeByResolution(plat::DeviceObject* device, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t refresh) {
  std::uint32_t modeNumber = 0;
  if (!FindModeByResolution(width, height, refresh, &modeNumber)) return ResolutionOutcome::Unknown;
  const bool set = SetModeForTool(device, modeNumber);
  return set ? ResolutionOutcome::Set : ResolutionOutcome::Failed;
}

bool SendRectangleHeader(DeviceExtension* extension, const RectangleHeaderRequest& request) {
  std::uint8_t header[kPixelRectangleHeaderSize];
  BuildRequestedRectangleHeader(header, extension->ModeWidth, request);
  NoteFrameMemoryWritten(extension);
  (void)SendData(extension, header, sizeof header);  // reported as sent whatever the transfer did
  NoteFrameMemoryWritten(extension);
  return true;
}

}  // namespace

// *modeNumber is written only on a match, so the caller must look at the result before using it.
bool FindModeByResolution(std::uint32_t width, std::uint32_t height, std::uint32_t refresh,
                          std::uint32_t* modeNumber) {
  for (const ResolutionMode& mode : kResolutionModes) {
    if (mode.Width == width && mode.Height == height && mode.Refresh == refresh) {
      *modeNumber = mode.ModeNumber;
      return true;
    }
  }
  return false;
}

void BuildRequestedRectangleHeader(std::uint8_t* header, std::uint32_t modeWidth,
                                   const RectangleHeaderRequest& request) {
  // Wraps like the adapter's 24-bit address: only the low 24 bits go out.
  const std::uint32_t address = (modeWidth * request.Y + request.X) * kFrameBytesPerPixel;
  BuildPixelRectangleHeader(header, {address, request.SourceWidth, request.SourceHeight, request.DestinationWidth,
                                     request.DestinationHeight, ScaleFor(request.SourceWidth, request.DestinationWidth),
                                     ScaleFor(request.SourceHeight, request.DestinationHeight),
                                     static_cast<std::uint8_t>(request.PixelFormatCode), request.ByteCount});
}

// An unknown mode number and a mode set whose packets did not all reach the
// adapter both fail the request.
void ServeSetMode(ControlRequest* request) {
  if (!SetModeForTool(request->Device, InputLe32(request, 0))) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  Succeed(request, kControlValueSize);
}

void ServeSetModeByResolution(ControlRequest* request) {
  switch (SetModeByResolution(request->Device, InputLe32(request, kResolutionWidthOffset),
                              InputLe32(request, kResolutionHeightOffset),
                              InputLe32(request, kResolutionRefreshOffset))) {
    case ResolutionOutcome::Unknown:
      Fail(request, plat::kStatusInvalidParameter);
      return;
    case ResolutionOutcome::Failed:
      Fail(request, plat::kStatusUnsuccessful);
      return;
    case ResolutionOutcome::Set:
      Succeed(request, 0);
      return;
  }
}

// The send's result is not examined: the caller follows with its own data.
void ServeSendRectangleHeader(ControlRequest* request) {
  const RectangleHeaderRequest fields{InputLe32(request, kRectangleXOffset),
                                      InputLe32(request, kRectangleYOffset),
                                      InputLe32(request, kRectangleSourceWidthOffset),
                                      InputLe32(request, kRectangleSourceHeightOffset),
                                      InputLe32(request, kRectangleDestinationWidthOffset),
                                      InputLe32(request, kRectangleDestinationHeightOffset),
                                      InputLe32(request, kRectangleByteCountOffset),
                                      InputLe32(request, kRectanglePixelFormatOffset)};
  SendRectangleHeader(request->Extension, fields);
  Succeed(request, kControlValueSize);
}

}  // namespace usbdisp
