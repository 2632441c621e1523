/*
 * Decides which armed fault, if any, a bulk transfer meets and translates fault kinds into status
 * pairs and printable names. Arm appends rules, and Match walks them in that order for each
 * transfer, advancing their counters and removing a one-shot rule once it has fired. The rule
 * comes back by value, so it stays valid after its entry is gone.
 */
#include "sim/bus_faults.h"

namespace sim {

FaultStatus StatusOfFault(FaultKind kind) {
  switch (kind) {
    case FaultKind::Stall:
      return {plat::kStatusUnsuccessful, plat::kUsbdStatusStallPid};
    case FaultKind::DeviceNotConnected:
    case FaultKind::Unplug:
      return {plat::kStatusDeviceNotConnected, plat::kUsbdStatusDeviceGone};
    case FaultKind::NoSuchDevice:
      return {plat::kStatusNoSuchDevice, plat::kUsbdStatusDeviceGone};
    case FaultKind::DeviceGone:
      return {plat::kStatusUnsuccessful, plat::kUsbdStatusDeviceGone};
    case FaultKind::NoAnswer:
      return {plat::kStatusCancelled, plat::kUsbdStatusCanceled};
    case FaultKind::ShortTransfer:
      return {plat::kStatusSuccess, plat::kUsbdStatusSuccess};
  }
  // Reached only by a value outside the enumeration, since each named kind returns above.
  return {plat::kStatusUnsuccessful, plat::kUsbdStatusRequestFailed};
}

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Stall: return "stall";
    case FaultKind::DeviceNotConnected: return "device not connected";
    case FaultKind::NoSuchDevice: return "no such device";
    case FaultKind::DeviceGone: return "device gone";
    case FaultKind::NoAnswer: return "no answer";
    case FaultKind::ShortTransfer: return "short transfer";
    case FaultKind::Unplug: return "unplug";
  }
  return "unknown fault";
}

void FaultTable::Arm(const FaultRule& rule) {
  ArmedRule armed{rule, 0};
  // Match compares after incrementing, so seen is at least 1 and a one-shot rule left at 0 could
  // never fire.
  if (armed.rule.nthTransfer == 0) armed.rule.nthTransfer = 1;  // counting starts at the next transfer
  rules_.push_back(armed);
}

void FaultTable::Clear() { rules_.clear(); }

std::optional<FaultRule> FaultTable::Match(std::uint8_t endpoint, std::uint32_t chunk) {
  std::optional<FaultRule> fired;
  for (auto it = rules_.begin(); it != rules_.end();) {
    const FaultRule& rule = it->rule;
    const bool matches = (!rule.endpoint || *rule.endpoint == endpoint) && (rule.chunk == 0 || rule.chunk == chunk);
    if (!matches) {
      ++it;
      continue;
    }
    // Counting goes on after an earlier rule has fired, so later rules still see this transfer.
    ++it->seen;
    // With nthTransfer 2, the second match fires; with repeat set, the third and later ones do
    // too.
    const bool fires = it->seen == rule.nthTransfer || (rule.repeat && it->seen > rule.nthTransfer);
    if (fires && !fired) {
      fired = rule;
      if (!rule.repeat) {
        // The copy in fired must be taken first, because rule refers into the vector. erase
        // returns the following entry, so the increment below is skipped.
        it = rules_.erase(it);
        continue;
      }
    }
    ++it;
  }
  return fired;
}

}  // namespace sim
