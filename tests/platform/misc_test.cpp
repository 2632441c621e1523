// The debug log, power requests through the simulated power manager, and
// the host reset.
#include <cstdarg>

#include "platform/debug.h"
#include "platform/no_execute.h"
#include "platform/host/host.h"
#include "platform/power.h"
#include "platform/registry.h"
#include "tests/platform/stack_fixture.h"

namespace plat::test {
namespace {

// Wraps the variadic arguments in a va_list because DebugPrintV accepts only that form. The va_end
// has to stay in this function, after the call that consumes the list.
void Print(std::uint32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  DebugPrintV(level, format, arguments);
  va_end(arguments);
}

// Derives from the stack fixture rather than the plain host one because the power tests need
// AddDevice and SetBehaviour.
class MiscTest : public StackTest {};

TEST_F(MiscTest, DebugPrintFormatsOneEntryPerCall) {
  // Starts from an empty log so that the size check below counts just the two entries printed
  // here.
  host::ClearDebugLog();
  Print(0, "UsbDoBulkTransfer: %s\n", "STATUS_CANCELLED");
  // No newline is given here and none is added, while the first entry keeps the one it was given.
  Print(3, "%d of %u bytes, %08X", -1, 512u, 0xC0000120u);
  const auto log = host::DebugLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].level, 0u);
  EXPECT_EQ(log[0].text, "UsbDoBulkTransfer: STATUS_CANCELLED\n");
  EXPECT_EQ(log[1].level, 3u);
  EXPECT_EQ(log[1].text, "-1 of 512 bytes, C0000120");
  host::ClearDebugLog();
  EXPECT_TRUE(host::DebugLog().empty());
}

// A machine reused for hours keeps only the most recent lines.
TEST_F(MiscTest, DebugLogKeepsTheMostRecentHundredThousandLines) {
  host::ClearDebugLog();
  // Two more than the log holds. The loop prints 0 to 100001, the two oldest entries drop out, and
  // the front is therefore "2" while the size stays at 100000.
  constexpr int kLines = 100002;
  for (int i = 0; i < kLines; ++i) Print(0, "%d", i);
  const auto log = host::DebugLog();
  ASSERT_EQ(log.size(), 100000u);
  EXPECT_EQ(log.front().text, "2");
  EXPECT_EQ(log.back().text, "100001");
  host::ClearDebugLog();
}

// What OnPowerDone saw. The defaults differ from the values the test expects, for instance Passive
// against Dispatch, so a callback that never ran cannot satisfy the checks.
struct PowerResult {
  DeviceObject* device = nullptr;
  std::uint8_t minor = 0xFF;
  std::uint32_t state = 0;
  NtStatus status = kStatusUnsuccessful;
  Irql level = Irql::Passive;
  int calls = 0;
};

// The context must be a PowerResult that outlives the request. The level is read inside the
// callback because the caller is back at Passive once completion returns.
void OnPowerDone(DeviceObject* device, std::uint8_t minor, std::uint32_t state, void* context, IoStatusBlock* io) {
  auto* result = static_cast<PowerResult*>(context);
  result->device = device;
  result->minor = minor;
  result->state = state;
  result->status = io->Status;
  result->level = CurrentIrql();
  ++result->calls;
}

TEST_F(MiscTest, PowerRequestsGoToTheSinkWhichCompletesThem) {
  DeviceObject* physical = AddDevice();
  PowerResult result;
  // With no sink installed the request is refused at once and the callback does not run, which is
  // why calls is still 0 further down.
  EXPECT_EQ(RequestPowerIrp(physical, kIrpMnSetPower, kPowerDeviceD3, &OnPowerDone, &result), kStatusUnsuccessful);

  std::vector<host::PowerIrpRequest> requests;
  // The sink keeps the request beyond its own return, so the test decides when completion happens.
  // The status returned here is what RequestPowerIrp hands to its caller.
  host::SetPowerIrpSink([&](host::PowerIrpRequest request) {
    requests.push_back(std::move(request));
    return kStatusPending;
  });
  EXPECT_EQ(RequestPowerIrp(physical, kIrpMnSetPower, kPowerDeviceD3, &OnPowerDone, &result), kStatusPending);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].physicalDevice, physical);
  EXPECT_EQ(requests[0].minorFunction, kIrpMnSetPower);
  EXPECT_EQ(requests[0].devicePowerState, kPowerDeviceD3);
  EXPECT_EQ(result.calls, 0);
  requests[0].complete(kStatusSuccess);
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.device, physical);
  EXPECT_EQ(result.minor, kIrpMnSetPower);
  EXPECT_EQ(result.state, kPowerDeviceD3);
  EXPECT_EQ(result.status, kStatusSuccess);
  EXPECT_EQ(result.level, Irql::Dispatch) << "the callback runs at dispatch level, as Windows may run it";
  EXPECT_EQ(CurrentIrql(), Irql::Passive);
  // A second completion raises a fault and leaves calls at 1, so the callback runs once per
  // request.
  requests[0].complete(kStatusSuccess);
  EXPECT_EQ(result.calls, 1);
  EXPECT_TRUE(OneFaultMentioning("completed twice"));
}

