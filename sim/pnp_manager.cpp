#include "sim/pnp_manager.h"

namespace sim {

RequestResult PnpManager::QueryCapabilities(plat::DeviceCapabilities* capabilities, bool prepared) {
  if (!prepared) {
    *capabilities = plat::DeviceCapabilities{};
    capabilities->Size = sizeof(plat::DeviceCapabilities);
    capabilities->Version = 1;
    capabilities->Address = 0xFFFFFFFF;
    capabilities->UINumber = 0xFFFFFFFF;
  }
  return Send(plat::kIrpMnQueryCapabilities, capabilities);
}

RequestResult PnpManager::Send(std::uint8_t minorFunction, plat::DeviceCapabilities* capabilities) {
  std::lock_guard serial(serial_);
  plat::host::RequestSpec params;
  params.majorFunction = plat::kIrpMjPnp;
  params.minorFunction = minorFunction;
  params.capabilities = capabilities;
  return SendAndWait(top_(), params, false, std::chrono::steady_clock::now() + deadline_);
}

}  // namespace sim
