/*
 * Plays a USB device from a script: IN transfers are answered from a queue per endpoint, and OUT
 * transfers are accepted, or judged by a handler if one is set. Tests or other callers fill the
 * queues and descriptors beforehand, then read back recorded transfers, counters and an event
 * list. Everything shared is guarded by mutex_, which is not recursive, so no method calls another
 * locking method while holding it.
 */
#include "sim/scripted_device.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace sim {
namespace {

std::string EndpointText(std::uint8_t endpoint) {
  std::ostringstream text;
  // Printed digit by digit to keep a leading zero: 0x02 gives "ep 0x02", not "ep 0x2". The casts
  // make the stream print numbers rather than characters.
  text << "ep 0x" << std::hex << static_cast<int>(endpoint >> 4) << static_cast<int>(endpoint & 0xF);
  return text.str();
}

}  // namespace

ScriptedDevice::ScriptedDevice()
    : deviceDescriptor_(BuildDeviceDescriptor(DeviceDescription{})),
      configurations_{BuildConfigurationDescriptor(AdapterLikeConfiguration())} {}

void ScriptedDevice::SetDeviceDescriptor(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  deviceDescriptor_ = std::move(bytes);
}

void ScriptedDevice::SetConfigurationDescriptors(std::vector<std::vector<std::uint8_t>> configurations) {
  std::lock_guard lock(mutex_);
  configurations_ = std::move(configurations);
}

void ScriptedDevice::QueueIn(std::uint8_t endpoint, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // Replies are used in the order queued, one per IN transfer. An empty vector is a successful
  // transfer of zero bytes, unlike an empty queue, which gives NoData.
  replies_[endpoint].push_back(Reply{false, std::move(bytes)});
}

void ScriptedDevice::QueueInStall(std::uint8_t endpoint) {
  std::lock_guard lock(mutex_);
  // A stall takes one place in the queue and is used up by one transfer; replies queued after it
  // follow as usual.
  replies_[endpoint].push_back(Reply{true, {}});
}

void ScriptedDevice::SetOutHandler(OutHandler handler) {
  std::lock_guard lock(mutex_);
  // An empty handler goes back to accepting all OUT data.
  outHandler_ = std::move(handler);
}

std::vector<ScriptedDevice::OutTransfer> ScriptedDevice::OutTransfers() const {
  std::lock_guard lock(mutex_);
  return outTransfers_;
}

std::size_t ScriptedDevice::PendingIn(std::uint8_t endpoint) const {
  std::lock_guard lock(mutex_);
  auto found = replies_.find(endpoint);
  // Queued stalls count too.
  return found == replies_.end() ? 0 : found->second.size();
}

int ScriptedDevice::PowerDowns() const {
  std::lock_guard lock(mutex_);
  return powerDowns_;
}

int ScriptedDevice::PowerUps() const {
  std::lock_guard lock(mutex_);
  return powerUps_;
}

int ScriptedDevice::InCalls() const {
  std::lock_guard lock(mutex_);
  return inCalls_;
}

std::vector<std::uint8_t> ScriptedDevice::DeviceDescriptor() {
  std::lock_guard lock(mutex_);
  return deviceDescriptor_;
}

std::vector<std::uint8_t> ScriptedDevice::ConfigurationDescriptor(std::uint8_t index) {
  std::lock_guard lock(mutex_);
  // An index past the end yields an empty vector.
  if (index >= configurations_.size()) return {};
  return configurations_[index];
}

TransferOutcome ScriptedDevice::BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) {
  OutHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied and later called without the lock, so it can call back into the
    // device, for instance to queue the reply to a command.
    handler = outHandler_;
  }
  TransferOutcome outcome{TransferOutcome::Ok, length};
  if (handler) outcome = handler(endpoint, std::span<const std::uint8_t>(data, length));
  std::lock_guard lock(mutex_);
  if (outcome.kind == TransferOutcome::Ok) {
    // A handler cannot take more than was sent: 100 claimed for 64 bytes becomes 64. If it takes
    // 10, only the first 10 are recorded.
    outcome.length = std::min(outcome.length, length);
    outTransfers_.push_back(OutTransfer{endpoint, std::vector<std::uint8_t>(data, data + outcome.length)});
    events_.push_back(EndpointText(endpoint) + ": took " + std::to_string(outcome.length) + " bytes");
  } else if (outcome.kind == TransferOutcome::Stall) {
    events_.push_back(EndpointText(endpoint) + ": stalled");
  }
  return outcome;
}

TransferOutcome ScriptedDevice::BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity) {
  std::lock_guard lock(mutex_);
  // Counts polls that find nothing as well.
  ++inCalls_;
  auto& queue = replies_[endpoint];
  if (queue.empty()) return TransferOutcome{TransferOutcome::NoData, 0};
  Reply reply = std::move(queue.front());
  queue.pop_front();
  if (reply.stall) {
    events_.push_back(EndpointText(endpoint) + ": stalled");
    return TransferOutcome{TransferOutcome::Stall, 0};
  }
  // The reply has already left the queue, so with a capacity of 64 a 512-byte reply gives 64 bytes
  // and the rest is not offered again.
  const std::size_t length = std::min(capacity, reply.bytes.size());
  // The check avoids passing memcpy the possibly null pointer of an empty vector.
  if (length != 0) std::memcpy(buffer, reply.bytes.data(), length);
  events_.push_back(EndpointText(endpoint) + ": gave " + std::to_string(length) + " bytes");
  return TransferOutcome{TransferOutcome::Ok, length};
}

void ScriptedDevice::PowerDown() {
  std::lock_guard lock(mutex_);
  ++powerDowns_;
  events_.push_back("power down");
}

void ScriptedDevice::PowerUp() {
  std::lock_guard lock(mutex_);
  ++powerUps_;
  events_.push_back("power up");
}

std::vector<std::string> ScriptedDevice::Describe() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> events;
  // Swapping empties the list, so each event is reported once; recorded OUT transfers and counters
  // are not reset.
  events.swap(events_);
  return events;
}

}  // namespace sim
