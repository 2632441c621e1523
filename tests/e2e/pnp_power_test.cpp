// Plug and Play and power transitions of the started driver on the emulated
// adapter: what reaches the bus, in which order, and what the clients hear.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/pool_tags.h"
#include "public/client_records.h"
#include "recording_client.h"
#include "sim/bus_faults.h"
#include "started_adapter.h"
#include "tests/support/endpoints.h"
#include "transport/command_protocol.h"

namespace usbdisp {
namespace {

using usbdisp::testing::kCommandEndpoint;

using testing::RecordingClient;

// Drives transitions through the machine, then reads the bus logs. The helpers only read those
// logs, so tests can call them at any point.
class PnpPowerTest : public testing::StartedAdapter {
 protected:
  // Each match overwrites the one before, so the latest matching request wins. The result is empty
  // when none was logged, so callers check has_value() first.
  std::optional<sim::BusRequestRecord> LastRequest(std::uint8_t major, std::uint8_t minor) const {
    std::optional<sim::BusRequestRecord> found;
    for (const auto& request : machine_->Bus().Requests()) {
      if (request.majorFunction == major && request.minorFunction == minor) found = request;
    }
    return found;
  }

  // Strictly greater: a transfer whose sequence equals the mark is left out. Payloads keep the
  // order of the bus log, so index 0 is the first command after the mark.
  std::vector<std::vector<std::uint8_t>> CommandsAfter(std::uint64_t order) const {
    std::vector<std::vector<std::uint8_t>> commands;
    for (const auto& t : machine_->Bus().Transfers()) {
      if (t.sequence > order && t.endpoint == kCommandEndpoint) commands.push_back(t.data);
    }
    return commands;
  }
};

TEST_F(PnpPowerTest, QueryStopWaitsForATransferInFlight) {
  // The command gets no answer and stays in flight. The write therefore runs on its own thread,
  // and the wait for one held request ensures that QueryStop starts while the transfer is still
  // pending.
  machine_->Bus().ArmFault(sim::FaultRule{sim::FaultKind::NoAnswer, kCommandEndpoint});
  std::thread writer([&] { WriteRegister(extension_, 0xFB70, 0x01); });
  ASSERT_TRUE(machine_->Bus().WaitForHeldRequests(1, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  EXPECT_TRUE(machine_->Pnp().QueryStop().completed);
  writer.join();

  const auto query = LastRequest(plat::kIrpMjPnp, plat::kIrpMnQueryStopDevice);
  ASSERT_TRUE(query.has_value());
  const auto transfers = machine_->Bus().Transfers();
  // Nothing in the test releases the held transfer, so it is recognised by its cancelled status.
  const auto hung = std::find_if(transfers.begin(), transfers.end(),
                                 [](const auto& t) { return t.status == plat::kStatusCancelled; });
  ASSERT_NE(hung, transfers.end());
  // Equal times pass, since both events may fall on the same clock reading.
  EXPECT_LE(hung->time100ns, query->time100ns) << "query-stop went down before the transfer returned";
  EXPECT_TRUE(machine_->Pnp().CancelStop().completed);
}

TEST_F(PnpPowerTest, CancelStopWithoutQueryChangesNothing) {
  RecordingClient client;
  extension_->PrimaryClient = &client.record;
  // A cancel with no query before it succeeds but must leave the state alone and send no code; the
  // pair checked at the end comes only from the real query and cancel.
  EXPECT_EQ(machine_->Pnp().CancelStop().status, plat::kStatusSuccess);
  EXPECT_EQ(extension_->DeviceState, Working);
  EXPECT_TRUE(client.codes.empty());
  ASSERT_TRUE(machine_->Pnp().QueryStop().completed);
  EXPECT_EQ(extension_->DeviceState, PendingStop);
  ASSERT_TRUE(machine_->Pnp().CancelStop().completed);
  EXPECT_EQ(extension_->DeviceState, Working);
  EXPECT_EQ(client.codes, (std::vector<std::uint32_t>{kNotifyUnavailable, kNotifyRestored}));
  // The client lives on this stack frame, while the driver is torn down only after the test body.
  // The pointer has to go first.
  extension_->PrimaryClient = nullptr;
}

TEST_F(PnpPowerTest, SleepRunsTheD3WorkBeforeTheSystemRequestGoesDown) {
  RecordingClient client;
  extension_->PrimaryClient = &client.record;
  // Drops the startup requests, so the last two entries belong to the sleep: with exactly two,
  // index 0 is the device request and index 1 the system request.
  machine_->Bus().ClearRequests();
  ASSERT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemSleeping3).completed);

  const auto requests = machine_->Bus().Requests();
  ASSERT_GE(requests.size(), 2u);
  const auto& deviceRequest = requests[requests.size() - 2];
  const auto& systemRequest = requests.back();
  EXPECT_EQ(deviceRequest.powerType, static_cast<std::uint32_t>(plat::PowerType::Device));
  EXPECT_EQ(deviceRequest.powerState, plat::kPowerDeviceD3);
  EXPECT_EQ(systemRequest.powerType, static_cast<std::uint32_t>(plat::PowerType::System));
  EXPECT_EQ(systemRequest.powerState, plat::kPowerSystemSleeping3);

  // The display is switched off before the device request reaches the bus.
  std::uint64_t lastCommand = 0;
  // Takes the highest sequence among the commands; if that one precedes the device request, all of
  // them do.
  for (const auto& t : machine_->Bus().Transfers()) {
    if (t.endpoint == kCommandEndpoint) lastCommand = std::max(lastCommand, t.sequence);
  }
  EXPECT_LT(lastCommand, deviceRequest.order);
  // Checked before the wake below, which would add its own code to the list.
  EXPECT_EQ(client.codes, (std::vector<std::uint32_t>{kNotifyPoweringDown}));
  ASSERT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemWorking).completed);
  extension_->PrimaryClient = nullptr;
}

