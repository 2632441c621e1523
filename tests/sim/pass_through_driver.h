// A small function driver for the machine tests: attaches above the bus's
// device, configures it at start, turns a few control codes and writes into
// bulk transfers, and otherwise passes requests down as a WDM driver does.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/io.h"
#include "platform/types.h"
#include "platform/usb.h"
#include "tests/support/endpoints.h"

namespace simtest::passthrough {

using usbdisp::testing::kCommandEndpoint;
using usbdisp::testing::kReplyEndpoint;
using usbdisp::testing::kDataEndpoint;

// Control codes: device type 0x22, any access; the low two bits are the method.
constexpr std::uint32_t ControlCode(std::uint32_t function, std::uint32_t method) {
  return 0x22u << 16 | function << 2 | method;
}
constexpr std::uint32_t kEchoCode = ControlCode(0x900, 0);     // buffered: output = input
constexpr std::uint32_t kSendCode = ControlCode(0x901, 0);     // buffered: input to the command endpoint
constexpr std::uint32_t kReceiveCode = ControlCode(0x902, 0);  // buffered: output from the reply endpoint
constexpr std::uint32_t kDirectCode = ControlCode(0x903, 1);   // in-direct: output buffer to the data endpoint

constexpr std::uint32_t kPoolTag = 0x74737350;  // "Psst"

// Test switches and observations, reset by Reset().
struct Observed {
  std::atomic<bool> leakAtUnload{false};
  std::atomic<int> unloads{0};
  std::atomic<std::uint32_t> lastDevicePower{0};
  std::atomic<int> registryPathBytes{0};
};
Observed& State();
void Reset();
// Frees the block a leaking unload left behind.
void ReleaseLeak();

plat::NtStatus DriverEntry(plat::DriverObject* driver, const plat::UnicodeString* registryPath);

}  // namespace simtest::passthrough
