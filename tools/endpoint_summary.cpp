/*
 * Tallies completed bulk transfers and their bytes per endpoint under one mutex, so that Totals
 * can hand out a consistent copy while counting goes on.
 */
#include "tools/endpoint_summary.h"

namespace tools {

void EndpointSummary::OnComplete(const sim::TransferRecord& record, std::span<const std::uint8_t>) {
  if (record.type != sim::TransferType::Bulk) return;
  std::lock_guard lock(mutex_);
  EndpointTotals& totals = totals_[record.endpoint];
  ++totals.transfers;
  totals.bytes += record.actual;
}

std::map<std::uint8_t, EndpointTotals> EndpointSummary::Totals() const {
  std::lock_guard lock(mutex_);
  return totals_;
}

}  // namespace tools
