// Counts the transfers and bytes that crossed each bulk endpoint.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>

#include "sim/transfer_record.h"

namespace tools {

struct EndpointTotals {
  std::uint64_t transfers = 0;
  std::uint64_t bytes = 0;  // bytes actually moved
};

class EndpointSummary : public sim::TransferObserver {
 public:
  void OnSubmit(const sim::TransferRecord&, std::span<const std::uint8_t>) override {}
  void OnComplete(const sim::TransferRecord& record, std::span<const std::uint8_t> data) override;

  std::map<std::uint8_t, EndpointTotals> Totals() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint8_t, EndpointTotals> totals_;
};

}  // namespace tools
