// The power manager's side of a device stack: system and device set-power
// and query-power requests sent to the top of the stack, and the service
// behind RequestPowerIrp, which sends the asked-for device request from the
// power manager's own thread and then calls the requester's callback.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/io.h"
#include "platform/types.h"
#include "sim/request_sender.h"
#include "sim/worker_thread.h"

namespace sim {

class PowerManager {
 public:
  // Maps a physical device object to the top of its stack.
  using StackTopOf = std::function<plat::DeviceObject*(plat::DeviceObject* physicalDevice)>;
  // Sends to the stack of physicalDevice. Unless told otherwise, installs
  // itself as the host's power-request sink (one on a machine, serving every
  // stack through topOf) and removes it again at destruction.
  PowerManager(StackTopOf topOf, plat::DeviceObject* physicalDevice, std::chrono::milliseconds deadline,
               bool servesDriverRequests = true);
  ~PowerManager();
  PowerManager(const PowerManager&) = delete;
  PowerManager& operator=(const PowerManager&) = delete;

  RequestResult SetSystemPower(plat::SystemPowerState state);
  RequestResult SetDevicePower(plat::DevicePowerState state);
  RequestResult QueryPower(plat::PowerType type, std::uint32_t state);
  // Any power request, not awaited (wait-wake, or a request to overlap with
  // others); the caller waits on it or cancels it.
  std::unique_ptr<InFlightRequest> Begin(std::uint8_t minorFunction, plat::PowerType type, std::uint32_t state);

  // Device requests the driver asked for with RequestPowerIrp, listed once
  // the driver's callback has run.
  struct ServedRequest {
    std::uint8_t minorFunction;
    std::uint32_t devicePowerState;
    bool completed;  // false: still running at the deadline; the callback was not called
    plat::NtStatus status;
  };
  std::vector<ServedRequest> Served() const;
  bool WaitForServed(std::size_t count, Deadline deadline) const;

 private:
  plat::host::RequestSpec Params(std::uint8_t minorFunction, plat::PowerType type, std::uint32_t state) const;
  RequestResult SendSerial(std::uint8_t minorFunction, plat::PowerType type, std::uint32_t state);
  void Serve(const plat::host::PowerIrpRequest& request);

  StackTopOf topOf_;
  plat::DeviceObject* physicalDevice_;
  std::chrono::milliseconds deadline_;
  std::mutex serial_;  // one set-power request from the system at a time
  mutable std::mutex mutex_;
  mutable std::condition_variable servedChanged_;
  std::vector<ServedRequest> served_;
  bool servesDriverRequests_;
  WorkerThread worker_;  // last: stops before the rest goes
};

}  // namespace sim
