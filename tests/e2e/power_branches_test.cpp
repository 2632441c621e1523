// Every branch of the power dispatch as a table: device requests to each
// state, system requests with and without a wait-wake armed, both outcomes
// of wait-wake, a device request the power manager cannot issue and a D0
// request a lower driver fails. Each row starts from a state, sends one
// request and checks its status, the device state, what the clients heard,
// the device requests asked for, what reached the bus and the adapter work.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording_client.h"
#include "started_adapter.h"
#include "tests/driver/between_device.h"
#include "tests/hw/hex.h"
#include "tests/support/endpoints.h"
#include "transport/command_protocol.h"

namespace usbdisp {
namespace {

using testing::Hex;
using testing::RecordingClient;
using testing::RegisterWriteHex;

using usbdisp::testing::kCommandEndpoint;
// Used by the UnknownDeviceState row, which expects the request to succeed and reach the bus
// carrying this value, while the recorded state stays D0 and no client is told anything.
constexpr plat::DevicePowerState kNoSuchDeviceState = static_cast<plat::DevicePowerState>(5);

// Each call starts a fresh ten seconds, so a polling loop has to store the result once, as ArmWake
// does; calling it in the loop condition would never time out.
std::chrono::steady_clock::time_point Deadline() { return std::chrono::steady_clock::now() + std::chrono::seconds(10); }

// Adapter traffic a request caused.
enum class Work : std::uint8_t { None, DisplayOff, Restore };

// The state is a plain integer because it holds a device state or a system state depending on
// type, so a bare state number is ambiguous. The defaulted equality compares all three fields.
struct BusPower {
  std::uint8_t minor;
  plat::PowerType type;
  std::uint32_t state;
  bool operator==(const BusPower&) const = default;
};

// Declared ahead because the two types need each other: PowerCase stores functions that take the
// fixture, and the fixture derives from a template over PowerCase. A reference to the incomplete
// type is enough here.
class PowerBranchTest;

// The rows fill this by position, so a field added or moved here shifts the meaning of each row in
// kCases. What before and the arming of the wake cause is cleared from the records first, so the
// expectations cover act alone.
struct PowerCase {
  const char* name;
  // May be null; the row then acts on the adapter just as the fixture started it.
  std::function<void(PowerBranchTest&)> before;
  bool armWake;
  std::function<sim::RequestResult(PowerBranchTest&)> act;
  plat::NtStatus status;
  plat::DevicePowerState finalState;
  std::vector<std::uint32_t> codes;
  std::vector<std::uint32_t> deviceRequests;  // asked of the power manager
  std::vector<BusPower> atBus;
  Work work;
  // Read only when armWake is set; the other rows carry kOk as filler.
  plat::NtStatus wakeStatus;  // what the bus ends an armed wait-wake with
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages;
// without it a failing row would be shown as raw bytes.
void PrintTo(const PowerCase& c, std::ostream* out) { *out << c.name; }

// The request helpers are public because the lambdas in kCases are not members and call them from
// outside. The checking helpers can stay protected, since the TEST_P body is compiled into a
// derived class.
class PowerBranchTest : public testing::StartedAdapter, public ::testing::WithParamInterface<PowerCase> {
 public:
  // A device request sent this way does not count in Served(), which is why rows that use it
  // expect an empty deviceRequests list.
  sim::RequestResult Device(plat::DevicePowerState state) { return machine_->Power().SetDevicePower(state); }
  sim::RequestResult System(plat::SystemPowerState state) { return machine_->Power().SetSystemPower(state); }
  // A system request that makes a device request, waited for until the
  // device request's callback has run too.
  void SystemAndSettle(plat::SystemPowerState state) {
    // Counted before the request goes out, because the device request may be served before System
    // returns. If the state change makes no device request, the wait below runs out and fails, so
    // call this only where one is due.
    const std::size_t served = machine_->Power().Served().size();
    System(state);
    ASSERT_TRUE(machine_->Power().WaitForServed(served + 1, Deadline()));
  }
  sim::RequestResult Query(plat::SystemPowerState state) {
    return machine_->Power().QueryPower(plat::PowerType::System, state);
  }
  // Meant for rows where the driver refuses the request: nothing triggers a wake here, so it has
  // to complete by itself before the deadline.
  sim::RequestResult WaitWake() {
    return machine_->Power().Begin(plat::kIrpMnWaitWake, plat::PowerType::System, plat::kPowerSystemSleeping3)
        ->Wait(Deadline());
  }

