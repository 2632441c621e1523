// A readable trace of bus transfers, one line per transfer:
//   <seconds>.<7 digits> #<n> <OUT|IN > <bulk|intr|ctrl> ep 0x<ep> len <actual>/<requested>
//   [chunk <n>] [setup <8 bytes>]: <first 64 bytes in hex> [...] [-- <device events>] [!! <NT> <USBD>]
#pragma once
#include <cstdio>
#include <ostream>
#include <string>

#include "sim/transfer_record.h"

namespace sim {

constexpr std::size_t kTraceHexBytes = 64;

// The line numbered with the record's bus sequence, or with `number`.
std::string FormatTraceLine(const TransferRecord& record);
std::string FormatTraceLine(const TransferRecord& record, std::uint64_t number);

// Numbers transfers 1, 2, 3... in the order they complete, as the pcap
// writer orders its frames: transfer N is frames 2N-1 and 2N there.
class HexTraceWriter : public TransferObserver {
 public:
  explicit HexTraceWriter(std::ostream& out) : stream_(&out) {}
  explicit HexTraceWriter(std::FILE* file) : file_(file) {}

  void OnSubmit(const TransferRecord&, std::span<const std::uint8_t>) override {}
  void OnComplete(const TransferRecord& record, std::span<const std::uint8_t> data) override;

 private:
  std::ostream* stream_ = nullptr;
  std::FILE* file_ = nullptr;
  std::uint64_t completed_ = 0;  // written under the bus's observer lock
};

}  // namespace sim
