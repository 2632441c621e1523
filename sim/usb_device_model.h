// The device end of the simulated USB bus: what the bus asks of whatever sits
// on the cable (the adapter emulator, or a scripted test double).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct TransferOutcome {
  enum Kind : std::uint8_t {
    Ok,      // the device took (OUT) or gave (IN) `length` bytes
    Stall,   // the device answered with a STALL handshake
    NoData,  // IN with nothing to send: the device NAKs and the host retries
  };
  Kind kind;
  std::size_t length;
};

class UsbDeviceModel {
 public:
  virtual ~UsbDeviceModel() = default;
  // Complete descriptors as the device sends them.
  virtual std::vector<std::uint8_t> DeviceDescriptor() = 0;
  // Empty when the device has no configuration with that index.
  virtual std::vector<std::uint8_t> ConfigurationDescriptor(std::uint8_t index) = 0;
  virtual TransferOutcome BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) = 0;
  virtual TransferOutcome BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity) = 0;
  // Bus power dropped (device state D3) and came back (D0).
  virtual void PowerDown() = 0;
  virtual void PowerUp() {}
  // What the device made of the transfers since the last call, in words.
  virtual std::vector<std::string> Describe() = 0;
};

}  // namespace sim
