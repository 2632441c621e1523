// Delivers the driver's custom target-device-change reports to the kernel
// components that registered for them on the adapter's physical device, the
// display clients. Delivery is asynchronous, on a thread of its own, as the
// system's Plug and Play manager delivers them.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/host/host.h"
#include "sim/worker_thread.h"

namespace sim {

class TargetNotifications {
 public:
  using Handler = std::function<void(const plat::Guid& event, const std::vector<std::uint8_t>& customData)>;

  // Installs itself as the host's listener; one instance at a time.
  TargetNotifications();
  // Removes the listener and delivers what was already reported.
  ~TargetNotifications();
  TargetNotifications(const TargetNotifications&) = delete;
  TargetNotifications& operator=(const TargetNotifications&) = delete;

  // Reports on physicalDevice go to the handler until Unsubscribe.
  int Subscribe(plat::DeviceObject* physicalDevice, Handler handler);
  // Once it returns, the handler is not running and will not run again.
  void Unsubscribe(int id);
  // Waits until every report made before the call has been handled, at most
  // `limit`; false when the handlers took longer. Not from a handler.
  bool Flush(std::chrono::milliseconds limit);

 private:
  struct Subscription {
    plat::DeviceObject* physicalDevice;
    Handler handler;
  };
  void Deliver(const plat::host::TargetDeviceChangeRecord& change);

  // Held while a handler runs, so Unsubscribe waits for it.
  std::recursive_mutex mutex_;
  std::map<int, Subscription> subscriptions_;
  int nextId_ = 1;
  WorkerThread delivery_;
};

}  // namespace sim
