// libFuzzer entry: control codes to a started adapter.
#include <cstddef>
#include <cstdint>

#include "fuzz/control_code_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return usbdisp::fuzz::RunControlCodeInput(data, size);
}
