// A device object with an initialised device record and no bus below it:
// requests that would reach the adapter find no pipes and fail at once, so
// what the dispatcher decides before any traffic can be observed alone.
#pragma once
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "device/device_extension.h"
#include "platform/host/host.h"

namespace usbdisp::testing {

struct ControlOutcome {
  plat::NtStatus status;
  std::uintptr_t information;
  std::vector<std::uint8_t> buffer;  // the system buffer after completion
};

class BareDevice : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  DeviceExtension* Extension() { return extension_; }
  plat::DeviceObject* Device() { return device_; }
  void SetState(DeviceStateValue state) { extension_->DeviceState = state; }

  // Sends a buffered control request whose system buffer holds the input and
  // has room for max(input, output) bytes, stale past the input as a
  // requester's would be, or no buffer at all.
  ControlOutcome Send(std::uint32_t code, const std::vector<std::uint8_t>& input, std::uint32_t outputLength,
                      bool withBuffer = true);

 private:
  plat::DriverObject* driver_ = nullptr;
  plat::DeviceObject* device_ = nullptr;
  DeviceExtension* extension_ = nullptr;
};

// Little-endian 32-bit values as request bytes.
std::vector<std::uint8_t> Le32Bytes(std::initializer_list<std::uint32_t> values);

}  // namespace usbdisp::testing
