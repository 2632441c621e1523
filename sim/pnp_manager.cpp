/*
 * Builds Plug and Play requests and sends them to whatever is the top of the stack at that moment,
 * waiting for each up to the deadline.
 */
#include "sim/pnp_manager.h"

namespace sim {

RequestResult PnpManager::QueryCapabilities(plat::DeviceCapabilities* capabilities, bool prepared) {
  if (!prepared) {
    *capabilities = plat::DeviceCapabilities{};
    capabilities->Size = sizeof(plat::DeviceCapabilities);
    capabilities->Version = plat::kDeviceCapabilitiesVersion;
    capabilities->Address = plat::kCapabilityUnknown;
    capabilities->UINumber = plat::kCapabilityUnknown;
  }
  return Send(plat::kIrpMnQueryCapabilities, capabilities);
}

RequestResult PnpManager::Send(std::uint8_t minorFunction, plat::DeviceCapabilities* capabilities) {
  // Held through the wait, so the deadline starts counting once the previous sender has finished
  // or timed out.
  std::lock_guard serial(serial_);
  plat::host::RequestSpec params;
  params.majorFunction = plat::kIrpMjPnp;
  params.minorFunction = minorFunction;
  params.capabilities = capabilities;
  return SendAndWait(top_(), params, false, std::chrono::steady_clock::now() + deadline_);
}

}  // namespace sim
