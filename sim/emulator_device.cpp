/*
 * Passes bulk transfers on to the emulated adapter, translates their results for the bus, and
 * turns growth of the adapter's error count into reports. Describe compares that count with the
 * one it last saw, so it must be called on the same object over time. The sink is shared by the
 * whole process and guarded by its own mutex.
 */
#include "sim/emulator_device.h"

#include <mutex>
#include <string_view>

namespace sim {

namespace {

constexpr std::string_view kProtocolErrorPrefix = "protocol error: ";

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

ProtocolErrorSink& Sink() {
  static ProtocolErrorSink sink;
  return sink;
}

}  // namespace

void SetProtocolErrorSink(ProtocolErrorSink sink) {
  std::lock_guard lock(SinkMutex());
  Sink() = std::move(sink);
}

TransferOutcome EmulatorDevice::Convert(const emu::BulkResult& result) {
  switch (result.status) {
    case emu::BulkStatus::Ok:
      return TransferOutcome{TransferOutcome::Ok, result.length};
    case emu::BulkStatus::Stall:
      return TransferOutcome{TransferOutcome::Stall, 0};
    case emu::BulkStatus::NoData:
      return TransferOutcome{TransferOutcome::NoData, 0};
  }
  // A status outside the listed ones is treated as a stall.
  return TransferOutcome{TransferOutcome::Stall, 0};
}

TransferOutcome EmulatorDevice::BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) {
  return Convert(adapter_.BulkOut(endpoint, data, length));
}

TransferOutcome EmulatorDevice::BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity) {
  return Convert(adapter_.BulkIn(endpoint, buffer, capacity));
}

// The count tells whether anything new went wrong even when the adapter
// dropped event texts (or a test took them first); the texts say what.
std::vector<std::string> EmulatorDevice::Describe() {
  std::vector<std::string> events = adapter_.TakeEvents();
  const std::uint64_t count = adapter_.GetCounters().protocolErrors;
  if (count < reportedErrors_) reportedErrors_ = 0;  // the adapter was reset
  if (count == reportedErrors_) return events;
  const std::uint64_t fresh = count - reportedErrors_;
  reportedErrors_ = count;
  std::vector<std::string> complaints;
  for (const std::string& event : events) {
    if (event.starts_with(kProtocolErrorPrefix)) complaints.push_back(event);
  }
  // If the count went from 2 to 5 and one text was found, fresh is 3 and a line for the 2 others
  // is added.
  if (complaints.size() < fresh) {
    complaints.push_back(std::to_string(fresh - complaints.size()) + " more protocol error(s), texts not kept");
  }
  ProtocolErrorSink sink;
  {
    std::lock_guard lock(SinkMutex());
    // Copied under the lock but called outside it, so a sink may itself call SetProtocolErrorSink
    // without deadlocking.
    sink = Sink();
  }
  if (sink) sink(complaints);
  return events;
}

}  // namespace sim
