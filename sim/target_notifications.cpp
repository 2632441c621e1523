/*
 * Passes the host's target-device-change reports on to subscribers: the constructor's listener
 * posts each one to a worker, where Deliver calls the handlers of the matching device under the
 * mutex.
 */
#include "sim/target_notifications.h"

#include <future>
#include <memory>

namespace sim {

TargetNotifications::TargetNotifications() {
  plat::host::SetTargetDeviceChangeListener([this](const plat::host::TargetDeviceChangeRecord& change) {
    // The job may run after the listener has returned, so it carries its own copy of the record.
    delivery_.Post([this, change] { Deliver(change); });
  });
}

TargetNotifications::~TargetNotifications() { plat::host::SetTargetDeviceChangeListener(nullptr); }

int TargetNotifications::Subscribe(plat::DeviceObject* physicalDevice, Handler handler) {
  std::lock_guard guard(mutex_);
  const int id = nextId_++;
  subscriptions_[id] = Subscription{physicalDevice, std::move(handler)};
  return id;
}

void TargetNotifications::Unsubscribe(int id) {
  std::lock_guard guard(mutex_);
  subscriptions_.erase(id);
}

bool TargetNotifications::Flush(std::chrono::milliseconds limit) {
  // Jobs run in order: once this one has run, so have the reports before it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> delivered = done->get_future();
  // After a timeout the caller is gone before the job runs; the job's share keeps the promise
  // alive for set_value.
  delivery_.Post([done] { done->set_value(); });
  return delivered.wait_for(limit) == std::future_status::ready;
}

void TargetNotifications::Deliver(const plat::host::TargetDeviceChangeRecord& change) {
  std::lock_guard guard(mutex_);
  for (auto& [id, subscription] : subscriptions_) {
    if (subscription.physicalDevice == change.physicalDevice) subscription.handler(change.event, change.data);
  }
}

}  // namespace sim
