// The adapter emulator on the simulated bus.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/adapter.h"
#include "sim/usb_device_model.h"

namespace sim {

// Where the adapter's complaints go: whenever a transfer has raised the
// adapter's protocol-error count, the texts of the new errors ("protocol
// error: ...") are handed here, from the bus's thread. One sink for the
// process; empty (the default) drops them. Test programs install one that
// fails the running test.
using ProtocolErrorSink = std::function<void(const std::vector<std::string>& complaints)>;
void SetProtocolErrorSink(ProtocolErrorSink sink);

class EmulatorDevice : public UsbDeviceModel {
 public:
  // The adapter must outlive this object; tests keep inspecting it.
  explicit EmulatorDevice(emu::Adapter& adapter) : adapter_(adapter) {}

  emu::Adapter& Adapter() { return adapter_; }

  std::vector<std::uint8_t> DeviceDescriptor() override { return adapter_.DeviceDescriptor(); }
  std::vector<std::uint8_t> ConfigurationDescriptor(std::uint8_t index) override {
    return adapter_.ConfigurationDescriptor(index);
  }
  TransferOutcome BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) override;
  TransferOutcome BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity) override;
  // The adapter comes back from a power loss by itself; nothing to do at D0.
  void PowerDown() override { adapter_.PowerDown(); }
  // The adapter's events since the last call; new protocol errors among
  // them also go to the protocol-error sink.
  std::vector<std::string> Describe() override;

 private:
  static TransferOutcome Convert(const emu::BulkResult& result);

  emu::Adapter& adapter_;
  std::uint64_t reportedErrors_ = 0;  // the adapter's count when last reported
};

}  // namespace sim
