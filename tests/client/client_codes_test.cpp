// The display-client control codes as tools and kernel clients send them:
// tables, settings, registration queries, attach and detach.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "client/client_tables.h"
#include "control/control_attach.h"
#include "hw/registers.h"
#include "platform/host/host.h"
#include "public/ioctl_codes.h"
#include "tests/client/client_machine.h"
#include "public/byte_order.h"

namespace usbdisp::testing {
namespace {

using sim::ClientRole;

// Adds two shortcuts to the client machine: attach requests sent as a tool would, and function
// tables fetched as a kernel caller.
class ClientCodes : public ClientMachine {
 protected:
  // Builds the request by hand: the parameter as a little-endian 32-bit value at the start and the
  // attach flag as one byte at its own offset. The remaining bytes stay zero.
  ToolOutcome SetAttached(std::uint32_t parameter, bool attach) {
    std::vector<std::uint8_t> input(kAttachRequestSize);
    PutLe32(input.data(), parameter);
    input[kAttachFlagOffset] = attach ? 1 : 0;
    return Harness().Control(kIoctlSetAttached, input, 0);
  }
  // The caller's structure serves directly as the output buffer, so the tests can compare it byte
  // for byte with the driver's table.
  sim::RequestResult KernelTable(std::uint32_t code, ClientFunctionTable* table) {
    return KernelRequest(code, {}, std::span(reinterpret_cast<std::uint8_t*>(table), sizeof *table));
  }
};

// The two GUID types differ, so they are compared field by field, with the eight trailing bytes as
// a block.
bool SameGuid(const plat::Guid& guid, const NotificationGuid& expected) {
  return guid.Data1 == expected.Data1 && guid.Data2 == expected.Data2 && guid.Data3 == expected.Data3 &&
         std::memcmp(guid.Data4, expected.Data4, sizeof guid.Data4) == 0;
}

TEST_F(ClientCodes, KernelRequestersGetTheTablesAndTheDeviceObject) {
  ClientFunctionTable table{};
  ASSERT_EQ(KernelTable(kIoctlGetPrimaryTable, &table).status, plat::kStatusSuccess);
  EXPECT_EQ(std::memcmp(&table, &PrimaryTable, sizeof table), 0);
  std::uintptr_t device = 0;
  const auto result = KernelRequest(kIoctlGetDeviceObject, {}, std::span(reinterpret_cast<std::uint8_t*>(&device), 8));
  ASSERT_EQ(result.status, plat::kStatusSuccess);
  EXPECT_EQ(result.information, 8u);
  EXPECT_EQ(reinterpret_cast<plat::DeviceObject*>(device), Device());
}

TEST_F(ClientCodes, SecondaryTableWaitsForAPrimaryClientOrAnAllowance) {
  ClientFunctionTable table{};
  // With no primary client registered and no allowance set, even a kernel caller is refused.
  // Setting the allowance to 1 is the one change before the second attempt succeeds.
  EXPECT_EQ(KernelTable(kIoctlGetSecondaryTable, &table).status, plat::kStatusInvalidParameter);
  ASSERT_EQ(SetValue(kIoctlAllowSecondaryTable, 1).status, plat::kStatusSuccess);
  ASSERT_EQ(KernelTable(kIoctlGetSecondaryTable, &table).status, plat::kStatusSuccess);
  EXPECT_EQ(std::memcmp(&table, &SecondaryTable, sizeof table), 0);
}

TEST_F(ClientCodes, SecondaryTableFollowsAPrimaryRegistration) {
  // The flags are read around each Client call, so a change from 0 to 1 can be put down to that
  // registration. The secondary flag must stay 0 while the primary alone is present.
  EXPECT_EQ(GetValue(kIoctlIsPrimaryRegistered), 0u);
  Client(ClientRole::Primary);
  EXPECT_EQ(GetValue(kIoctlIsPrimaryRegistered), 1u);
  EXPECT_EQ(GetValue(kIoctlIsSecondaryRegistered), 0u);
  Client(ClientRole::Secondary);
  EXPECT_EQ(GetValue(kIoctlIsSecondaryRegistered), 1u);
  std::uintptr_t record = 0;
  ASSERT_EQ(KernelRequest(kIoctlGetPrimaryClient, {}, std::span(reinterpret_cast<std::uint8_t*>(&record), 8)).status,
            plat::kStatusSuccess);
  EXPECT_EQ(reinterpret_cast<DisplayClient*>(record), &Client(ClientRole::Primary).Record());
}

TEST_F(ClientCodes, AddressCodesAreRefusedToUserMode) {
  Client(ClientRole::Primary);
  // With a primary client present and the secondary table allowed, no other precondition is left
  // to explain a refusal: what remains is the user-mode caller.
  ASSERT_EQ(SetValue(kIoctlAllowSecondaryTable, 1).status, plat::kStatusSuccess);
  for (const std::uint32_t code :
       {kIoctlGetPrimaryTable, kIoctlGetSecondaryTable, kIoctlGetPrimaryClient, kIoctlGetDeviceObject}) {
    SCOPED_TRACE(code);
    const ToolOutcome outcome = Harness().Control(code, {}, kClientTableSize);
    EXPECT_EQ(outcome.status, plat::kStatusAccessDenied);
    EXPECT_EQ(outcome.information, 0u);
    // Every output byte must still be 0xCC, which shows that a refused call wrote no address into
    // the buffer.
    EXPECT_EQ(outcome.output, std::vector<std::uint8_t>(kClientTableSize, 0xCC));
  }
}

TEST_F(ClientCodes, ShortBuffersAreRefused) {
  // One byte cannot hold the 32-bit setting. The next line offers 7 bytes for the attach state,
  // which takes 8.
  EXPECT_EQ(Harness().Control(kIoctlSetRotation, {1}, 0).status, plat::kStatusBufferTooSmall);
  EXPECT_EQ(Harness().Control(kIoctlGetAttached, {}, 7).status, plat::kStatusBufferTooSmall);
  std::uint8_t small[159] = {};
  EXPECT_EQ(KernelRequest(kIoctlGetPrimaryTable, {}, small).status, plat::kStatusBufferTooSmall);
}

// One attempt to set a value: the pair of codes that write and read it, the value, and whether the
// driver should take it.
struct SettingCase {
  const char* name;
  std::uint32_t setCode;
  std::uint32_t getCode;
  std::uint32_t value;
  bool accepted;
};

// The cases run in order on one machine, so accepted values carry over. Rotation 4 is refused
// while 3 is in force and must leave 3; mirror mode 4 likewise leaves the 3 set just before it.
TEST_F(ClientCodes, RotationAndMirrorModeAcceptOnlyTheirRanges) {
  constexpr SettingCase kCases[] = {
      {"rotation 3", kIoctlSetRotation, kIoctlGetRotation, 3, true},
      {"rotation 4", kIoctlSetRotation, kIoctlGetRotation, 4, false},
      {"mirror 0", kIoctlSetMirrorMode, kIoctlGetMirrorMode, 0, false},
      {"mirror 2", kIoctlSetMirrorMode, kIoctlGetMirrorMode, 2, true},
      {"mirror 3", kIoctlSetMirrorMode, kIoctlGetMirrorMode, 3, true},
      {"mirror 4", kIoctlSetMirrorMode, kIoctlGetMirrorMode, 4, false},
  };
  for (const SettingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Read before each attempt, so a refused value is checked against the setting that was really
    // in force and not an assumed default.
    const std::uint32_t before = GetValue(c.getCode);
    const ToolOutcome outcome = SetValue(c.setCode, c.value);
    EXPECT_EQ(outcome.status, c.accepted ? plat::kStatusSuccess : plat::kStatusInvalidParameter);
    // The tool's Information is cut to its output length: none here.
    EXPECT_EQ(outcome.information, 0u);
    EXPECT_EQ(GetValue(c.getCode), c.accepted ? c.value : before);
  }
}

TEST_F(ClientCodes, SettingsAreWrittenIntoBothRecords) {
  DisplayClient& primary = Client(ClientRole::Primary).Record();
  DisplayClient& secondary = Client(ClientRole::Secondary).Record();
  ASSERT_EQ(SetValue(kIoctlSetRotation, 1).status, plat::kStatusSuccess);
  ASSERT_EQ(SetValue(kIoctlSetMirrorMode, 3).status, plat::kStatusSuccess);
  // These fields and the mirror mode of 3 are set to non-default values first, so that the reset
  // made by changing the active client can be seen. Mirror mode falls back to 1 and both fields
  // are cleared, while rotation 1 survives.
  Extension()->SourceWindowActive = true;
  Extension()->ScalingRecord[6] = 1;
  ASSERT_EQ(SetValue(kIoctlSetActiveClient, 2).status, plat::kStatusSuccess);
  EXPECT_EQ(GetValue(kIoctlGetActiveClient), 2u);
  EXPECT_EQ(GetValue(kIoctlGetMirrorMode), 1u);
  EXPECT_FALSE(Extension()->SourceWindowActive);
  EXPECT_EQ(Extension()->ScalingRecord[6], 0u);
  for (const DisplayClient* record : {&primary, &secondary}) {
    EXPECT_EQ(record->ActiveClient, 2u);
    EXPECT_EQ(record->Rotation, 1u);
  }
  ASSERT_EQ(SetValue(kIoctlSetClientOption, 7).status, plat::kStatusSuccess);
  EXPECT_EQ(primary.Option, 7u);
  EXPECT_EQ(secondary.Option, 7u);
  // The active (secondary) client is busy: the option stays.
  secondary.Busy = 1;
  EXPECT_EQ(SetValue(kIoctlSetClientOption, 8).status, plat::kStatusInvalidParameter);
  EXPECT_EQ(Extension()->ClientOption, 7u);
}

TEST_F(ClientCodes, OptionWithNoClientIsStored) {
  ASSERT_EQ(SetValue(kIoctlSetClientOption, 5).status, plat::kStatusSuccess);
  EXPECT_EQ(Extension()->ClientOption, 5u);
}

TEST_F(ClientCodes, AttachDetachAndAttachAgain) {
  // A record registered before the attach, by a client that does not
  // answer notifications: acknowledged at once.
  DisplayClient record{};
  // Registers a bare record through the table, with no simulated client behind it. This lets the
  // test see that an existing registration is enough to complete the attach.
  ASSERT_TRUE(PrimaryTable.RegisterClient(Device(), &record));
  const std::int64_t start = PlatformNow100ns();
  ASSERT_EQ(SetAttached(2, true).status, plat::kStatusSuccess);
  // Finishing in less than the timeout shows that the attach did not sit out its wait for an
  // acknowledgement.
  EXPECT_LT(PlatformNow100ns() - start, kAttachAckTimeout100ns);
  const ToolOutcome attached = Harness().Control(kIoctlGetAttached, {}, 8);
  ASSERT_EQ(attached.status, plat::kStatusSuccess);
  EXPECT_EQ(attached.information, 8u);
  // The reply begins with the parameter, 2 as a little-endian 32-bit value, followed by the
  // attached flag.
  EXPECT_EQ(std::vector<std::uint8_t>(attached.output.begin(), attached.output.begin() + 5),
            (std::vector<std::uint8_t>{0x02, 0x00, 0x00, 0x00, 0x01}));

  // A second attach is refused even with a different parameter. It must also send no notification,
  // which the count of two changes further down confirms.
  EXPECT_EQ(SetAttached(3, true).status, plat::kStatusAddressAlreadyAssociated);

  ASSERT_EQ(SetAttached(0, false).status, plat::kStatusSuccess);
  // Detaching forgets the registered record, which is why the attach at the end of this test finds
  // no client.
  EXPECT_EQ(Extension()->PrimaryClient, nullptr);
  EXPECT_EQ(adapter_.Register(hwreg::kRegDisplayControl), hwreg::kDisplayStopped);
  EXPECT_EQ(adapter_.Register(hwreg::kRegClockControl), hwreg::kClockControlDetached);
  EXPECT_EQ(Harness().Control(kIoctlGetAttached, {}, 8).output[4], 0);

  const auto changes = plat::host::TargetDeviceChanges();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(SameGuid(changes[0].event, kAttachNotification));
  EXPECT_TRUE(SameGuid(changes[1].event, kDetachNotification));
  for (const auto& change : changes) {
    EXPECT_EQ(change.physicalDevice, Machine().PhysicalDevice());
    // Both notifications carry 2. The detach request passed 0, so its report uses the parameter
    // remembered from the attach.
    EXPECT_EQ(change.data, std::vector<std::uint8_t>{0x02});
  }

  // Nobody registers now: the attach waits its 1.5 s of platform time.
  const std::int64_t waitStart = PlatformNow100ns();
  EXPECT_EQ(SetAttached(2, true).status, plat::kStatusInvalidParameter);
  // The platform clock moves in steps, so the measured wait may fall short of the timeout by up to
  // one increment.
  EXPECT_GE(PlatformNow100ns() - waitStart, kAttachAckTimeout100ns - plat::QueryTimeIncrement());
  EXPECT_EQ(Harness().Control(kIoctlGetAttached, {}, 8).output[4], 0);
}

TEST_F(ClientCodes, AttachWithParameterZeroSendsNothing) {
  EXPECT_EQ(SetAttached(0, true).status, plat::kStatusInvalidParameter);
  // The request must fail before any notification goes out; the status alone would not show that.
  EXPECT_TRUE(plat::host::TargetDeviceChanges().empty());
}

TEST_F(ClientCodes, DetachStopsTheWorkerBeforeTheClientsHearOfIt) {
  sim::KernelDisplayClient& client = Client(ClientRole::Primary);
  // A mode is set and updates are started so that the detach has running work to stop.
  ASSERT_TRUE(client.SetMode(ModeNumberOf(1024, 768, 32)));
  ASSERT_TRUE(client.StartUpdates());
  // Starts at 99, so the test also fails if the listener is never called. Starting at 0 would let
  // a missing report pass.
  std::atomic<std::uint32_t> runningAtReport{99};
  DeviceExtension* extension = Extension();
  plat::host::SetTargetDeviceChangeListener([&](const plat::host::TargetDeviceChangeRecord&) {
    // Samples the worker's flag at the moment of the report. Reading it after the request returned
    // could not tell whether the worker stopped before or after the clients were told.
    runningAtReport = __atomic_load_n(&extension->WorkerRunning, __ATOMIC_ACQUIRE);
  });
  ASSERT_EQ(SetAttached(0, false).status, plat::kStatusSuccess);
  EXPECT_EQ(runningAtReport.load(), 0u);
  // A detach must not leave the acknowledgement event signalled, or a later attach could take it
  // for a client's answer.
  EXPECT_FALSE(plat::ReadEventState(&Extension()->AttachAckEvent));
}

TEST_F(ClientCodes, AFailedDetachReportKeepsTheClients) {
  Client(ClientRole::Primary);
  plat::host::SetTargetDeviceChangeFailure(true);
  // When the detach report cannot be delivered the request fails, and the primary client stays
  // registered. An attach under the same forced failure returns the same status.
  EXPECT_EQ(SetAttached(0, false).status, plat::kStatusUnsuccessful);
  EXPECT_NE(Extension()->PrimaryClient, nullptr);
  EXPECT_EQ(SetAttached(1, true).status, plat::kStatusUnsuccessful);
  plat::host::SetTargetDeviceChangeFailure(false);
}

// Slower platform time, so the notification thread answers well within the
// 1.5 s of the attach even on a loaded machine.
class AttachAnswered : public ClientMachine {
 protected:
  AttachAnswered() : ClientMachine(2.0) {}
};

TEST_F(AttachAnswered, AClientThatRegistersOnTheNotificationCompletesTheAttach) {
  sim::KernelDisplayClient& client = Client(ClientRole::Primary, false);
  // The same request layout that ClientCodes::SetAttached builds; this fixture derives from
  // ClientMachine directly and does not have that helper.
  std::vector<std::uint8_t> input(kAttachRequestSize);
  PutLe32(input.data(), 5);
  input[kAttachFlagOffset] = 1;
  EXPECT_EQ(Harness().Control(kIoctlSetAttached, input, 0).status, plat::kStatusSuccess);
  EXPECT_EQ(Extension()->PrimaryClient, &client.Record());
  // The client counts its answer after its registration returns, which may
  // be after the attach request has completed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls against a real-time limit of ten seconds, so a missing answer ends in the failed check
  // below instead of a hang. The count must be exactly 1: one attach, answered once.
  while (client.AttachesAnswered() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(client.AttachesAnswered(), 1);
}

}  // namespace
}  // namespace usbdisp::testing
