// Bus transfers as a pcap capture in the USBPcap format (link type 249), so
// Wireshark and tshark decode them: one submit record and one completion
// record per transfer, OUT data in the submit, IN data in the completion,
// and the USBD status of the outcome in the completion. The writer puts both
// records of a transfer down together when it completes, so the Nth
// transfer of the trace is frames 2N-1 and 2N; frames carry whole transfers
// and wall-clock times.
#pragma once
#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <vector>

#include "sim/transfer_record.h"
#include "sim/usb_bus.h"

namespace sim {

constexpr std::uint32_t kPcapMagicMicroseconds = 0xA1B2C3D4;
constexpr std::uint16_t kPcapVersionMajor = 2;
constexpr std::uint16_t kPcapVersionMinor = 4;
constexpr std::uint32_t kLinkTypeUsbPcap = 249;
constexpr std::size_t kPcapRecordHeaderLength = 16;

// USBPcap's per-packet header: headerLen(2) irpId(8) status(4) function(2)
// info(1) bus(2) device(2) endpoint(1) transfer(1) dataLength(4); control
// transfers add their stage (1).
constexpr std::uint16_t kUsbPcapHeaderLength = 27;
constexpr std::uint16_t kUsbPcapControlHeaderLength = 28;
constexpr std::uint8_t kUsbPcapInfoSubmit = 0x00;      // host to device (FDO to PDO)
constexpr std::uint8_t kUsbPcapInfoCompletion = 0x01;  // device to host (PDO to FDO)
constexpr std::uint8_t kUsbPcapTransferInterrupt = 1;
constexpr std::uint8_t kUsbPcapTransferControl = 2;
constexpr std::uint8_t kUsbPcapTransferBulk = 3;
constexpr std::uint8_t kUsbPcapStageSetup = 0;
constexpr std::uint8_t kUsbPcapStageComplete = 3;

// The largest USBPcap packet Wireshark reads: whole transfers fit.
constexpr std::uint32_t kUsbPcapMaxSnapLength = 128u * 1024 * 1024;

struct PcapOptions {
  std::uint16_t bus = 1;
  std::uint16_t device = 1;
  std::uint32_t snapLength = kUsbPcapMaxSnapLength;
  std::int64_t timeBase100ns = 0;  // added to the platform's times: 100 ns units since 1970
};

// The capture of one adapter's bus: its bus number and device address, so
// that captures of several adapters tell them apart as a real capture does.
PcapOptions PcapOptionsFor(const UsbBusOptions& bus);

std::vector<std::uint8_t> PcapFileHeader(const PcapOptions& options);
// One pcap record (record header and USBPcap packet) for a transfer's
// submission or completion; `data` as the observers receive it.
std::vector<std::uint8_t> PcapTransferRecord(const TransferRecord& record, bool completion,
                                             std::span<const std::uint8_t> data, const PcapOptions& options);

class PcapWriter : public TransferObserver {
 public:
  // Writes the file header at once. Times are the wall clock's: the
  // platform's time now is taken as this moment.
  PcapWriter(std::ostream& out, PcapOptions options = {});
  // Transfers still outstanding get their submit record.
  ~PcapWriter() override;
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

  void OnSubmit(const TransferRecord& record, std::span<const std::uint8_t> data) override;
  void OnComplete(const TransferRecord& record, std::span<const std::uint8_t> data) override;

 private:
  struct Outstanding {
    TransferRecord record;
    std::vector<std::uint8_t> data;  // OUT data as submitted
  };

  void Write(const std::vector<std::uint8_t>& bytes);

  std::ostream& out_;
  PcapOptions options_;
  std::map<std::uint64_t, Outstanding> outstanding_;  // by URB id
};

}  // namespace sim
