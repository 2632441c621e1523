/*
 * Builds the byte records a display client passes to the driver and posts them through the
 * client's table. Overlay records, from a clip frame or a still picture, go through SurfaceRecord;
 * image records are laid out by BuildImageRecord. Both carry the raw address of the pixels and not
 * a copy, so the surface must stay in place as long as the driver may read it. ImageFromPng and
 * GeneratedImage produce RGB bytes and leave the conversion to ImageFromRgb. ClientVideo checks
 * the client's state, builds a record and posts it.
 */
#include "sim/client_video.h"

#include <cstring>

#include "emulator/png_writer.h"
#include "public/image_request.h"

namespace sim {

namespace {

// The overlay record as the client lays it out: byte offsets, little-endian.
constexpr std::size_t kEnableOffset = 0;
// A rectangle takes four 32-bit words, so the window fills bytes 4 to 19 and the source rectangle
// bytes 20 to 35.
constexpr std::size_t kWindowOffset = 4;  // left, top, right, bottom
constexpr std::size_t kSourceOffset = 20;
// Bytes 36 to 39 before this field are not written by SurfaceRecord and stay zero.
constexpr std::size_t kBitsOffset = 40;  // 64-bit address
constexpr std::size_t kBitsPerPixelOffset = 48;
constexpr std::size_t kSurfaceWidthOffset = 52;
constexpr std::size_t kSurfaceHeightOffset = 56;
constexpr std::size_t kPitchOffset = 60;
// The two key switches are single bytes, unlike the 32-bit fields around them; bytes 66 and 67
// stay zero.
constexpr std::size_t kSourceKeyEnableOffset = 64;
constexpr std::size_t kDestinationKeyEnableOffset = 65;
constexpr std::size_t kSourceKeyOffset = 68;
constexpr std::size_t kDestinationKeyOffset = 72;
// The last field: its four bytes end at 80, the size of the record.
constexpr std::size_t kFormatOffset = 76;
constexpr std::uint32_t kBitsPerByte = 8;

// Stores the low byte first whatever the host's byte order, and needs no alignment: 0x01020304
// becomes 04 03 02 01.
void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutAddress(std::uint8_t* at, const void* pointer) {
  // Widened to 64 bits first, because shifting a 32-bit address by 32 would be undefined. The
  // field takes 8 bytes in either case, with a zero upper half for a 32-bit address.
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
  Put32(at, static_cast<std::uint32_t>(address));
  Put32(at + 4, static_cast<std::uint32_t>(address >> 32));
}

// Coordinates are signed; the cast keeps their two's complement bits, so -1 is stored as FF FF FF
// FF.
void PutRectangle(std::uint8_t* at, const usbdisp::UpdateRectangle& r) {
  Put32(at, static_cast<std::uint32_t>(r.Left));
  Put32(at + 4, static_cast<std::uint32_t>(r.Top));
  Put32(at + 8, static_cast<std::uint32_t>(r.Right));
  Put32(at + 12, static_cast<std::uint32_t>(r.Bottom));
}

}  // namespace

namespace {

// A surface as the overlay record describes it.
struct OverlaySurface {
  // Borrowed, not owned: this address goes into the record as it is.
  const std::uint8_t* bits;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pitch;
  std::uint32_t bytesPerPixel;
  std::uint32_t format;
  std::uint32_t sourceKey;
};

std::array<std::uint8_t, usbdisp::kOverlayRequestSize> SurfaceRecord(const OverlaySurface& surface,
                                                                     const OverlayPlacement& placement) {
  // The braces zero the whole record, so the gaps between fields hold no stray stack bytes.
  std::array<std::uint8_t, usbdisp::kOverlayRequestSize> record{};
  std::uint8_t* r = record.data();
  r[kEnableOffset] = 1;
  PutRectangle(r + kWindowOffset, placement.window);
  const usbdisp::UpdateRectangle whole = {0, 0, static_cast<std::int32_t>(surface.width),
                                          static_cast<std::int32_t>(surface.height)};
  // Without a chosen source the whole surface is used: a 640 by 480 surface gives 0, 0, 640, 480,
  // with right and bottom one past the last pixel.
  PutRectangle(r + kSourceOffset, placement.source.value_or(whole));
  PutAddress(r + kBitsOffset, surface.bits);
  // The record wants bits, the surface holds bytes: 2 bytes per pixel become 16.
  Put32(r + kBitsPerPixelOffset, surface.bytesPerPixel * kBitsPerByte);
  Put32(r + kSurfaceWidthOffset, surface.width);
  Put32(r + kSurfaceHeightOffset, surface.height);
  Put32(r + kPitchOffset, surface.pitch);
  r[kSourceKeyEnableOffset] = placement.sourceKey ? 1 : 0;
  r[kDestinationKeyEnableOffset] = placement.destinationKey ? 1 : 0;
  // The key values are written even when their switches are 0; the switch bytes say whether a key
  // applies.
  Put32(r + kSourceKeyOffset, surface.sourceKey);
  Put32(r + kDestinationKeyOffset, placement.destinationKeyValue);
  Put32(r + kFormatOffset, surface.format);
  return record;
}

}  // namespace

std::array<std::uint8_t, usbdisp::kOverlayRequestSize> BuildOverlayRecord(const TestClip& clip, const ClipFrame& frame,
                                                                          const OverlayPlacement& placement) {
  // The initialisers follow the field order of OverlaySurface; width, height, pitch and the later
  // fields share one type, so a swapped pair would still compile.
  return SurfaceRecord({frame.bytes.data(), frame.width, frame.height, frame.pitch, ClipBytesPerPixel(clip.Format()),
                        static_cast<std::uint32_t>(clip.Format()), clip.SourceKey()},
                       placement);
}

std::array<std::uint8_t, usbdisp::kOverlayRequestSize> BuildOverlayRecord(const ClientImage& surface,
                                                                          const OverlayPlacement& placement) {
  return SurfaceRecord({surface.pixels.data(), surface.width, surface.height, surface.pitch,
                        usbdisp::ImageFormatBytesPerPixel(surface.format), surface.format, 0},
                       placement);
}

// All bytes are zero, including the enable byte that SurfaceRecord sets to 1.
std::array<std::uint8_t, usbdisp::kOverlayRequestSize> BuildOverlayOffRecord() { return {}; }

// Expects width * height * 3 bytes in red, green, blue order without row padding. A format with 0
// bytes per pixel yields an image with its dimensions set but no pixels, and the loop then writes
// nothing.
ClientImage ImageFromRgb(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, std::uint32_t format) {
  ClientImage image;
  image.width = width;
  image.height = height;
  image.format = format;
  const std::uint32_t bytes = usbdisp::ImageFormatBytesPerPixel(format);
  // Rows are packed without padding, 300 bytes for 100 pixels at 24 bits. The loop relies on this
  // when it finds pixel i at i * bytes, without counting rows.
  image.pitch = width * bytes;
  image.pixels.assign(std::size_t{image.pitch} * height, 0);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    const std::uint8_t* in = rgb + i * 3;
    std::uint8_t* out = image.pixels.data() + i * bytes;
    if (format == usbdisp::kImageFormatRgb565) {
      const std::uint16_t word = PackRgb565(in[0], in[1], in[2]);
      // Low byte first: the word 0xF800 is stored as 00 F8.
      out[0] = static_cast<std::uint8_t>(word);
      out[1] = static_cast<std::uint8_t>(word >> 8);
    } else if (bytes >= 3) {
      // The 24 and 32-bit formats hold blue first. The fourth byte of a 32-bit pixel keeps the 0
      // from the assign above.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return image;
}

std::optional<ClientImage> ImageFromPng(const std::string& path, std::uint32_t format) {
  const std::optional<emu::Image> picture = emu::ReadPngFile(path);
  // The format is checked here because ImageFromRgb has no way to report an unknown one.
  if (!picture || usbdisp::ImageFormatBytesPerPixel(format) == 0) return std::nullopt;
  return ImageFromRgb(picture->rgb.data(), picture->width, picture->height, format);
}

ClientImage GeneratedImage(std::uint32_t width, std::uint32_t height, std::uint32_t format) {
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const ClipRgb c = TestClip::DesignColour(x, y, 0, width, height);
      // Widening y first keeps the product from wrapping at 32 bits. In a picture 640 wide, x 2
      // and y 1 give (640 + 2) * 3 = 1926.
      std::uint8_t* out = rgb.data() + (std::size_t{y} * width + x) * 3;
      out[0] = c.red;
      out[1] = c.green;
      out[2] = c.blue;
    }
  }
  return ImageFromRgb(rgb.data(), width, height, format);
}