  // A D0 request fails in a driver below; other requests pass.
  sim::RequestResult D0FailedBelow() {
    // The extra device exists only for this one request: the result of Device is computed before
    // the local goes out of scope. Since the request ends here, above the bus, the D0FailedBelow
    // row expects no bus record and a device still in D3.
    testing::BetweenDevice between(machine_->PhysicalDevice(), &extension_->LowerDeviceObject,
                                   [](plat::Irp* irp) -> std::optional<plat::NtStatus> {
                                     // All three tests are needed. System requests share the same
                                     // minor code, and their states are numbered in a different
                                     // enumeration, so minor and state alone could match the wrong
                                     // request.
                                     if (plat::IrpMinorFunction(irp) == plat::kIrpMnSetPower &&
                                         plat::IrpPowerType(irp) == plat::PowerType::Device &&
                                         plat::IrpPowerState(irp) == plat::kPowerDeviceD0) {
                                       return plat::kStatusUnsuccessful;
                                     }
                                     return std::nullopt;
                                   });
    return Device(plat::kPowerDeviceD0);
  }

  // The power manager has no device request to give (no memory).
  sim::RequestResult SleepWithoutADeviceRequest() {
    // The sink has to be in place before the sleep request, which is what makes the driver ask for
    // a device request. The row still expects success: the system request goes down alone and the
    // device stays in D0.
    plat::host::SetPowerIrpSink([](plat::host::PowerIrpRequest) { return plat::kStatusInsufficientResources; });
    return System(plat::kPowerSystemSleeping3);
  }

 protected:
  // With a wake armed, sleep keeps the adapter in D2 and hibernation takes
  // it to D1; without one both go to D3.
  void ConfigureMachine(sim::MachineOptions& options) override {
    // These two mappings decide the armed rows, which both start in D2. Sleep maps to D2, so no
    // device request is made; hibernation maps to D1, so exactly one request for D1 is expected
    // ahead of the system request.
    options.bus.deviceStates[plat::kPowerSystemSleeping3] = plat::kPowerDeviceD2;
    options.bus.deviceStates[plat::kPowerSystemHibernate] = plat::kPowerDeviceD1;
  }

  // The device must already be in a state that accepts a wait-wake: the refusal rows show that D0
  // and D1 do not, so the armed rows go to D2 first.
  void ArmWake() {
    // The request stays pending until TriggerWake, so a second thread waits for it. Its ten
    // seconds start at arming and must cover the row's whole action up to the trigger.
    wakeThread_ = std::thread([this] {
      auto request =
          machine_->Power().Begin(plat::kIrpMnWaitWake, plat::PowerType::System, plat::kPowerSystemSleeping3);
      wakeResult_ = request->Wait(Deadline());
    });
    const auto deadline = Deadline();
    // The thread gives no sign of when its request has reached the bus, so the bus is polled.
    // Going on sooner could run the row's request before the wake is armed.
    while (!machine_->Bus().WaitWakePending() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(machine_->Bus().WaitWakePending());
  }

  // Keeps the order of arrival, which the rows depend on: a device request must show up before the
  // system request that caused it. Plug and play requests are skipped.
  std::vector<BusPower> PowerAtBus() const {
    std::vector<BusPower> seen;
    for (const auto& r : machine_->Bus().Requests()) {
      if (r.majorFunction == plat::kIrpMjPower) {
        seen.push_back({r.minorFunction, static_cast<plat::PowerType>(r.powerType), r.powerState});
      }
    }
    return seen;
  }

  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (const auto& t : machine_->Bus().Transfers()) {
      if (t.endpoint == kCommandEndpoint) commands.push_back(Hex(t.data));
    }
    return commands;
  }

