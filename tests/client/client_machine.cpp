/*
 * Builds the started driver for each test and gives it display clients and control requests.
 * Clients are created on first use against the harness's machine and kept until teardown, so later
 * calls for a role return the same object. The tool's values travel as four little-endian bytes
 * through the harness, while kernel requests go straight to the machine's I/O side.
 */
#include "tests/client/client_machine.h"

#include "platform/sync.h"
#include "public/byte_order.h"

namespace usbdisp::testing {

std::uint32_t ModeNumberOf(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel) {
  return PublishedModeNumber(width, height, bitsPerPixel);
}

void ClientMachine::SetUp() { harness_ = std::make_unique<MachineHarness>(device_, clockScale_); }

// The driver keeps the clients' records until the device is removed, so the
// device goes first and the clients after it.
void ClientMachine::TearDown() {
  harness_->Shutdown();
  secondary_.reset();
  primary_.reset();
  harness_.reset();
}

sim::KernelDisplayClient& ClientMachine::Client(sim::ClientRole role, bool registered) {
  std::unique_ptr<sim::KernelDisplayClient>& client = role == sim::ClientRole::Primary ? primary_ : secondary_;
  // The registered flag counts only on the call that creates the client; a client first made with
  // false stays unregistered when it is asked for again with true.
  if (client == nullptr) {
    client = std::make_unique<sim::KernelDisplayClient>(Machine(), role);
    EXPECT_EQ(client->Connect(), plat::kStatusSuccess);
    if (registered) {
      EXPECT_TRUE(client->Register());
    }
  }
  return *client;
}

ToolOutcome ClientMachine::SetValue(std::uint32_t code, std::uint32_t value) {
  std::vector<std::uint8_t> input(4);
  PutLe32(input.data(), value);
  // The outcome goes back unchecked, so a test that depends on the setting has to assert its
  // status.
  return harness_->Control(code, input, 0);
}

std::uint32_t ClientMachine::GetValue(std::uint32_t code) {
  const ToolOutcome outcome = harness_->Control(code, {}, 4);
  EXPECT_EQ(outcome.status, plat::kStatusSuccess);
  return GetLe32(outcome.output.data());
}

sim::RequestResult ClientMachine::KernelRequest(std::uint32_t code, std::span<const std::uint8_t> input,
                                                std::span<std::uint8_t> output) {
  const sim::RequestResult result = Machine().Io().KernelIoControl(code, input, output);
  EXPECT_TRUE(result.completed);
  return result;
}

std::int64_t ClientMachine::PlatformNow100ns() const {
  return static_cast<std::int64_t>(plat::QueryTickCount() * plat::QueryTimeIncrement());
}

}  // namespace usbdisp::testing
