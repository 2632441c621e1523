// The IRP completion protocol on a three-device stack, all on one thread.
#include "platform/host/host.h"
#include "platform/usb.h"
#include "tests/platform/stack_fixture.h"

namespace plat::test {
namespace {

// Builds the stack from the bottom up, since AddDevice takes the device to attach above. The
// devices get their behaviour in each test, and a request sent to top_ passes through whatever
// that test installed.
class IrpTest : public StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    bottom_ = AddDevice();
    middle_ = AddDevice(bottom_);
    top_ = AddDevice(middle_);
  }
  DeviceObject* bottom_ = nullptr;
  DeviceObject* middle_ = nullptr;
  DeviceObject* top_ = nullptr;
};

TEST_F(IrpTest, RoutinesRunBottomUpWithTheDeviceOfTheirOwnLocation) {
  // The specs are handed over by address and used when the request completes, so they have to
  // outlive it. That is why they are locals of the test and not of a behaviour.
  RoutineSpec topSpec = MakeRoutine("top");
  RoutineSpec middleSpec = MakeRoutine("middle");
  SetBehaviour(top_, ForwardWithRoutine(middle_, &topSpec));
  SetBehaviour(middle_, ForwardWithRoutine(bottom_, &middleSpec));
  SetBehaviour(bottom_, CompleteWith(kStatusSuccess, 42));

  Irp* irp = Request(top_);
  EXPECT_EQ(host::SendAndWait(top_, irp, kTestDeadline), kStatusSuccess);
  // The count set by the bottom device comes through both routines unchanged.
  EXPECT_EQ(IrpInformation(irp), 42u);
  const std::vector<RoutineCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "middle");
  // A routine gets the device that set it, not the one the request was sent to: middle_ forwards
  // to bottom_, yet its routine sees middle_.
  EXPECT_EQ(calls[0].device, middle_);
  EXPECT_EQ(calls[1].name, "top");
  EXPECT_EQ(calls[1].device, top_);
  FreeIrp(irp);
  EXPECT_TRUE(Faults().empty());
}

struct FlagCase {
  const char* name;
  NtStatus status;
  bool onSuccess;
  bool onError;
  bool onCancel;
  // The expected outcome; the three flags before it are passed to the top device's completion
  // routine.
  bool called;
};

// The flags combine as alternatives. A cancelled status also counts as an error, so onError alone
// is enough for it, while onCancel does not match a plain failure. The test calls no CancelIrp, so
// the status by itself decides the cancel cases.
TEST_F(IrpTest, RoutineRunsOnlyWhenItsFlagsMatchTheStatus) {
  const FlagCase cases[] = {
      {"success wanted", kStatusSuccess, true, false, false, true},
      {"success not wanted", kStatusSuccess, false, true, true, false},
      {"error wanted", kStatusUnsuccessful, false, true, false, true},
      {"error not wanted", kStatusUnsuccessful, true, false, true, false},
      {"cancel wanted", kStatusCancelled, false, false, true, true},
      {"cancel through error", kStatusCancelled, false, true, false, true},
      {"cancel not wanted", kStatusCancelled, true, false, false, false},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    RoutineSpec params = MakeRoutine(c.name);
    SetBehaviour(top_, ForwardWithRoutine(middle_, &params, c.onSuccess, c.onError, c.onCancel));
    SetBehaviour(middle_, SkipTo(bottom_));
    SetBehaviour(bottom_, CompleteWith(c.status));
    // The record of calls grows over the whole table, so each case looks only at the difference:
    // one more call or none.
    const std::size_t before = Calls().size();
    Irp* irp = Request(top_);
    EXPECT_EQ(host::SendAndWait(top_, irp, kTestDeadline), c.status);
    EXPECT_EQ(Calls().size() - before, c.called ? 1u : 0u);
    FreeIrp(irp);
  }
  EXPECT_TRUE(Faults().empty());
}

