// The Plug and Play manager's side of a device stack: the requests it sends
// to the top of the stack, one at a time, at passive level, each awaited.
#pragma once
#include <chrono>
#include <functional>
#include <mutex>

#include "platform/io.h"
#include "platform/types.h"
#include "sim/request_sender.h"

namespace sim {

class PnpManager {
 public:
  using StackTop = std::function<plat::DeviceObject*()>;
  PnpManager(StackTop top, std::chrono::milliseconds deadline) : top_(std::move(top)), deadline_(deadline) {}

  RequestResult Start() { return Send(plat::kIrpMnStartDevice); }
  RequestResult QueryStop() { return Send(plat::kIrpMnQueryStopDevice); }
  RequestResult CancelStop() { return Send(plat::kIrpMnCancelStopDevice); }
  RequestResult Stop() { return Send(plat::kIrpMnStopDevice); }
  RequestResult QueryRemove() { return Send(plat::kIrpMnQueryRemoveDevice); }
  RequestResult CancelRemove() { return Send(plat::kIrpMnCancelRemoveDevice); }
  RequestResult SurpriseRemoval() { return Send(plat::kIrpMnSurpriseRemoval); }
  RequestResult Remove() { return Send(plat::kIrpMnRemoveDevice); }
  // Prepares the record as the system does (size, version, unknown address
  // and UI number) unless `prepared` says the caller filled it already.
  RequestResult QueryCapabilities(plat::DeviceCapabilities* capabilities, bool prepared = false);
  // Any minor code; requests the driver does not handle keep the status
  // the system gives them (STATUS_NOT_SUPPORTED).
  RequestResult Send(std::uint8_t minorFunction, plat::DeviceCapabilities* capabilities = nullptr);

 private:
  StackTop top_;
  std::chrono::milliseconds deadline_;
  std::mutex serial_;  // one request at a time
};

}  // namespace sim
