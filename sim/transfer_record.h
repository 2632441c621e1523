// What the simulated bus keeps of each transfer, and the interface of the
// writers (trace, pcap) that follow the transfers as they happen.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/status.h"
#include "platform/usb.h"

namespace sim {

// Standard control requests the bus answers for the function driver.
constexpr std::uint8_t kUsbRequestGetDescriptor = 0x06;
constexpr std::uint8_t kUsbRequestSetConfiguration = 0x09;
constexpr std::uint8_t kUsbRequestTypeDeviceToHost = 0x80;
constexpr std::uint8_t kUsbRequestTypeHostToDevice = 0x00;
constexpr std::size_t kUsbSetupPacketLength = 8;

enum class TransferDirection : std::uint8_t { Out, In };
enum class TransferType : std::uint8_t { Control, Bulk, Interrupt };

struct TransferRecord {
  std::uint64_t sequence = 0;         // submission order, from 1 (shared with BusRequestRecord::order)
  std::uint64_t id = 0;               // unique per submitted URB
  std::int64_t submitTime100ns = 0;   // platform time
  std::int64_t time100ns = 0;         // platform time of completion
  TransferDirection direction = TransferDirection::Out;
  TransferType type = TransferType::Bulk;
  std::uint8_t endpoint = 0;          // address with its direction bit; 0 for control
  std::uint16_t urbFunction = 0;
  std::uint32_t requested = 0;
  std::uint32_t actual = 0;
  std::uint32_t chunk = 1;            // n for the (n-1)th re-submission of one request from its completion
  plat::NtStatus status = plat::kStatusPending;
  plat::UsbdStatus usbdStatus = plat::kUsbdStatusPending;
  std::array<std::uint8_t, kUsbSetupPacketLength> setup{};  // control transfers only
  std::vector<std::uint8_t> data;     // first bytes offered (OUT) or received (IN), up to the record limit
  std::vector<std::string> events;    // what the device made of the transfer
};

// Called with the bus's observer lock held, in the order things happen.
// `data` is every byte moved (OUT: at submission, IN: at completion).
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  virtual void OnSubmit(const TransferRecord& record, std::span<const std::uint8_t> data) = 0;
  virtual void OnComplete(const TransferRecord& record, std::span<const std::uint8_t> data) = 0;
};

// Plug and Play and power requests that reached the bus, in order.
struct BusRequestRecord {
  std::uint64_t order = 0;  // same counter as TransferRecord::sequence
  std::int64_t time100ns = 0;
  std::uint8_t majorFunction = 0;
  std::uint8_t minorFunction = 0;
  std::uint32_t powerType = 0;   // plat::PowerType for power requests
  std::uint32_t powerState = 0;
  plat::NtStatus status = plat::kStatusPending;  // as the bus completed it
};

}  // namespace sim
