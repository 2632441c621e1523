// libFuzzer entry: display-client calls with the worker sending.
#include <cstddef>
#include <cstdint>

#include "fuzz/client_calls_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return usbdisp::fuzz::RunClientCallsInput(data, size);
}
