#include "client/image_post.h"

#include "device/io_reference.h"
#include "device/shared_field.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "public/image_request.h"
#include "public/ioctl_codes.h"
#include "public/byte_order.h"
#include "update/rect_geometry.h"
#include "update/request_records.h"

namespace usbdisp {

namespace {

constexpr std::int32_t kPostFree = 0;
constexpr std::int32_t kPostBusy = 1;

struct ImageSource {
  const std::uint8_t* Pixels;
  std::uint32_t Pitch;
  UpdateRectangle Area;
  std::uint32_t BytesPerPixel;
};

// Checks the record and makes the source width even; false when the image
// is not to be posted.
bool AcceptImage(std::uint8_t* record, ImageSource* source) {
  if (!HasArea(RectangleAt(record, kImageDestinationLeftOffset))) return false;
  const std::uint32_t low = GetLe32(record + kImageSourcePixelsOffset);
  const std::uint32_t high = GetLe32(record + kImageSourcePixelsOffset + sizeof(std::uint32_t));
  source->Pixels = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(high) << 32 | low);
  source->Pitch = GetLe32(record + kImageSourcePitchOffset);
  source->Area = RectangleAt(record, kImageSourceLeftOffset);
  source->BytesPerPixel = GetLe32(record + kImageBytesPerPixelOffset);
  // An empty or reversed source stays empty once made even; refusing it
  // first keeps the right edge from stepping below the smallest value.
  UpdateRectangle& area = source->Area;
  const std::int64_t width = static_cast<std::int64_t>(area.Right) - area.Left;
  if (width <= 0 || area.Top >= area.Bottom) return false;
  if (width % 2 != 0) area.Right -= 1;
  if (!HasArea(area) || area.Left < 0 || area.Top < 0 || source->Pixels == nullptr) return false;
  const std::uint32_t format = GetLe32(record + kImageFormatOffset);
  if (source->BytesPerPixel == 0 || source->BytesPerPixel != ImageFormatBytesPerPixel(format)) return false;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(WidthOf(area)) * source->BytesPerPixel;
  if (rowBytes * static_cast<std::uint64_t>(HeightOf(area)) > kStagingBufferSize) return false;
  PutLe32(record + kImageSourceRightOffset, static_cast<std::uint32_t>(area.Right));
  return true;
}

// Packs the source rectangle into the staging buffer, mirrored as the
// second client's mirror mode asks.
void StageImage(const DeviceExtension* extension, const ImageSource& source, std::uint8_t* staging) {
  const std::uint32_t mirror = LoadShared(extension->ActiveClient) != 0 ? LoadShared(extension->MirrorMode) : 0;
  const std::uint32_t pixel = source.BytesPerPixel;
  const auto width = static_cast<std::uint32_t>(WidthOf(source.Area));
  const auto height = static_cast<std::uint32_t>(HeightOf(source.Area));
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * pixel;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t sourceRow = mirror == kMirrorTopBottom ? height - 1 - row : row;
    const std::uint8_t* from = source.Pixels + static_cast<std::uint64_t>(source.Area.Top + sourceRow) * source.Pitch +
                               static_cast<std::uint64_t>(source.Area.Left) * pixel;
    std::uint8_t* to = staging + row * rowBytes;
    if (mirror != kMirrorLeftRight) {
      plat::CopyMemory(to, from, rowBytes);
      continue;
    }
    for (std::uint32_t x = 0; x < width; ++x) plat::CopyMemory(to + x * pixel, from + (width - 1 - x) * pixel, pixel);
  }
}

// An image posted but not yet taken is withdrawn; then the one the worker
// may hold is waited for, so the copy never changes bytes being sent.
bool WaitForStagingBuffer(DeviceExtension* extension) {
  {
    plat::SpinLockGuard guard(&extension->WorkerRequestLock);
    // The post cleared ImageDoneEvent, and a withdrawn image will not be finished by the worker,
    // so the event is set here; otherwise the wait below would run to its limit.
    if (extension->ImageRequestPending) {
      extension->ImageRequestPending = false;
      plat::SetEvent(&extension->ImageDoneEvent);
    }
  }
  return plat::WaitForEvent(&extension->ImageDoneEvent, kImageDoneTimeout100ns) == plat::kStatusSuccess;
}

}  // namespace

bool PostImageRequest(plat::DeviceObject* device, const std::uint8_t* request) {
  DeviceExtension* extension = ExtensionOf(device);
  if (request == nullptr) return false;
  const WorkingReference reference(extension);
  if (!reference.Held()) return false;
  std::uint8_t record[kImageRequestSize];
  plat::CopyMemory(record, request, kImageRequestSize);
  ImageSource source{};
  if (!AcceptImage(record, &source) || extension->SourceStagingBuffer == nullptr) return false;
  // One post at a time owns the staging buffer; a concurrent one is dropped.
  if (plat::InterlockedCompareExchange(&extension->ImagePostBusy, kPostBusy, kPostFree) != kPostFree) return false;
  if (WaitForStagingBuffer(extension)) {
    StageImage(extension, source, extension->SourceStagingBuffer);
    plat::SpinLockGuard guard(&extension->WorkerRequestLock);
    extension->ImageRequestPending = true;
    plat::CopyMemory(extension->ImageRequest, record, kImageRequestSize);
    plat::ClearEvent(&extension->ImageDoneEvent);
    plat::SetEvent(&extension->WorkerWakeEvent);
  }
  plat::InterlockedExchange(&extension->ImagePostBusy, kPostFree);
  return false;
}

}  // namespace usbdisp
