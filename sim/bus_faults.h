// Faults the simulated bus injects into bulk transfers, taken from a table of
// armed rules. A rule picks its transfer when it is submitted; the bus applies
// the fault when it serves that transfer.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/status.h"
#include "platform/usb.h"

namespace sim {

enum class FaultKind : std::uint8_t {
  Stall,               // STALL handshake: STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID
  DeviceNotConnected,  // STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE
  NoSuchDevice,        // STATUS_NO_SUCH_DEVICE, USBD_STATUS_DEVICE_GONE
  DeviceGone,          // STATUS_UNSUCCESSFUL with URB status USBD_STATUS_DEVICE_GONE
  NoAnswer,            // the transfer never ends until it is cancelled
  ShortTransfer,       // moves only `length` bytes, then succeeds
  Unplug,              // moves `length` bytes, then the cable is out: this and
                       // every later request fail as not connected
};

struct FaultRule {
  FaultKind kind = FaultKind::Stall;
  std::optional<std::uint8_t> endpoint;  // only transfers on this endpoint address
  std::uint32_t nthTransfer = 1;         // the nth matching transfer from arming (1: the next)
  std::uint32_t chunk = 0;               // if not 0: only the URB that is this chunk of its request
  bool repeat = false;                   // also every matching transfer after the nth
  std::uint32_t length = 0;              // ShortTransfer, Unplug: bytes still moved
};

// The NT and USBD statuses with which a failing fault completes a transfer.
struct FaultStatus {
  plat::NtStatus status;
  plat::UsbdStatus usbdStatus;
};
FaultStatus StatusOfFault(FaultKind kind);
const char* FaultKindName(FaultKind kind);

// The armed rules with their match counters. Not thread-safe: the bus holds
// its lock around every call.
class FaultTable {
 public:
  void Arm(const FaultRule& rule);
  void Clear();
  std::size_t Armed() const { return rules_.size(); }
  // Counts the transfer against every rule it matches and returns the fault
  // of the first rule that fires (earliest armed first).
  std::optional<FaultRule> Match(std::uint8_t endpoint, std::uint32_t chunk);

 private:
  struct ArmedRule {
    FaultRule rule;
    std::uint32_t seen = 0;
  };
  std::vector<ArmedRule> rules_;
};

}  // namespace sim
