// Bringing the adapter up once the bus has started it, and the DataPipe
// time-out packet that the resume path sends again.
#pragma once
#include "device/device_extension.h"

namespace usbdisp {

constexpr std::uint32_t kDefaultEp2Timeout = 0x7FFFFFFF;
constexpr std::uint32_t kFrameMemorySize = 0x1000000;

// Reads "EP2Timeout" and sends the 0x90 packet; vendor-class adapters only.
void SendDataPipeTimeout(DeviceExtension* extension);
// The colour table sent at start and resume: all zeros, nothing writes it.
void UploadBlankColorTable(plat::DeviceObject* device);
// Runs the start sequence; the result is that of enabling the interface.
[[nodiscard]] plat::NtStatus RunStartSequence(plat::DeviceObject* device);

}  // namespace usbdisp
