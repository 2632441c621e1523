// Slot 14: an image a client hands over to be put on the screen. Its pixels
// are copied at once into SourceStagingBuffer, so the caller may reuse its
// bitmap as soon as the call returns.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// Longest wait for the worker to finish with the previous image: the limit
// of the transfer that carries it.
constexpr std::int64_t kImageDoneTimeout100ns = 10 * plat::kHundredNsPerSecond;

// Always false: the outcome shows only through the worker's handling.
// Refused (nothing copied, nothing posted): an empty destination, a source
// that is empty once its width is made even, a negative source origin, a
// format without its matching bytes per pixel, more than the staging buffer
// holds, or the previous image still in the worker's hands after the wait.
bool PostImageRequest(plat::DeviceObject* device, const std::uint8_t* request);

}  // namespace usbdisp