std::array<std::uint8_t, usbdisp::kImageRequestSize> BuildImageRecord(const ClientImage& image,
                                                                      const usbdisp::UpdateRectangle& destination) {
  std::array<std::uint8_t, usbdisp::kImageRequestSize> record{};
  std::uint8_t* r = record.data();
  PutAddress(r + usbdisp::kImageSourcePixelsOffset, image.pixels.data());
  Put32(r + usbdisp::kImageSourcePitchOffset, image.pitch);
  // The source is always the full image; only the destination is the caller's choice.
  PutRectangle(r + usbdisp::kImageSourceLeftOffset,
               {0, 0, static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height)});
  PutRectangle(r + usbdisp::kImageDestinationLeftOffset, destination);
  Put32(r + usbdisp::kImageFormatOffset, image.format);
  Put32(r + usbdisp::kImageBytesPerPixelOffset, usbdisp::ImageFormatBytesPerPixel(image.format));
  return record;
}

bool ClientVideo::ShowFrame(const TestClip& clip, std::uint32_t n, const OverlayPlacement& placement) {
  // A frame is posted only while the client is both usable and drawing; otherwise nothing is built
  // or sent.
  if (!client_.Usable() || !client_.Drawing()) return false;
  const auto record = BuildOverlayRecord(clip, clip.Frame(n), placement);
  return client_.Table().PostOverlayRequest(client_.Device(), record.data());
}

bool ClientVideo::Hide() {
  // Does not ask for Drawing(), unlike ShowFrame, so the overlay can still be switched off while
  // the client is not drawing.
  if (!client_.Usable()) return false;
  const auto record = BuildOverlayOffRecord();
  return client_.Table().PostOverlayRequest(client_.Device(), record.data());
}

bool ClientVideo::PostImage(const ClientImage& image, const usbdisp::UpdateRectangle& destination) {
  if (!client_.Usable() || !client_.Drawing()) return false;
  const auto record = BuildImageRecord(image, destination);
  // The record points into image.pixels, so the image must not be changed or freed during this
  // call.
  client_.Table().PostImageRequest(client_.Device(), record.data());
  return true;
}

}  // namespace sim
