// The adapter emulator on the simulated bus.
#pragma once
#include "emulator/adapter.h"
#include "sim/usb_device_model.h"

namespace sim {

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
  std::vector<std::string> Describe() override { return adapter_.TakeEvents(); }

 private:
  static TransferOutcome Convert(const emu::BulkResult& result);

  emu::Adapter& adapter_;
};

}  // namespace sim