  void CheckWork(Work work) {
    const std::vector<std::string> commands = Commands();
    switch (work) {
      case Work::None:
        // Counts transfers on all pipes, not just the commands, so stray frame data fails the row
        // too.
        EXPECT_EQ(machine_->Bus().TransferCount(), 0u);
        break;
      case Work::DisplayOff:
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.front(), RegisterWriteHex(0xFCB0, 0x20)) << "display controller not stopped first";
        for (const auto& c : commands) EXPECT_NE(c.substr(0, 2), "0A") << "colour table sent at power-down";
        break;
      case Work::Restore:
        // Pins, adapter enable, colour table, sync register, DataPipe
        // time-out, then the frame-memory bring-up.
        ASSERT_GT(commands.size(), 5u);
        EXPECT_EQ(commands[0].substr(0, 2), "04");
        EXPECT_EQ(commands[1], RegisterWriteHex(0xFBFF, 0x81));
        EXPECT_EQ(commands[2].substr(0, 2), "0A");
        // Hex text takes two digits per byte and a space between bytes, so n bytes give 3n - 1
        // characters; the eight-byte time-out packet below has 23. Here n is the opcode plus the
        // table.
        EXPECT_EQ(commands[2].size(), (1 + kColorTableSize) * 3 - 1);
        EXPECT_EQ(commands[3], RegisterWriteHex(0xFC6F, 0x00));
        // On power-up this packet comes after the sync register, whereas start_sequence_test.cpp
        // expects it before the adapter-enable write.
        EXPECT_EQ(commands[4], "90 04 04 00 7F FF FF FF");
        break;
    }
  }

