// Codes that set display modes and send a pixel-rectangle header.
#pragma once
#include <cstdint>

#include "control/control_request.h"

namespace usbdisp {

// The ModeNumber of a (width, height, refresh) triple that tools may ask
// for; false when no mode matches.
[[nodiscard]] bool FindModeByResolution(std::uint32_t width, std::uint32_t height, std::uint32_t refresh,
                                        std::uint32_t* modeNumber);

// The values of a RectangleHeaderRequest, in their order.
struct RectangleHeaderRequest {
  std::uint32_t X;
  std::uint32_t Y;
  std::uint32_t SourceWidth;
  std::uint32_t SourceHeight;
  std::uint32_t DestinationWidth;
  std::uint32_t DestinationHeight;
  std::uint32_t ByteCount;
  std::uint32_t PixelFormatCode;
};

// The 21-byte header for a request on a frame of modeWidth pixels per line.
void BuildRequestedRectangleHeader(std::uint8_t* header, std::uint32_t modeWidth,
                                   const RectangleHeaderRequest& request);

void ServeSetMode(ControlRequest* request);
void ServeSetModeByResolution(ControlRequest* request);
void ServeSendRectangleHeader(ControlRequest* request);

}  // namespace usbdisp
