// Which table an entry belongs to, and the first half of the gate every
// working entry passes: its client must be the active one (the second half,
// the device working, comes with the entry's WorkingReference).
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "device/shared_field.h"

namespace usbdisp {

// The values double as WorkerOwner: 0 primary, 1 secondary.
enum class ClientSide : std::uint32_t { Primary = 0, Secondary = 1 };

[[nodiscard]] inline bool IsSideActive(const DeviceExtension* extension, ClientSide side) {
  const bool secondaryActive = LoadShared(extension->ActiveClient) != 0;
  return secondaryActive == (side == ClientSide::Secondary);
}

}  // namespace usbdisp
