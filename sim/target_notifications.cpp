#include "sim/target_notifications.h"

namespace sim {

TargetNotifications::TargetNotifications() {
  plat::host::SetTargetDeviceChangeListener([this](const plat::host::TargetDeviceChangeRecord& change) {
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

void TargetNotifications::Deliver(const plat::host::TargetDeviceChangeRecord& change) {
  std::lock_guard guard(mutex_);
  for (auto& [id, subscription] : subscriptions_) {
    if (subscription.physicalDevice == change.physicalDevice) subscription.handler(change.event, change.data);
  }
}

}  // namespace sim
