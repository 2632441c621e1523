/*
 * Turns a transfer record into one line of text, built left to right from a fixed-size head and
 * optional parts that appear only when they apply. HexTraceWriter formats each completed transfer
 * this way, with its own running number, and writes it to whichever output it was constructed
 * with.
 */
#include "sim/hex_trace.h"

#include <algorithm>

#include "sim/usbd_status_names.h"

namespace sim {
namespace {

const char* TypeText(TransferType type) {
  switch (type) {
    case TransferType::Control: return "ctrl";
    case TransferType::Bulk: return "bulk";
    case TransferType::Interrupt: return "intr";
  }
  return "?";
}

void AppendHexByte(std::string& out, std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0xF]);
}

}  // namespace

std::string FormatTraceLine(const TransferRecord& record) { return FormatTraceLine(record, record.sequence); }

std::string FormatTraceLine(const TransferRecord& record, std::uint64_t number) {
  char head[160];
  // Negative times print as zero. Otherwise 12,345,678 units of 100 ns split into 1 and 2345678,
  // printed as 1.2345678.
  const std::int64_t time = record.time100ns < 0 ? 0 : record.time100ns;
  (void)std::snprintf(head, sizeof head, "%5lld.%07lld #%llu %s %s ep 0x%02x len %u/%u",
                static_cast<long long>(time / 10'000'000), static_cast<long long>(time % 10'000'000),
                static_cast<unsigned long long>(number),
                record.direction == TransferDirection::Out ? "OUT" : "IN ", TypeText(record.type), record.endpoint,
                record.actual, record.requested);
  std::string line = head;
  if (record.chunk > 1) line += " chunk " + std::to_string(record.chunk);
  if (record.type == TransferType::Control) {
    line += " setup";
    for (std::uint8_t byte : record.setup) {
      line.push_back(' ');
      AppendHexByte(line, byte);
    }
  }
  line += ":";
  // The whole transfer's length stands above; only its start is shown.
  const std::size_t whole = record.direction == TransferDirection::Out ? record.requested : record.actual;
  // Limited by the bytes the record holds as well as by the transfer's length. An OUT of 512 bytes
  // with all its data kept shows 64 and then the dots; one of 8 bytes shows 8 and no dots.
  const std::size_t shown = std::min({record.data.size(), kTraceHexBytes, whole});
  for (std::size_t i = 0; i < shown; ++i) {
    line.push_back(' ');
    AppendHexByte(line, record.data[i]);
  }
  if (whole > shown) line += " ...";
  if (!record.events.empty()) {
    line += " --";
    for (std::size_t i = 0; i < record.events.size(); ++i) {
      line += i == 0 ? " " : "; ";
      line += record.events[i];
    }
  }
  // Either status failing is enough, and both are then printed so they can be compared.
  if (!plat::NtSuccess(record.status) || !plat::UsbdSuccess(record.usbdStatus)) {
    line += " !! " + NtStatusText(record.status) + " " + UsbdStatusText(record.usbdStatus);
  }
  return line;
}

void HexTraceWriter::OnComplete(const TransferRecord& record, std::span<const std::uint8_t>) {
  const std::string line = FormatTraceLine(record, ++completed_);
  if (stream_ != nullptr) {
    *stream_ << line << '\n';
    // Flushed after each line, so a process that stops abruptly leaves the lines up to that point.
    stream_->flush();
  }
  if (file_ != nullptr) {
    (void)std::fputs(line.c_str(), file_);
    (void)std::fputc('\n', file_);
    (void)std::fflush(file_);
  }
}

}  // namespace sim