TEST_F(MiscTest, PowerRequestsPassDownAndStartNextIsCounted) {
  DeviceObject* bottom = AddDevice();
  DeviceObject* top = AddDevice(bottom);
  // StartNextPowerIrp comes first, while this layer still holds the request. Skipping the stack
  // location lets the bottom device read the same power parameters.
  SetBehaviour(top, [bottom](DeviceObject*, Irp* irp) {
    StartNextPowerIrp(irp);
    SkipCurrentStackLocation(irp);
    return CallPowerDriver(bottom, irp);
  });
  std::uint32_t seenState = 0;
  SetBehaviour(bottom, [&](DeviceObject* device, Irp* irp) {
    seenState = IrpPowerState(irp);
    StartNextPowerIrp(irp);
    return CompleteWith(kStatusSuccess)(device, irp);
  });
  host::RequestSpec params;
  params.majorFunction = kIrpMjPower;
  params.minorFunction = kIrpMnSetPower;
  params.powerType = PowerType::Device;
  params.powerState = kPowerDeviceD2;
  Irp* irp = host::BuildRequest(top, params);
  // The counter is compared as a difference, so earlier calls do not matter. One call from each of
  // the two devices gives 2.
  const std::uint64_t before = host::StartNextPowerIrpCount();
  EXPECT_EQ(host::SendAndWait(top, irp, kTestDeadline), kStatusSuccess);
  EXPECT_EQ(seenState, kPowerDeviceD2);
  EXPECT_EQ(host::StartNextPowerIrpCount() - before, 2u);
  FreeIrp(irp);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(MiscTest, ResetHostRestoresTheStartState) {
  // Each setting is moved away from its start value first, otherwise the checks after the reset
  // would prove nothing.
  host::SetClockScale(50);
  host::SetRegistryValue(u"\\k", u"v", kRegDword, {1, 0, 0, 0});
  host::SetWdmVersionsAvailable(false, false);
  host::FailAllocationsWithTag(PoolTag("200M"));
  Print(0, "x");
  host::ResetHost();
  EXPECT_EQ(host::ClockScale(), 1.0);
  EXPECT_TRUE(host::DebugLog().empty());
  EXPECT_TRUE(IsWdmVersionAvailable(6, 0));
  UnicodeString path{};
  InitUnicodeString(&path, u"\\k");
  Handle key = nullptr;
  EXPECT_EQ(OpenKey(&key, &path, kKeyQueryValue), kStatusObjectNameNotFound);
  // No allocation with this tag has used up the armed failure, so a block here shows that the
  // reset disarmed it.
  void* block = AllocatePool(PoolType::NonPaged, 4, PoolTag("200M"));
  EXPECT_NE(block, nullptr);
  FreePool(block);
}

// The kernel's own numbers: non-executable pool and mappings where the
// kernel has them, the classic ones (which it would otherwise refuse) before.
TEST(NoExecuteTest, KindsFollowTheRunningKernel) {
  // Being constexpr, the choice is made at compile time, so ChooseNoExecuteKinds has to remain
  // usable in constant expressions.
  constexpr NoExecuteKinds kNew = ChooseNoExecuteKinds(true);
  EXPECT_EQ(kNew.nonPagedPool, 512u);
  // This is the older value 16 (0x10) with the bit 0x40000000 added.
  EXPECT_EQ(kNew.mappingPriority, 0x40000010u);
  constexpr NoExecuteKinds kOld = ChooseNoExecuteKinds(false);
  EXPECT_EQ(kOld.nonPagedPool, 0u);
  EXPECT_EQ(kOld.mappingPriority, 16u);
}

}  // namespace
}  // namespace plat::test
