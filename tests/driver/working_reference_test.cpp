// The scoped references that bracket work on the adapter: a working
// reference is held only while the device is Working, is refused once
// removal has drained the count, and always leaves the count as it found it.
#include <functional>

#include "device/io_reference.h"
#include "driver_fixture.h"
#include "hw/mode_set.h"
#include "monitor/config_memory.h"
#include "monitor/edid.h"
#include "transport/bulk_transfer.h"

namespace usbdisp::testing {
namespace {

using WorkingReferenceTest = DriverFixture;

struct StateCase {
  const char* name;
  DeviceStateValue state;
  bool held;
};

constexpr StateCase kStates[] = {
    {"NotStarted", NotStarted, false},   {"Stopped", Stopped, false},
    {"Working", Working, true},          {"PendingStop", PendingStop, false},
    {"PendingRemove", PendingRemove, false}, {"SurpriseRemoved", SurpriseRemoved, false},
    {"Removed", Removed, false},
};

TEST_F(WorkingReferenceTest, IsHeldOnlyWhileWorkingAndGivesBackWhatItTook) {
  ConfigureAndWork();
  for (const StateCase& each : kStates) {
    SCOPED_TRACE(each.name);
    extension_->DeviceState = each.state;
    {
      const WorkingReference reference(extension_);
      EXPECT_EQ(reference.Held(), each.held);
      EXPECT_EQ(extension_->OutstandingIo, each.held ? 2 : 1);
    }
    EXPECT_EQ(extension_->OutstandingIo, 1);
  }
  extension_->DeviceState = Working;
}

TEST_F(WorkingReferenceTest, ReleaseGivesBackOnceAndHandOverLeavesTheReferenceToItsTaker) {
  ConfigureAndWork();
  {
    WorkingReference reference(extension_);
    reference.Release();
    EXPECT_FALSE(reference.Held());
    EXPECT_EQ(extension_->OutstandingIo, 1);
  }
  EXPECT_EQ(extension_->OutstandingIo, 1);
  {
    WorkingReference reference(extension_);
    reference.HandOver();
  }
  EXPECT_EQ(extension_->OutstandingIo, 2);
  IoDecrement(extension_);
}

// Removal has drained the count to 0 while the state still reads Working
// (it is changed under another lock): every operation that brackets its
// work must be refused without traffic, and none may drive the count below
// zero by giving back a reference it never got.
TEST_F(WorkingReferenceTest, OperationsAreRefusedOnceRemovalHasDrainedTheCount) {
  ConfigureAndWork();
  struct Operation {
    const char* name;
    std::function<bool()> run;  // true when the operation reports success
  };
  std::uint8_t packet[6] = {0x02, 0x00, 0x01, 0xFB, 0x60, 0x00};
  std::uint8_t edid[kEdidBlockSize] = {};
  std::uint32_t word = 0;
  const Operation operations[] = {
      {"bulk transfer",
       [&] { return plat::NtSuccess(UsbDoBulkTransfer(extension_, extension_->CommandPipe, packet, sizeof packet, 0)); }},
      {"continued data transfer",
       [&] { return plat::NtSuccess(UsbContinueDataTransfer(extension_, extension_->DataPipe, packet, sizeof packet)); }},
      {"mode set", [&] { return SetDisplayModeChecked(machine_->FunctionDevice(), 22); }},
      {"EDID query", [&] { return QueryEdid(extension_, edid); }},
      {"configuration word (a session)", [&] { return ReadConfigWord(extension_, 9, &word); }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    extension_->OutstandingIo = 0;
    machine_->Bus().ClearTransfers();
    EXPECT_FALSE(operation.run());
    EXPECT_EQ(extension_->OutstandingIo, 0);
    EXPECT_TRUE(machine_->Bus().Transfers().empty());
  }
  extension_->OutstandingIo = 1;
}

}  // namespace
}  // namespace usbdisp::testing
