#include "tools/demo_video.h"

#include <fmt/format.h>

#include "public/image_request.h"
#include "tools/numbers.h"
#include "tools/tool_error.h"

namespace tools {

namespace {

constexpr std::uint32_t kClipWidth = 320;
constexpr std::uint32_t kClipHeight = 240;
constexpr std::uint32_t kClipFrames = 48;
// Exact in 5-6-5 too, so a 16-bit desktop holds it unchanged.
constexpr std::uint32_t kKeyRgb = 0x100810;
// Bounds each of the four numbers of a place, so a position plus a size is at most 65534 and fits
// the 32-bit sums in ParsePlace.
constexpr std::int32_t kLargestSide = 0x7FFF;

// Empty text selects yuv. The constructor calls this while initialising its first member, so an
// unknown format throws before the animation is touched.
sim::ClipFormat FormatOf(const std::string& text) {
  sim::ClipFormat format{};
  if (!sim::ParseClipFormat(text.empty() ? "yuv" : text.c_str(), &format)) {
    throw ToolError(fmt::format("--video: '{}' is not a clip format (565, 24, 32, yuv)", text));
  }
  return format;
}

// The key colour as a pixel of the desktop's depth.
std::uint32_t KeyValue(std::uint32_t bitsPerPixel) {
  // The overlay compares pixels as stored, so a 16-bit desktop needs the packed key; other depths
  // use the RGB value as it is.
  if (bitsPerPixel != 16) return kKeyRgb;
  return sim::PackRgb565(static_cast<std::uint8_t>(kKeyRgb >> 16), static_cast<std::uint8_t>(kKeyRgb >> 8),
                         static_cast<std::uint8_t>(kKeyRgb));
}

}  // namespace

void CheckVideoFormat(const std::string& text) { FormatOf(text); }

// Construct this before the animation's first frame: later frames repaint only the area around the
// windows, which may not cover the whole key area.
DemoVideo::DemoVideo(sim::KernelDisplayClient& client, const std::string& format, DesktopAnimation& animation)
    : clip_(FormatOf(format), kClipWidth, kClipHeight, kClipFrames), video_(client) {
  const auto w = static_cast<std::int32_t>(client.Width());
  const auto h = static_cast<std::int32_t>(client.Height());
  // Half the desktop each way, starting a quarter in. On 1024x768 this gives left 256, top 192,
  // right 768, bottom 576.
  placement_.window = {w / 4, h / 4, w / 4 + w / 2, h / 4 + h / 2};
  // Packed YUV has no source key; the other formats let the desktop show
  // through the clip's key-coloured ball.
  placement_.sourceKey = clip_.Format() != sim::ClipFormat::Yuy2;
  placement_.destinationKey = true;
  placement_.destinationKeyValue = KeyValue(client.BitsPerPixel());
  // The animation takes plain RGB, not the packed value, because it converts to the desktop's
  // depth itself when it writes pixels.
  animation.SetKeyArea({placement_.window.Left, placement_.window.Top, placement_.window.Right, placement_.window.Bottom},
                       kKeyRgb);
}

void DemoVideo::ShowFrame(std::uint32_t frame) { video_.ShowFrame(clip_, frame, placement_); }

std::string DemoVideo::Describe() const {
  const usbdisp::UpdateRectangle& w = placement_.window;
  return fmt::format("a {}x{} {} clip in an overlay window {}x{} at ({}, {}), destination key{}", clip_.Width(),
                     clip_.Height(), sim::ClipFormatName(clip_.Format()), w.Right - w.Left, w.Bottom - w.Top, w.Left,
                     w.Top, placement_.sourceKey ? " and source key" : "");
}

usbdisp::UpdateRectangle ParsePlace(const std::string& text) { return ParseArea(text, "--at"); }

usbdisp::UpdateRectangle ParseArea(const std::string& text, std::string_view name) {
  std::int32_t values[4] = {};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = text.find(',', start);
    if ((comma == std::string::npos) != (i == 3)) throw ToolError(fmt::format("{}: '{}' is not X,Y,W,H", name, text));
    const std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    values[i] = static_cast<std::int32_t>(ParseNumber(word, i < 2 ? 0 : 1, kLargestSide));
    start = comma + 1;
  }
  return {values[0], values[1], values[0] + values[2], values[1] + values[3]};
}

void PostDemoImage(sim::KernelDisplayClient& client, const std::string& path, const usbdisp::UpdateRectangle& place) {
  const std::optional<sim::ClientImage> image = sim::ImageFromPng(path, usbdisp::kImageFormatBgrx32);
  if (!image) throw FileError(fmt::format("cannot read the PNG '{}'", path));
  sim::ClientVideo video(client);
  if (!video.PostImage(*image, place)) throw ToolError("the adapter took no image");
}

}  // namespace tools