  std::thread wakeThread_;
  // Written by wakeThread_, so read it only after the join.
  sim::RequestResult wakeResult_;
};

TEST_P(PowerBranchTest, TakesItsBranch) {
  const PowerCase& c = GetParam();
  if (c.before) c.before(*this);
  if (c.armWake) ArmWake();
  if (HasFatalFailure()) return;
  RecordingClient client;
  // The driver holds a pointer to this local, so it is set back to null below once the expected
  // device requests have been served.
  extension_->PrimaryClient = &client.record;
  machine_->Bus().ClearRequests();
  machine_->Bus().ClearTransfers();
  // Served() keeps growing over the test, so this mark separates the row's own device requests
  // from those of its setup.
  const std::size_t servedBefore = machine_->Power().Served().size();

  const sim::RequestResult result = c.act(*this);
  ASSERT_TRUE(result.completed);
  EXPECT_EQ(result.status, c.status);
  // A system request can complete before the callback of its device request has run, so the state
  // and codes are stable only after this wait.
  ASSERT_TRUE(machine_->Power().WaitForServed(servedBefore + c.deviceRequests.size(), Deadline()));
  extension_->PrimaryClient = nullptr;

  EXPECT_EQ(extension_->DevicePowerState, c.finalState);
  EXPECT_EQ(client.codes, c.codes);
  std::vector<std::uint32_t> asked;
  const auto served = machine_->Power().Served();
  for (std::size_t i = servedBefore; i < served.size(); ++i) asked.push_back(served[i].devicePowerState);
  EXPECT_EQ(asked, c.deviceRequests);
  const std::vector<BusPower> atBus = PowerAtBus();
  EXPECT_EQ(atBus.size(), c.atBus.size());
  // Limited to the shorter list, so a wrong count is reported above and the common part is still
  // compared without reading past either end.
  for (std::size_t i = 0; i < std::min(atBus.size(), c.atBus.size()); ++i) {
    EXPECT_TRUE(atBus[i] == c.atBus[i]) << "bus request " << i << ": minor " << int{atBus[i].minor} << " state "
                                        << atBus[i].state;
  }
  CheckWork(c.work);
  EXPECT_EQ(extension_->PendingSystemPowerIrp, nullptr);

  if (c.armWake) {
    // The wake is ended only after the row's checks, so its effects cannot mix with them.
    // WakeArmed must clear whether the wake succeeds or fails.
    EXPECT_TRUE(machine_->Bus().TriggerWake(c.wakeStatus));
    wakeThread_.join();
    EXPECT_TRUE(wakeResult_.completed);
    EXPECT_EQ(wakeResult_.status, c.wakeStatus);
    EXPECT_FALSE(extension_->WakeArmed);
  }
  EXPECT_EQ(extension_->OutstandingIo, 1);
  // Only a device powered down holds control requests back.
  EXPECT_EQ(__atomic_load_n(&extension_->PowerGateClosed, __ATOMIC_ACQUIRE),
            c.finalState == plat::kPowerDeviceD1 || c.finalState == plat::kPowerDeviceD2 ||
                c.finalState == plat::kPowerDeviceD3);
}

const auto kToD1 = [](PowerBranchTest& t) { t.Device(plat::kPowerDeviceD1); };
const auto kToD2 = [](PowerBranchTest& t) { t.Device(plat::kPowerDeviceD2); };
const auto kToD3 = [](PowerBranchTest& t) { t.Device(plat::kPowerDeviceD3); };
// Not redundant on a fresh adapter: WorkingFromUnspecified has no setup and expects a D0 request
// with a full restore, while WorkingWhileD0 runs this first and expects neither.
const auto kToD0 = [](PowerBranchTest& t) { t.Device(plat::kPowerDeviceD0); };
// Settles fully, or the late callback of the sleep's device request could add its code and count
// to the row under test.
const auto kAsleep = [](PowerBranchTest& t) { t.SystemAndSettle(plat::kPowerSystemSleeping3); };

constexpr auto kSet = plat::kIrpMnSetPower;
constexpr auto kQuery = plat::kIrpMnQueryPower;
constexpr auto kDev = plat::PowerType::Device;
constexpr auto kSys = plat::PowerType::System;
constexpr plat::NtStatus kOk = plat::kStatusSuccess;

// SleepFromD0 as an example: the system request asks for D3, the client hears kNotifyPoweringDown,
// and the bus sees the D3 request and then the sleep request. Only D3 brings display-off work; D1
// and D2 send nothing to the adapter, yet the return from D1 still expects the full restore.
const PowerCase kCases[] = {
    {"D1FromD0", kToD0, false, [](PowerBranchTest& t) { return t.Device(plat::kPowerDeviceD1); }, kOk,
     plat::kPowerDeviceD1, {kNotifyPoweringDown}, {}, {{kSet, kDev, plat::kPowerDeviceD1}}, Work::None, kOk},
    {"D2FromD0", kToD0, false, [](PowerBranchTest& t) { return t.Device(plat::kPowerDeviceD2); }, kOk,
     plat::kPowerDeviceD2, {kNotifyPoweringDown}, {}, {{kSet, kDev, plat::kPowerDeviceD2}}, Work::None, kOk},
    {"D3FromD0", kToD0, false, [](PowerBranchTest& t) { return t.Device(plat::kPowerDeviceD3); }, kOk,
     plat::kPowerDeviceD3, {kNotifyPoweringDown}, {}, {{kSet, kDev, plat::kPowerDeviceD3}}, Work::DisplayOff, kOk},
    {"D0FromD3", kToD3, false, [](PowerBranchTest& t) { return t.Device(plat::kPowerDeviceD0); }, kOk,
     plat::kPowerDeviceD0, {kNotifyPoweredUp}, {}, {{kSet, kDev, plat::kPowerDeviceD0}}, Work::Restore, kOk},
    {"D0FromD1", kToD1, false, [](PowerBranchTest& t) { return t.Device(plat::kPowerDeviceD0); }, kOk,
     plat::kPowerDeviceD0, {kNotifyPoweredUp}, {}, {{kSet, kDev, plat::kPowerDeviceD0}}, Work::Restore, kOk},
    {"UnknownDeviceState", kToD0, false, [](PowerBranchTest& t) { return t.Device(kNoSuchDeviceState); }, kOk,
     plat::kPowerDeviceD0, {}, {}, {{kSet, kDev, kNoSuchDeviceState}}, Work::None, kOk},
    {"D0FailedBelow", kToD3, false, [](PowerBranchTest& t) { return t.D0FailedBelow(); },
     plat::kStatusUnsuccessful, plat::kPowerDeviceD3, {}, {}, {}, Work::None, kOk},
    {"SleepFromD0", kToD0, false, [](PowerBranchTest& t) { return t.System(plat::kPowerSystemSleeping3); }, kOk,
     plat::kPowerDeviceD3, {kNotifyPoweringDown}, {plat::kPowerDeviceD3},
     {{kSet, kDev, plat::kPowerDeviceD3}, {kSet, kSys, plat::kPowerSystemSleeping3}}, Work::DisplayOff, kOk},
    {"WakeFromSleep", kAsleep, false, [](PowerBranchTest& t) { return t.System(plat::kPowerSystemWorking); }, kOk,
     plat::kPowerDeviceD0, {kNotifyPoweredUp}, {plat::kPowerDeviceD0},
     {{kSet, kDev, plat::kPowerDeviceD0}, {kSet, kSys, plat::kPowerSystemWorking}}, Work::Restore, kOk},
    {"WorkingFromUnspecified", nullptr, false,
     [](PowerBranchTest& t) { return t.System(plat::kPowerSystemWorking); }, kOk, plat::kPowerDeviceD0,
     {kNotifyPoweredUp}, {plat::kPowerDeviceD0},
     {{kSet, kDev, plat::kPowerDeviceD0}, {kSet, kSys, plat::kPowerSystemWorking}}, Work::Restore, kOk},
    {"WorkingWhileD0", kToD0, false, [](PowerBranchTest& t) { return t.System(plat::kPowerSystemWorking); }, kOk,
     plat::kPowerDeviceD0, {}, {}, {{kSet, kSys, plat::kPowerSystemWorking}}, Work::None, kOk},
    {"SleepFromD2WithoutWake", kToD2, false,
     [](PowerBranchTest& t) { return t.System(plat::kPowerSystemSleeping3); }, kOk, plat::kPowerDeviceD3,
     {kNotifyPoweringDown}, {plat::kPowerDeviceD3},
     {{kSet, kDev, plat::kPowerDeviceD3}, {kSet, kSys, plat::kPowerSystemSleeping3}}, Work::DisplayOff, kOk},
    {"SleepFromD2WithWakeArmed", kToD2, true,
     [](PowerBranchTest& t) { return t.System(plat::kPowerSystemSleeping3); }, kOk, plat::kPowerDeviceD2, {}, {},
     {{kSet, kSys, plat::kPowerSystemSleeping3}}, Work::None, kOk},
    {"HibernateWithWakeArmedAndWakeFailed", kToD2, true,
     [](PowerBranchTest& t) { return t.System(plat::kPowerSystemHibernate); }, kOk, plat::kPowerDeviceD1,
     {kNotifyPoweringDown}, {plat::kPowerDeviceD1},
     {{kSet, kDev, plat::kPowerDeviceD1}, {kSet, kSys, plat::kPowerSystemHibernate}}, Work::None,
     plat::kStatusUnsuccessful},
    {"WaitWakeRefusedInD0", kToD0, false, [](PowerBranchTest& t) { return t.WaitWake(); },
     plat::kStatusInvalidDeviceState, plat::kPowerDeviceD0, {}, {}, {}, Work::None, kOk},
    {"WaitWakeRefusedAboveTheWakeState", kToD1, false, [](PowerBranchTest& t) { return t.WaitWake(); },
     plat::kStatusInvalidDeviceState, plat::kPowerDeviceD1, {}, {}, {}, Work::None, kOk},
    {"NoDeviceRequestCanBeIssued", kToD0, false, [](PowerBranchTest& t) { return t.SleepWithoutADeviceRequest(); },
     kOk, plat::kPowerDeviceD0, {}, {}, {{kSet, kSys, plat::kPowerSystemSleeping3}}, Work::None, kOk},
    {"QueryPowerPassesDown", kToD0, false,
     [](PowerBranchTest& t) { return t.Query(plat::kPowerSystemSleeping3); },
     kOk, plat::kPowerDeviceD0, {}, {}, {{kQuery, kSys, plat::kPowerSystemSleeping3}}, Work::None, kOk},
};

INSTANTIATE_TEST_SUITE_P(Requests, PowerBranchTest, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace usbdisp
