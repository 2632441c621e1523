// Fixed sequences of single-register writes, sent in order.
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
void WriteRegisters(DeviceExtension* extension, const RegisterValue (&sequence)[kCount]) {
  for (const RegisterValue& entry : sequence) WriteRegister(extension, entry.Address, entry.Value);
}

}  // namespace usbdisp
