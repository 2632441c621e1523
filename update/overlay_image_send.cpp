#include "update/overlay_image_send.h"

#include "device/debug_print.h"

namespace usbdisp {

// The overlay and image transfers are not built yet: a taken request is
// dropped with a trace line, so the worker's pacing and ImageDoneEvent
// already behave as they will.
void SendOverlay(DeviceExtension*, std::uint8_t*) {
  DebugPrint(kDebugTrace, "SendOverlay: overlay frames are not sent yet\n");
}

void SendImage(DeviceExtension*, std::uint8_t*) {
  DebugPrint(kDebugTrace, "SendImage: images are not sent yet\n");
}

}  // namespace usbdisp
