/*
 * Turns power changes into requests sent to the top of a device stack, along two paths. Calls from
 * the owner go out on the calling thread and wait up to the deadline. Requests from drivers arrive
 * through the host's sink, run one after another on the worker thread and end up in a list that
 * waiting callers can watch.
 */
#include "sim/power_manager.h"

namespace sim {

PowerManager::PowerManager(StackTopOf topOf, plat::DeviceObject* physicalDevice, std::chrono::milliseconds deadline,
                           bool servesDriverRequests)
    : topOf_(std::move(topOf)),
      physicalDevice_(physicalDevice),
      deadline_(deadline),
      servesDriverRequests_(servesDriverRequests) {
  if (!servesDriverRequests_) return;
  plat::host::SetPowerIrpSink([this](plat::host::PowerIrpRequest request) {
    worker_.Post([this, request = std::move(request)] { Serve(request); });
    return plat::kStatusPending;
  });
}

PowerManager::~PowerManager() {
  // An instance that installed no sink must leave alone the one another instance may have set.
  if (servesDriverRequests_) plat::host::SetPowerIrpSink({});
}

plat::host::RequestSpec PowerManager::Params(std::uint8_t minorFunction, plat::PowerType type,
                                           std::uint32_t state) const {
  plat::host::RequestSpec params;
  params.majorFunction = plat::kIrpMjPower;
  params.minorFunction = minorFunction;
  params.powerType = type;
  params.powerState = state;
  return params;
}

RequestResult PowerManager::SendSerial(std::uint8_t minorFunction, plat::PowerType type, std::uint32_t state) {
  // Queries take this lock too. The deadline is computed after it is acquired, so time spent
  // queueing is not counted.
  std::lock_guard serial(serial_);
  return SendAndWait(topOf_(physicalDevice_), Params(minorFunction, type, state), true,
                     std::chrono::steady_clock::now() + deadline_);
}

RequestResult PowerManager::SetSystemPower(plat::SystemPowerState state) {
  return SendSerial(plat::kIrpMnSetPower, plat::PowerType::System, state);
}

RequestResult PowerManager::SetDevicePower(plat::DevicePowerState state) {
  return SendSerial(plat::kIrpMnSetPower, plat::PowerType::Device, state);
}

RequestResult PowerManager::QueryPower(plat::PowerType type, std::uint32_t state) {
  return SendSerial(plat::kIrpMnQueryPower, type, state);
}

std::unique_ptr<InFlightRequest> PowerManager::Begin(std::uint8_t minorFunction, plat::PowerType type,
                                                     std::uint32_t state) {
  return SendRequest(topOf_(physicalDevice_), Params(minorFunction, type, state), true);
}

void PowerManager::Serve(const plat::host::PowerIrpRequest& request) {
  // Does not take serial_: SendSerial may hold it while a system request waits for this very
  // device request.
  const RequestResult result =
      SendAndWait(topOf_(request.physicalDevice), Params(request.minorFunction, plat::PowerType::Device,
                                                       request.devicePowerState),
                  true, std::chrono::steady_clock::now() + deadline_);
  // Runs before the entry is listed and with mutex_ free, so the callback may call Served(). After
  // a timeout the entry is still added, with completed false.
  if (result.completed && request.complete) request.complete(result.status);
  {
    std::lock_guard lock(mutex_);
    served_.push_back(ServedRequest{request.minorFunction, request.devicePowerState, result.completed, result.status});
  }
  servedChanged_.notify_all();
}

std::vector<PowerManager::ServedRequest> PowerManager::Served() const {
  std::lock_guard lock(mutex_);
  return served_;
}

bool PowerManager::WaitForServed(std::size_t count, Deadline deadline) const {
  std::unique_lock lock(mutex_);
  // Counts entries since construction, as none are removed: with one listed, a count of 2 waits
  // for one more, or returns false at the deadline.
  return servedChanged_.wait_until(lock, deadline, [&] { return served_.size() >= count; });
}

}  // namespace sim
