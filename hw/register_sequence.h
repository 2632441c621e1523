// Fixed sequences of single-register writes, sent in order. A failed write
// does not stop the sequence; the result says whether every write went out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "device/device_extension.h"
#include "transport/command_protocol.h"

namespace usbdisp {

struct RegisterValue {
  std::uint16_t Address;
  std::uint8_t Value;
};

template <std::size_t kCount>
[[nodiscard]] bool WriteRegisters(DeviceExtension* extension, const RegisterValue (&sequence)[kCount]) {
  bool allSent = true;
  for (const RegisterValue& entry : sequence) {
    allSent = WriteRegisterChecked(extension, entry.Address, entry.Value) && allSent;
  }
  return allSent;
}

}  // namespace usbdisp