TEST_F(PnpPowerTest, WakeRestoresTheAdapterInOrderThenTellsTheClients) {
  // The value has to come back in the wake's time-out packet: 5000 is 0x1388, sent high byte first
  // as 00 00 13 88.
  machine_->SetDwordSetting(u"EP2Timeout", 5000);
  ASSERT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemSleeping3).completed);
  RecordingClient client;
  // Attached only after the sleep, so the power-down code is not recorded and the list holds just
  // the wake's.
  extension_->PrimaryClient = &client.record;
  // Marks the last transfer before the wake, so the commands sent at startup and for the sleep are
  // not counted.
  const std::uint64_t before = machine_->Bus().Transfers().back().sequence;
  ASSERT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemWorking).completed);

  const auto commands = CommandsAfter(before);
  ASSERT_GE(commands.size(), 5u);
  // Pins, the adapter-enable register, the colour table, the sync register,
  // the DataPipe time-out, then the frame-memory bring-up.
  EXPECT_EQ(commands[0][0], kOpRegisterBlockWrite);
  // The register address goes high byte first, then the value: FB FF 81 writes 0x81 to 0xFBFF. The
  // sync write below has the same form, with 0 for 0xFC6F.
  EXPECT_EQ(commands[1], (std::vector<std::uint8_t>{0x02, 0x00, 0x01, 0xFB, 0xFF, 0x81}));
  // One opcode byte, then the whole table.
  EXPECT_EQ(commands[2].size(), 1u + kColorTableSize);
  EXPECT_EQ(commands[2][0], kOpColorTable);
  EXPECT_EQ(commands[3], (std::vector<std::uint8_t>{0x02, 0x00, 0x01, 0xFC, 0x6F, 0x00}));
  EXPECT_EQ(commands[4], (std::vector<std::uint8_t>{0x90, 0x04, 0x04, 0x00, 0x00, 0x00, 0x13, 0x88}));
  EXPECT_GT(commands.size(), 5u) << "no frame-memory bring-up after the time-out packet";
  EXPECT_EQ(client.codes, (std::vector<std::uint32_t>{kNotifyPoweredUp}));
  // Read from the emulated adapter, so it shows the packet was understood as well as sent.
  EXPECT_EQ(adapter_.DataPipeTimeout(), 5000u);
  extension_->PrimaryClient = nullptr;
}

TEST_F(PnpPowerTest, DeviceD1OnlyNotifiesAndRecordsTheState) {
  RecordingClient client;
  extension_->PrimaryClient = &client.record;
  // With the log emptied here, a count of zero proves that D1 sent nothing to the adapter.
  machine_->Bus().ClearTransfers();
  ASSERT_TRUE(machine_->Power().SetDevicePower(plat::kPowerDeviceD1).completed);
  EXPECT_EQ(machine_->Bus().TransferCount(), 0u);
  EXPECT_EQ(extension_->DevicePowerState, plat::kPowerDeviceD1);
  EXPECT_EQ(client.codes, (std::vector<std::uint32_t>{kNotifyPoweringDown}));
  // Back to D0 while the client is still attached; its codes were compared before this adds more.
  ASSERT_TRUE(machine_->Power().SetDevicePower(plat::kPowerDeviceD0).completed);
  extension_->PrimaryClient = nullptr;
}

TEST_F(PnpPowerTest, CapabilitiesComeBackWithSurpriseRemovalAllowed) {
  plat::DeviceCapabilities capabilities{};
  capabilities.Size = sizeof capabilities;
  capabilities.Version = 1;
  ASSERT_EQ(machine_->Pnp().QueryCapabilities(&capabilities, true).status, plat::kStatusSuccess);
  EXPECT_NE(capabilities.Flags & plat::kCapabilitySurpriseRemovalOk, 0u);
  // The driver's stored copy must match the returned one byte for byte, so it carries the
  // surprise-removal flag too.
  EXPECT_EQ(std::memcmp(&capabilities, &extension_->DeviceCapabilities, sizeof capabilities), 0);

  plat::DeviceCapabilities tooOld{};
  tooOld.Size = sizeof tooOld;
  tooOld.Version = 0;
  // An unchanged request count shows that version 0 was refused without passing the query down.
  const std::size_t requestsBefore = machine_->Bus().Requests().size();
  EXPECT_EQ(machine_->Pnp().QueryCapabilities(&tooOld, true).status, plat::kStatusUnsuccessful);
  EXPECT_EQ(machine_->Bus().Requests().size(), requestsBefore);
}

// Unconfiguring fails (no memory for its URB); the stop still goes down and
// completes successful, which the bus below checks.
TEST_F(PnpPowerTest, StopSucceedsWhenUnconfiguringFails) {
  std::vector<std::string> faults;
  plat::host::SetVerifierHandler([&faults](const std::string& message) { faults.push_back(message); });
  // Only allocations with this tag fail. The fault is cleared straight after the stop, so teardown
  // allocates normally.
  plat::host::FailAllocationsWithTag(kTagUnconfigureUrb);
  const sim::RequestResult stopped = machine_->Stop();
  plat::host::ClearAllocationFaults();
  // The handler holds a reference to the local list, so it is removed before that list goes out of
  // scope.
  plat::host::SetVerifierHandler({});
  EXPECT_EQ(stopped.status, plat::kStatusSuccess);
  EXPECT_EQ(extension_->DeviceState, Stopped);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(faults.empty()) << faults.front();
}

}  // namespace
}  // namespace usbdisp
