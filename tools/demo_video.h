// The demo's video and image: a test clip playing in an overlay window
// centred on the desktop (shown where the desktop paints the destination
// key colour), and a PNG put on the screen at a chosen place and size.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "public/client_records.h"
#include "sim/client_video.h"
#include "sim/display_client.h"
#include "sim/test_clip.h"
#include "tools/desktop_animation.h"

namespace tools {

class DemoVideo {
 public:
  // `format` as `--video` takes it; throws ToolError for an unknown one.
  // Paints the key area into the animation's background.
  DemoVideo(sim::KernelDisplayClient& client, const std::string& format, DesktopAnimation& animation);

  // Posts the clip's frame for this animation frame.
  void ShowFrame(std::uint32_t frame);
  std::string Describe() const;

 private:
  sim::TestClip clip_;
  sim::ClientVideo video_;
  sim::OverlayPlacement placement_;
};

// Throws ToolError unless the text names a clip format (565, 24, 32, yuv).
void CheckVideoFormat(const std::string& text);

// "X,Y,W,H" on the desktop; throws ToolError otherwise.
usbdisp::UpdateRectangle ParsePlace(const std::string& text);
// The same for the argument `name` names in the message.
usbdisp::UpdateRectangle ParseArea(const std::string& text, std::string_view name);

// Posts the PNG at `place`; throws FileError when it cannot be read.
void PostDemoImage(sim::KernelDisplayClient& client, const std::string& path, const usbdisp::UpdateRectangle& place);

}  // namespace tools
