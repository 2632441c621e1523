// libFuzzer entry: one plug of a lying adapter.
#include <cstddef>
#include <cstdint>

#include "fuzz/lying_device_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return usbdisp::fuzz::RunLyingDeviceInput(data, size);
}
