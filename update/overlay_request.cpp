/*
 * Decodes a posted overlay record, checks its geometry and builds the register command that shows
 * a frame. ReadOverlayRecord only copies fields, so OverlaySourceIsSound has to pass before Bits
 * is followed. BuildOverlayRegisterList then collects keys, window and control bits through
 * ListBuilder into one command. The format helpers also serve the image transfers.
 */
#include "update/overlay_request.h"

#include "hw/registers.h"
#include "public/pixel_formats.h"
#include "public/byte_order.h"
#include "transport/command_protocol.h"
#include "update/rect_geometry.h"
#include "update/request_records.h"

namespace usbdisp {

namespace {

using namespace hwreg;

// Byte positions in the client's record, fixed by what clients post and not by the layout of
// OverlayRecord. The address takes eight bytes, 40 to 47, and the two key flags are single bytes,
// so 66 and 67 are not read.
constexpr std::uint32_t kBitsOffset = 40;
constexpr std::uint32_t kBitsPerPixelOffset = 48;
constexpr std::uint32_t kSurfaceWidthOffset = 52;
constexpr std::uint32_t kSurfaceHeightOffset = 56;
constexpr std::uint32_t kPitchOffset = 60;
constexpr std::uint32_t kSourceKeyEnableOffset = 64;
constexpr std::uint32_t kDestinationKeyEnableOffset = 65;
constexpr std::uint32_t kSourceKeyOffset = 68;
constexpr std::uint32_t kDestinationKeyOffset = 72;
constexpr std::uint32_t kFormatOffset = 76;

// Builds the command in place: an opcode, an entry count, then three bytes per register, the
// address high byte first. Size is the next free byte. Add does not check the capacity, so a new
// register in the list needs a larger kOverlayRegisterListCapacity.
class ListBuilder {
 public:
  ListBuilder() {
    list_.Bytes[0] = kOpRegisterListWrite;
    // Byte 1 is left for the count, which Finish fills in once the entries are known.
    list_.Size = 2;
  }
  void Add(std::uint16_t address, std::uint8_t value) {
    PutBe16(list_.Bytes + list_.Size, address);
    list_.Bytes[list_.Size + 2] = value;
    list_.Size += 3;
  }
  void AddKey(std::uint16_t first, std::uint32_t key) {
    // The lowest byte goes to the first register: key 0x112233 writes 0x33, 0x22, 0x11. Bits 24 to
    // 31 are dropped.
    for (std::uint16_t i = 0; i < 3; ++i) Add(static_cast<std::uint16_t>(first + i), static_cast<std::uint8_t>(key >> (8 * i)));
  }
  void AddWord(std::uint16_t low, std::uint16_t high, std::int32_t value) {
    // Just the low 16 bits are kept: 1080 (0x0438) is written as 0x38 and 0x04.
    Add(low, static_cast<std::uint8_t>(value));
    Add(high, static_cast<std::uint8_t>(value >> 8));
  }
  OverlayRegisterList Finish() {
    // A full list of 53 bytes gives (53 - 2) / 3 = 17 entries.
    list_.Bytes[1] = static_cast<std::uint8_t>((list_.Size - 2) / 3);
    return list_;
  }

 private:
  OverlayRegisterList list_ = {};
};

// The key type of a desktop depth; 8-bit desktops have none.
std::uint32_t DesktopKeyType(std::uint32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 16: return kSourceRgb565;
    case 24: return kSourceRgb24;
    case 32: return kSourceRgb32;
    // Type 0 makes ExpandColourKey return false, so no destination key registers are written.
    default: return 0;
  }
}

}  // namespace

std::uint32_t BytesOfFormat(std::uint32_t format) {
  switch (format) {
    case kSourceRgb565: return 2;
    case kSourceRgb24: return 3;
    case kSourceRgb32: return 4;
    case kSourceYuy2: return 2;
    // SendImage relies on this zero to refuse an unknown format.
    default: return 0;
  }
}

OverlayRecord ReadOverlayRecord(const std::uint8_t* request) {
  OverlayRecord record = {};
  record.Enable = request[kOverlayEnableOffset] != 0;
  record.Window = RectangleAt(request, kOverlayWindowOffset);
  record.Source = RectangleAt(request, kOverlaySourceOffset);
  // The upper half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const std::uint64_t bits = GetLe32(request + kBitsOffset) | std::uint64_t{GetLe32(request + kBitsOffset + 4)} << 32;
  record.Bits = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(bits));
  record.BitsPerPixel = GetLe32(request + kBitsPerPixelOffset);
  record.SurfaceWidth = GetLe32(request + kSurfaceWidthOffset);
  record.SurfaceHeight = GetLe32(request + kSurfaceHeightOffset);
  record.Pitch = GetLe32(request + kPitchOffset);
  record.SourceKeyEnabled = request[kSourceKeyEnableOffset] != 0;
  record.DestinationKeyEnabled = request[kDestinationKeyEnableOffset] != 0;
  record.SourceKey = GetLe32(request + kSourceKeyOffset);
  record.DestinationKey = GetLe32(request + kDestinationKeyOffset);
  record.Format = GetLe32(request + kFormatOffset);
  return record;
}

