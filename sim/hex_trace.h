// A readable trace of bus transfers, one line per transfer:
//   <seconds>.<7 digits> #<seq> <OUT|IN > <bulk|intr|ctrl> ep 0x<ep> len <actual>/<requested>
//   [chunk <n>] [setup <8 bytes>]: <first 64 bytes in hex> [...] [-- <device events>] [!! <NT> <USBD>]
#pragma once
#include <cstdio>
#include <ostream>
#include <string>

#include "sim/transfer_record.h"

namespace sim {

constexpr std::size_t kTraceHexBytes = 64;

std::string FormatTraceLine(const TransferRecord& record);

class HexTraceWriter : public TransferObserver {
 public:
  explicit HexTraceWriter(std::ostream& out) : stream_(&out) {}
  explicit HexTraceWriter(std::FILE* file) : file_(file) {}

  void OnSubmit(const TransferRecord&, std::span<const std::uint8_t>) override {}
  void OnComplete(const TransferRecord& record, std::span<const std::uint8_t> data) override;

 private:
  std::ostream* stream_ = nullptr;
  std::FILE* file_ = nullptr;
};

}  // namespace sim