TEST_F(IrpTest, MoreProcessingRequiredStopsCompletionUntilTheOwnerCompletesAgain) {
  RoutineSpec topSpec = MakeRoutine("top");
  RoutineSpec middleSpec = MakeRoutine("middle", kStatusMoreProcessingRequired);
  Irp* held = nullptr;
  SetBehaviour(top_, ForwardWithRoutine(middle_, &topSpec));
  // Keeps the pointer as a driver would that means to finish the request later, then forwards it
  // with a routine that halts completion at the middle location.
  SetBehaviour(middle_, [&](DeviceObject*, Irp* irp) {
    held = irp;
    return ForwardWithRoutine(bottom_, &middleSpec)(middle_, irp);
  });
  SetBehaviour(bottom_, CompleteWith(kStatusUnsuccessful));

  Irp* irp = Request(top_);
  (void)CallDriver(top_, irp);
  // Completion started at the bottom and halted at middle, so the top routine has not run and the
  // request does not count as completed.
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].name, "middle");
  EXPECT_FALSE(host::IrpCompleted(irp));

  // The middle driver owns it again and finishes it with its own status.
  ASSERT_EQ(held, irp);
  SetIrpStatus(irp, kStatusSuccess);
  // The second call carries on above the location that halted. Middle is not run again, and top
  // sees the success that replaced the bottom's failure.
  CompleteRequest(irp);
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[1].name, "top");
  EXPECT_EQ(Calls()[1].status, kStatusSuccess);
  EXPECT_TRUE(host::IrpCompleted(irp));
  FreeIrp(irp);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(IrpTest, PendingReturnedPropagatesThroughLocationsWithoutRoutines) {
  RoutineSpec topSpec = MakeRoutine("top");
  Irp* pended = nullptr;
  SetBehaviour(top_, ForwardWithRoutine(middle_, &topSpec));
  SetBehaviour(middle_, SkipTo(bottom_));
  // Returns without completing; the test itself then plays the bottom driver and completes the
  // request through the saved pointer.
  SetBehaviour(bottom_, [&](DeviceObject*, Irp* irp) {
    MarkIrpPending(irp);
    pended = irp;
    return kStatusPending;
  });

  Irp* irp = Request(top_);
  EXPECT_EQ(CallDriver(top_, irp), kStatusPending);
  ASSERT_EQ(pended, irp);
  SetIrpStatus(irp, kStatusSuccess);
  CompleteRequest(irp);
  ASSERT_EQ(Calls().size(), 1u);
  // The mark was made by the bottom device, and the middle one only skipped, yet the top routine
  // still learns that the request was pended.
  EXPECT_TRUE(Calls()[0].pendingReturned);
  EXPECT_TRUE(host::IrpCompleted(irp));
  EXPECT_TRUE(IrpPendingReturned(irp));  // the top routine marked its location in turn
  FreeIrp(irp);

  // Completed at once: nothing pended, nothing propagates.
  SetBehaviour(bottom_, CompleteWith(kStatusSuccess));
  irp = Request(top_);
  EXPECT_EQ(host::SendAndWait(top_, irp, kTestDeadline), kStatusSuccess);
  // Calls are still recorded from the first half, so the second request's entry is at index 1.
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_FALSE(Calls()[1].pendingReturned);
  FreeIrp(irp);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(IrpTest, SkipSharesTheLocationAndCopyClearsTheNextRoutine) {
  constexpr std::uint32_t kCode = 0x00222004;
  std::uint32_t seenCode = 0;
  // Starts at a value the request does not use, so a bottom device that never ran would fail the
  // comparison below.
  std::uint8_t seenMajor = 0xFF;
  RoutineSpec cleared = MakeRoutine("cleared");
  SetBehaviour(top_, [&](DeviceObject*, Irp* irp) {
    // A routine set before the copy is wiped by it.
    SetCompletionRoutine(irp, &RecordingRoutine, &cleared, true, true, true);
    CopyCurrentStackLocationToNext(irp);
    return CallDriver(middle_, irp);
  });
  // Skipping hands the bottom device the very location that the top one filled by its copy, so
  // code and major function must arrive unchanged.
  SetBehaviour(middle_, SkipTo(bottom_));
  SetBehaviour(bottom_, [&](DeviceObject* device, Irp* irp) {
    seenCode = IrpIoControlCode(irp);
    seenMajor = IrpMajorFunction(irp);
    return CompleteWith(kStatusSuccess)(device, irp);
  });
  Irp* irp = Request(top_, kIrpMjDeviceControl, kCode);
  EXPECT_EQ(host::SendAndWait(top_, irp, kTestDeadline), kStatusSuccess);
  EXPECT_EQ(seenCode, kCode);
  EXPECT_EQ(seenMajor, kIrpMjDeviceControl);
  // Shows that the copy removed the routine. A driver that wants one has to set it after copying.
  EXPECT_TRUE(Calls().empty());
  FreeIrp(irp);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(IrpTest, SubmitUrbRequestCopiesStatusSignalsAndFreesItself) {
  UrbHeader urb{};
  void* seenUrb = nullptr;
  std::uint32_t seenCode = 0;
  SetBehaviour(middle_, SkipTo(bottom_));
  SetBehaviour(bottom_, [&](DeviceObject* device, Irp* irp) {
    seenUrb = IrpArgument1(irp);
    seenCode = IrpIoControlCode(irp);
    return CompleteWith(kStatusDeviceNotConnected, 7)(device, irp);
  });
  KernelEvent event;
  InitializeEvent(&event, EventType::Notification, false);
  IoStatusBlock ioStatus{};
  // The IRP is bound to the event and status block here and released by its own completion. It
  // must not be touched or freed after CallDriver; results are read from the status block.
  Irp* irp = BuildSubmitUrbRequest(middle_, &urb, &event, &ioStatus);
  ASSERT_NE(irp, nullptr);
  EXPECT_EQ(CallDriver(middle_, irp), kStatusDeviceNotConnected);
  EXPECT_EQ(seenUrb, &urb);
  EXPECT_EQ(seenCode, kIoctlInternalUsbSubmitUrb);
  EXPECT_TRUE(ReadEventState(&event));
  EXPECT_EQ(ioStatus.Status, kStatusDeviceNotConnected);
  EXPECT_EQ(ioStatus.Information, 7u);
  EXPECT_EQ(host::PoolBlocksInUse(), poolBlocksAtStart_);  // the IRP is gone
  EXPECT_TRUE(Faults().empty());
}

TEST_F(IrpTest, CancelRunsTheHandlerOnceAndRoutinesSeeTheCancellation) {
  RoutineSpec topSpec = MakeRoutine("top");
  // Only the cancel flag is set, so the routine's one call below proves that it was reached
  // through the cancellation.
  SetBehaviour(top_, ForwardWithRoutine(middle_, &topSpec, false, false, true));
  SetBehaviour(middle_, SkipTo(bottom_));
  int handlerRuns = 0;
  SetBehaviour(bottom_, [&](DeviceObject*, Irp* irp) {
    MarkIrpPending(irp);
    // The handler takes over the duty to complete the request. It runs inside CancelIrp on this
    // same thread, so a plain counter is enough and the results can be checked as soon as
    // CancelIrp returns.
    EXPECT_TRUE(host::SetCancelHandler(irp, [&handlerRuns](Irp* cancelled) {
      ++handlerRuns;
      SetIrpStatus(cancelled, kStatusCancelled);
      CompleteRequest(cancelled);
    }));
    return kStatusPending;
  });
  Irp* irp = Request(top_);
  EXPECT_EQ(CallDriver(top_, irp), kStatusPending);
  EXPECT_FALSE(host::IrpCancelled(irp));
  EXPECT_TRUE(CancelIrp(irp));
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_TRUE(host::IrpCompleted(irp));
  EXPECT_EQ(IrpStatus(irp), kStatusCancelled);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].status, kStatusCancelled);
  // The cancelled mark outlasts completion, while the result of CancelIrp only tells whether a
  // handler was run.
  EXPECT_TRUE(host::IrpCancelled(irp));
  EXPECT_FALSE(CancelIrp(irp));  // the handler is spent
  EXPECT_EQ(handlerRuns, 1);
  FreeIrp(irp);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(IrpTest, HolderThatClearsItsHandlerFirstCompletesNormally) {
  Irp* held = nullptr;
  SetBehaviour(top_, [&](DeviceObject*, Irp* irp) {
    MarkIrpPending(irp);
    EXPECT_TRUE(host::SetCancelHandler(irp, [](Irp*) { ADD_FAILURE() << "handler must not run"; }));
    held = irp;
    return kStatusPending;
  });
  Irp* irp = Request(top_);
  (void)CallDriver(top_, irp);
  ASSERT_EQ(held, irp);
  // True means the holder took its handler back before any cancellation, so completing the request
  // is now up to the holder alone. The later CancelIrp does not alter the status it sets.
  EXPECT_TRUE(host::ClearCancelHandler(irp));
  EXPECT_FALSE(CancelIrp(irp));  // no handler left to run
  SetIrpStatus(irp, kStatusSuccess);
  CompleteRequest(irp);
  EXPECT_EQ(host::WaitForRequest(irp, kTestDeadline), kStatusSuccess);
  FreeIrp(irp);

  // Cancelled before the holder installs a handler: it keeps none and says so.
  irp = Request(top_);
  SetBehaviour(top_, [&](DeviceObject*, Irp* pending) {
    MarkIrpPending(pending);
    held = pending;
    return kStatusPending;
  });
  (void)CallDriver(top_, irp);
  EXPECT_FALSE(CancelIrp(irp));
  // With the handler refused, nobody else will complete the request, so the holder must do it at
  // once with kStatusCancelled.
  EXPECT_FALSE(host::SetCancelHandler(irp, [](Irp*) {}));
  SetIrpStatus(irp, kStatusCancelled);
  CompleteRequest(irp);
  EXPECT_EQ(host::WaitForRequest(irp, kTestDeadline), kStatusCancelled);
  FreeIrp(irp);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(IrpTest, UnsetMajorFunctionsCompleteAsInvalidDeviceRequest) {
  // No dispatch entry is filled in for this driver, so the answer to the read comes from the
  // default.
  DriverObject* bare = host::CreateDriverObject("bare");
  DeviceObject* device = nullptr;
  ASSERT_EQ(CreateDevice(bare, 0, kFileDeviceUnknown, 0, false, DeviceAccess::Everyone, &device), kStatusSuccess);
  Irp* irp = Request(device, kIrpMjRead);
  EXPECT_EQ(host::SendAndWait(device, irp, kTestDeadline), kStatusInvalidDeviceRequest);
  FreeIrp(irp);
  // The device goes before the driver object it was created on.
  DeleteDevice(device);
  host::DeleteDriverObject(bare);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(IrpTest, RequestParametersReachTheCurrentLocation) {
  DeviceCapabilities capabilities{};
  std::uint8_t buffer[4] = {};
  FileObject* file = host::CreateFileObject(u"\\pipe");
  // The lengths and pointers all differ, 11, 12 and 13 or buffer and buffer + 1, so that two
  // accessors mixed up would show.
  host::RequestSpec params;
  params.majorFunction = kIrpMjWrite;
  params.minorFunction = 3;
  params.requestorMode = RequestorMode::User;
  params.fileObject = file;
  params.inputLength = 11;
  params.outputLength = 12;
  params.writeLength = 13;
  params.systemBuffer = buffer;
  params.argument1 = buffer + 1;
  params.powerType = PowerType::Device;
  params.powerState = kPowerDeviceD3;
  params.capabilities = &capabilities;
  // The expectations sit inside the behaviour; without this flag the test could pass them by never
  // running it.
  bool checked = false;
  SetBehaviour(top_, [&](DeviceObject* device, Irp* irp) {
    EXPECT_EQ(IrpMajorFunction(irp), kIrpMjWrite);
    EXPECT_EQ(IrpMinorFunction(irp), 3);
    EXPECT_EQ(IrpRequestorMode(irp), RequestorMode::User);
    EXPECT_EQ(IrpFileObject(irp), file);
    EXPECT_EQ(IrpInputBufferLength(irp), 11u);
    EXPECT_EQ(IrpOutputBufferLength(irp), 12u);
    EXPECT_EQ(IrpWriteLength(irp), 13u);
    EXPECT_EQ(IrpSystemBuffer(irp), buffer);
    EXPECT_EQ(IrpArgument1(irp), buffer + 1);
    EXPECT_EQ(IrpPowerType(irp), PowerType::Device);
    EXPECT_EQ(IrpPowerState(irp), kPowerDeviceD3);
    EXPECT_EQ(IrpCapabilities(irp), &capabilities);
    EXPECT_EQ(IrpStatus(irp), kStatusNotSupported);  // as the system sends it
    checked = true;
    return CompleteWith(kStatusSuccess)(device, irp);
  });
  Irp* irp = host::BuildRequest(top_, params);
  EXPECT_EQ(host::SendAndWait(top_, irp, kTestDeadline), kStatusSuccess);
  EXPECT_TRUE(checked);
  FreeIrp(irp);
  // Deleted only after the IRP that refers to it has been freed.
  host::DeleteFileObject(file);
  EXPECT_TRUE(Faults().empty());
}

}  // namespace
}  // namespace plat::test