bool ExpandColourKey(std::uint32_t key, std::uint32_t* output, std::uint32_t type) {
  // Red ends in bits 19 to 23, green in 10 to 15 and blue in 3 to 7, with zeros below each: 0xFFFF
  // becomes 0xF8FCF8.
  if (type == kSourceRgb565) {
    *output = (((key & 0xF800) << 3 | (key & 0x7E0)) << 2 | (key & 0x1F)) << 3;
    return true;
  }
  if (type == kSourceRgb24 || type == kSourceRgb32) {
    *output = key;
    return true;
  }
  // The output is left untouched, so the caller must not use it after false.
  return false;
}

bool OverlayAdapterCode(std::uint32_t format, std::uint8_t* code) {
  switch (format) {
    case kSourceRgb565: *code = kAdapterCodeBgr565; return true;
    case kSourceRgb24: *code = kAdapterCodePlain; return true;
    case kSourceRgb32: *code = kAdapterCodeBgrx32; return true;
    case kSourceYuy2: *code = kAdapterCodeYuy2; return true;
    default: return false;
  }
}

bool OverlaySourceIsSound(const OverlayRecord& r) {
  const std::uint32_t bytes = r.BitsPerPixel / 8;
  // Left and Top are tested for sign first, which makes Right and Bottom positive before they are
  // cast to unsigned. The line length is computed in 64 bits: a width of 0x40000000 at four bytes
  // would wrap to 0 and accept any pitch. Empty rectangles are refused.
  return r.Bits != nullptr && bytes == BytesOfFormat(r.Format) && r.Source.Left >= 0 && r.Source.Top >= 0 &&
         r.Source.Left < r.Source.Right && r.Source.Top < r.Source.Bottom &&
         static_cast<std::uint32_t>(r.Source.Right) <= r.SurfaceWidth &&
         static_cast<std::uint32_t>(r.Source.Bottom) <= r.SurfaceHeight &&
         std::uint64_t{r.Pitch} >= std::uint64_t{r.SurfaceWidth} * bytes && r.Window.Left < r.Window.Right &&
         r.Window.Top < r.Window.Bottom;
}

OverlayRegisterList BuildOverlayRegisterList(const OverlayRecord& record, const UpdateRectangle& window,
                                             std::uint32_t desktopBitsPerPixel, bool twoBuffers,
                                             std::uint8_t bufferValue) {
  ListBuilder list;
  std::uint32_t key = 0;
  // The destination key is widened by the desktop's depth, the source key below by the frame's
  // format. A packed YUV frame therefore gets no source key registers.
  if (record.DestinationKeyEnabled && ExpandColourKey(record.DestinationKey, &key, DesktopKeyType(desktopBitsPerPixel))) {
    list.AddKey(kRegDestinationKeyBlue, key);
  }
  if (record.SourceKeyEnabled && ExpandColourKey(record.SourceKey, &key, record.Format)) {
    list.AddKey(kRegSourceKeyByte0, key);
  }
  // The position comes from the window argument; record.Window is not read here, so a cut or moved
  // window must be passed in.
  list.AddWord(kRegOverlayWindowTopLow, kRegOverlayWindowTopHigh, window.Top);
  list.AddWord(kRegOverlayWindowLeftLow, kRegOverlayWindowLeftHigh, window.Left);
  // The registers take the last line and column inside the window: an exclusive bottom of 480 is
  // written as 479.
  list.AddWord(kRegOverlayWindowBottomLow, kRegOverlayWindowBottomHigh, Difference(window.Bottom, 1));
  list.AddWord(kRegOverlayWindowRightLow, kRegOverlayWindowRightHigh, Difference(window.Right, 1));
  if (twoBuffers) list.Add(kRegOverlayBufferSelect, bufferValue);
  list.Add(kRegOverlayLoad, kOverlayLoadValue);
  // The overlay is switched on whatever record.Enable says, so the caller has to act on that field
  // itself.
  std::uint8_t control = kOverlayOn;
  if (record.DestinationKeyEnabled) control |= kOverlayDestinationKeyOn;
  if (record.SourceKeyEnabled) control |= kOverlaySourceKeyOn;
  list.Add(kRegOverlayControl, control);
  return list.Finish();
}

}  // namespace usbdisp
