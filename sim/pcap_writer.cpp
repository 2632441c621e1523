#include "sim/pcap_writer.h"

#include <algorithm>
#include <chrono>

#include "platform/host/host.h"
#include "sim/little_endian.h"

namespace sim {
namespace {

constexpr std::int64_t kNsPer100ns = 100;

std::uint8_t TransferCode(TransferType type) {
  switch (type) {
    case TransferType::Control: return kUsbPcapTransferControl;
    case TransferType::Interrupt: return kUsbPcapTransferInterrupt;
    case TransferType::Bulk: return kUsbPcapTransferBulk;
  }
  // Reached only by a value outside the enumerators.
  return kUsbPcapTransferBulk;
}

}  // namespace

std::vector<std::uint8_t> PcapFileHeader(const PcapOptions& options) {
  std::vector<std::uint8_t> out;
  PutLe32(out, kPcapMagicMicroseconds);
  PutLe16(out, kPcapVersionMajor);
  PutLe16(out, kPcapVersionMinor);
  PutLe32(out, 0);  // time zone offset
  PutLe32(out, 0);  // timestamp accuracy
  PutLe32(out, options.snapLength);
  PutLe32(out, kLinkTypeUsbPcap);
  return out;
}

PcapOptions PcapOptionsFor(const UsbBusOptions& bus) {
  PcapOptions options;
  options.bus = bus.busNumber;
  options.device = bus.deviceAddress;
  return options;
}

std::vector<std::uint8_t> PcapTransferRecord(const TransferRecord& record, bool completion,
                                             std::span<const std::uint8_t> data, const PcapOptions& options) {
  const bool control = record.type == TransferType::Control;
  const bool in = record.direction == TransferDirection::In;
  // Control submissions carry the setup packet; otherwise OUT data travels
  // with the submission and IN data with the completion.
  std::span<const std::uint8_t> payload;
  // Past the control case, the comparison holds for an OUT submission (both false) and an IN
  // completion (both true); otherwise the payload stays empty.
  if (control && !completion) {
    payload = record.setup;
  } else if (completion == in) {
    payload = data;
  }

  std::vector<std::uint8_t> packet;
  const std::uint16_t headerLength = control ? kUsbPcapControlHeaderLength : kUsbPcapHeaderLength;
  PutLe16(packet, headerLength);
  PutLe64(packet, record.id);
  PutLe32(packet, completion ? static_cast<std::uint32_t>(record.usbdStatus) : 0);
  PutLe16(packet, record.urbFunction);
  packet.push_back(completion ? kUsbPcapInfoCompletion : kUsbPcapInfoSubmit);
  PutLe16(packet, options.bus);
  PutLe16(packet, options.device);
  // The control endpoint shows its direction as any other.
  packet.push_back(static_cast<std::uint8_t>(record.endpoint | (in ? 0x80 : 0x00)));
  packet.push_back(TransferCode(record.type));
  // The full payload size, even when the snap length cuts the bytes below.
  PutLe32(packet, static_cast<std::uint32_t>(payload.size()));
  if (control) packet.push_back(completion ? kUsbPcapStageComplete : kUsbPcapStageSetup);

  // With a 27-byte header, 512 payload bytes and a snap length of 100, original is 539, captured
  // is 100 and 73 payload bytes fit.
  const std::size_t original = packet.size() + payload.size();
  const std::size_t captured = std::min<std::size_t>(original, options.snapLength);
  const std::size_t room = captured > packet.size() ? captured - packet.size() : 0;
  packet.insert(packet.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(std::min(payload.size(), room)));
  // Changes the size only when the snap length is shorter than the header: at 20, the header
  // itself is cut to 20 bytes.
  packet.resize(captured);

  // Clamped at zero because the fields are unsigned. A time of 12,345,678 units becomes 1 second
  // and 234,567 microseconds.
  const std::int64_t time =
      std::max<std::int64_t>(0, (completion ? record.time100ns : record.submitTime100ns) + options.timeBase100ns);
  std::vector<std::uint8_t> out;
  PutLe32(out, static_cast<std::uint32_t>(time / 10'000'000));
  PutLe32(out, static_cast<std::uint32_t>(time % 10'000'000 / 10));
  PutLe32(out, static_cast<std::uint32_t>(captured));
  PutLe32(out, static_cast<std::uint32_t>(original));
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

PcapWriter::PcapWriter(std::ostream& out, PcapOptions options) : out_(out), options_(options) {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  // The difference between the two clocks is taken once: with wall time 1000 and platform time 40
  // the base grows by 960, so a transfer at 45 is shown at 1005. An offset passed in the options
  // is kept on top.
  options_.timeBase100ns += std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / kNsPer100ns -
                            plat::host::Now100ns();
  Write(PcapFileHeader(options_));
}

PcapWriter::~PcapWriter() {
  // Written in id order, as the map is sorted. The stream must therefore outlive the writer.
  for (const auto& [id, transfer] : outstanding_) Write(PcapTransferRecord(transfer.record, false, transfer.data, options_));
}

void PcapWriter::OnSubmit(const TransferRecord& record, std::span<const std::uint8_t> data) {
  // The bytes are copied because they are needed again at completion. An id submitted again while
  // outstanding replaces the earlier entry.
  outstanding_[record.id] = Outstanding{record, std::vector<std::uint8_t>(data.begin(), data.end())};
}

void PcapWriter::OnComplete(const TransferRecord& record, std::span<const std::uint8_t> data) {
  const auto found = outstanding_.find(record.id);
  // A transfer whose submission was not observed has no entry and gets a completion record alone.
  if (found != outstanding_.end()) {
    Write(PcapTransferRecord(record, false, found->second.data, options_));
    outstanding_.erase(found);
  }
  Write(PcapTransferRecord(record, true, data, options_));
}

void PcapWriter::Write(const std::vector<std::uint8_t>& bytes) {
  out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out_.flush();
}

}  // namespace sim
