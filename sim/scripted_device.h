// A USB device for tests that must not depend on the adapter emulator: its
// descriptors are set by the test, IN endpoints answer from queues of canned
// replies (NAK while a queue is empty), OUT endpoints keep what they were sent.
// Safe to use from the test thread while the bus thread calls it.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/usb_descriptors.h"
#include "sim/usb_device_model.h"

namespace sim {

class ScriptedDevice : public UsbDeviceModel {
 public:
  // An adapter-like device: vendor class, one configuration, endpoints
  // 0x03/0x81/0x02 with 512-byte packets.
  ScriptedDevice();

  void SetDeviceDescriptor(std::vector<std::uint8_t> bytes);
  // Replaces all configurations; index i answers ConfigurationDescriptor(i).
  void SetConfigurationDescriptors(std::vector<std::vector<std::uint8_t>> configurations);

  // Canned IN replies, handed out in order; a reply longer than the request
  // is cut to the request's capacity.
  void QueueIn(std::uint8_t endpoint, std::vector<std::uint8_t> bytes);
  void QueueInStall(std::uint8_t endpoint);
  // Decides the outcome of OUT transfers (default: take every byte). Runs in
  // the bus thread with the device's lock released.
  using OutHandler = std::function<TransferOutcome(std::uint8_t endpoint, std::span<const std::uint8_t> data)>;
  void SetOutHandler(OutHandler handler);

  struct OutTransfer {
    std::uint8_t endpoint;
    std::vector<std::uint8_t> data;  // the bytes the device took
  };
  std::vector<OutTransfer> OutTransfers() const;
  std::size_t PendingIn(std::uint8_t endpoint) const;
  int PowerDowns() const;
  int PowerUps() const;
  int InCalls() const;  // BulkIn calls, NAKed ones included

  std::vector<std::uint8_t> DeviceDescriptor() override;
  std::vector<std::uint8_t> ConfigurationDescriptor(std::uint8_t index) override;
  TransferOutcome BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) override;
  TransferOutcome BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity) override;
  void PowerDown() override;
  void PowerUp() override;
  std::vector<std::string> Describe() override;

 private:
  struct Reply {
    bool stall;
    std::vector<std::uint8_t> bytes;
  };
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> deviceDescriptor_;
  std::vector<std::vector<std::uint8_t>> configurations_;
  std::map<std::uint8_t, std::deque<Reply>> replies_;
  OutHandler outHandler_;
  std::vector<OutTransfer> outTransfers_;
  std::vector<std::string> events_;
  int powerDowns_ = 0;
  int powerUps_ = 0;
  int inCalls_ = 0;
};

}  // namespace sim
