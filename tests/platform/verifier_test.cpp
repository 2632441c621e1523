// Every verifier check fires on its misuse, with a message naming the fault.
#include <functional>
#include <thread>

#include "platform/host/host.h"
#include "platform/io.h"
#include "platform/pool.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "tests/platform/stack_fixture.h"

namespace plat::test {
namespace {

// Provokes misuses of the platform services one at a time and checks the text of the faults the
// verifier records. Two tables hold most of the work: one test runs each misuse on its own pair of
// stacked devices and looks for a message fragment, the other calls each service at too high an
// IRQL and counts the matching faults. Recorded faults are shared fixture state, so both loops
// clear them before a case and read them after it. Misuses that need a second thread, a driver
// unload or a process abort have tests of their own.
struct MisuseCase {
  // Shown through SCOPED_TRACE, so a failure inside the loop tells which row it came from.
  const char* name;
  const char* mentions;  // what the fault message must say
  // Runs on the test thread and has to undo what it did (level, locks, blocks, IRPs), because the
  // next row runs in the same fixture.
  std::function<void(StackTest&, DeviceObject* top, DeviceObject* bottom)> misuse;
};

// The table's lambdas are not members, so the using-declarations below make the two protected
// helpers public for them. Their downcast from StackTest to VerifierTest holds because Run passes
// *this.
class VerifierTest : public StackTest {
 public:
  // Adds a new pair of devices for each case. Behaviours are looked up by device, so one set by an
  // earlier case cannot answer a later request. The devices pile up until TearDown deletes them,
  // last created first.
  void Run(const MisuseCase& c) {
    DeviceObject* bottom = AddDevice();
    DeviceObject* top = AddDevice(bottom);
    c.misuse(*this, top, bottom);
  }
  using StackTest::SetBehaviour;
  using StackTest::Request;
};

// Returning more-processing-required stops completion at this routine, which leaves the IRP with
// whoever allocated it, to be freed there.
NtStatus KeepIrp(DeviceObject*, Irp*, void*) { return kStatusMoreProcessingRequired; }

// A completion routine that waits, as only a passive-level one may.
NtStatus WaitInCompletion(DeviceObject*, Irp*, void*) {
  // Nothing sets this event, so the wait can end only by its timeout of one 100 ns unit. The
  // misuse is the wait itself, not how long it lasts.
  KernelEvent event;
  InitializeEvent(&event, EventType::Notification, false);
  WaitForEvent(&event, 1);
  return kStatusSuccess;
}

// Returns pending but leaves out MarkIrpPending. The IRP is handed out through `held`, which must
// still exist when the request is dispatched, so that the case can complete it afterwards.
Behaviour PendWithoutMarking(Irp** held) {
  return [held](DeviceObject*, Irp* irp) {
    *held = irp;
    return kStatusPending;
  };
}

const MisuseCase kCases[] = {
    {"blocking wait at dispatch level", "dispatch level",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       KernelEvent event;
       InitializeEvent(&event, EventType::Notification, false);
       // Raised only after the event is set up, so the wait is the one call made at the wrong
       // level. Its timeout is nonzero, which makes it a wait that can block.
       const Irql previous = host::RaiseIrql(Irql::Dispatch);
       // The event stays unsignalled, so a timeout is the right result even though the call is
       // also a fault.
       EXPECT_EQ(WaitForEvent(&event, kHundredNsPerSecond), kStatusTimeout);
       host::LowerIrql(previous);
     }},
    {"mutex wait at dispatch level", "dispatch level",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       KernelMutex mutex;
       InitializeMutex(&mutex);
       const Irql previous = host::RaiseIrql(Irql::Dispatch);
       // The wait has to take the mutex in spite of the fault; otherwise the release below would
       // be one by a thread that does not own it, which is a fault of its own.
       WaitForMutex(&mutex, kWaitForever);
       host::LowerIrql(previous);
       ReleaseMutex(&mutex);
     }},
    {"double free", "double free",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       void* block = AllocatePool(PoolType::NonPaged, 8, PoolTag("200M"));
       FreePool(block);
       // Expected to be reported differently from the next case: a block that was already freed
       // must be told apart from an address that did not come from the pool.
       FreePool(block);
     }},
    {"free of an unknown block", "unknown pool block",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       static int notPool;
       FreePool(&notPool);
     }},
    {"IRP completed twice", "completed twice",
     [](StackTest& t, DeviceObject* top, DeviceObject*) {
       VerifierTest& v = static_cast<VerifierTest&>(t);
       v.SetBehaviour(top, [](DeviceObject*, Irp* irp) {
         SetIrpStatus(irp, kStatusSuccess);
         CompleteRequest(irp);
         CompleteRequest(irp);
         return kStatusSuccess;
       });
       // The behaviour completes the request inside CallDriver, yet the IRP still belongs to the
       // case, which frees it afterwards.
       Irp* irp = v.Request(top);
       (void)CallDriver(top, irp);
       FreeIrp(irp);
     }},
    {"completed with a cancel handler set", "cancel handler",
     [](StackTest& t, DeviceObject* top, DeviceObject*) {
       VerifierTest& v = static_cast<VerifierTest&>(t);
       v.SetBehaviour(top, [](DeviceObject*, Irp* irp) {
         // The handler does nothing; what counts is that it is still set when CompleteRequest
         // runs.
         host::SetCancelHandler(irp, [](Irp*) {});
         SetIrpStatus(irp, kStatusSuccess);
         CompleteRequest(irp);
         return kStatusSuccess;
       });
       Irp* irp = v.Request(top);
       (void)CallDriver(top, irp);
       FreeIrp(irp);
     }},
    {"IRP freed while a lower driver owns it", "lower driver owns it",
     [](StackTest& t, DeviceObject* top, DeviceObject*) {
       VerifierTest& v = static_cast<VerifierTest&>(t);
       // The behaviour keeps a reference to this local after the case has returned. That holds up
       // because each case gets new devices and nothing sends to this one again.
       Irp* held = nullptr;
       v.SetBehaviour(top, [&held](DeviceObject*, Irp* irp) {
         // Marked properly, so that returning pending does not add the "without marking" fault to
         // the one under test.
         MarkIrpPending(irp);
         held = irp;
         return kStatusPending;
       });
       Irp* irp = AllocateIrp(StackSizeOf(top));
       // KeepIrp stops the later completion at this level, so the IRP comes back to the case and
       // the last FreeIrp is its owner's.
       SetCompletionRoutine(irp, &KeepIrp, nullptr, true, true, true);
       (void)CallDriver(top, irp);
       FreeIrp(irp);  // refused: still below
       // Hand it back properly so nothing leaks.
       SetIrpStatus(held, kStatusSuccess);
       // `held` and `irp` are the same IRP. Completing it ends the lower driver's ownership, and
       // the second FreeIrp is then legitimate.
       CompleteRequest(held);
       FreeIrp(irp);
     }},
    {"pending returned without marking (completed later)", "without marking",
     [](StackTest& t, DeviceObject* top, DeviceObject*) {
       VerifierTest& v = static_cast<VerifierTest&>(t);
       Irp* held = nullptr;
       v.SetBehaviour(top, PendWithoutMarking(&held));
       Irp* irp = v.Request(top);
       (void)CallDriver(top, irp);
       SetIrpStatus(held, kStatusSuccess);
       // Completion comes only after the dispatch routine has returned pending, the opposite order
       // to the next case, so the check has to work both ways round.
       CompleteRequest(held);
       FreeIrp(irp);
     }},
    {"pending returned without marking (completed first)", "without marking",
     [](StackTest& t, DeviceObject* top, DeviceObject*) {
       VerifierTest& v = static_cast<VerifierTest&>(t);
       // The request is already complete when the pending status is returned, so the mismatch
       // shows only when the dispatch routine returns.
       v.SetBehaviour(top, [](DeviceObject*, Irp* irp) {
         SetIrpStatus(irp, kStatusSuccess);
         CompleteRequest(irp);
         return kStatusPending;
       });
       Irp* irp = v.Request(top);
       (void)CallDriver(top, irp);
       FreeIrp(irp);
     }},
    {"spin lock re-acquired by its holder", "deadlock",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       SpinLock lock;
       InitializeSpinLock(&lock);
       const Irql first = AcquireSpinLock(&lock);
       // A real spin lock would hang here; the test needs the call to report and return. The
       // releases go in reverse order, so the level saved by the first acquire is restored last.
       const Irql second = AcquireSpinLock(&lock);
       ReleaseSpinLock(&lock, second);
       ReleaseSpinLock(&lock, first);
     }},
    {"spin lock released while not held", "not held",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       SpinLock lock;
       InitializeSpinLock(&lock);
       // There was no acquire to save a level, so the level to return to is given outright.
       ReleaseSpinLock(&lock, Irql::Passive);
     }},
    {"mutex released by a thread that does not own it", "does not own",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       KernelMutex mutex;
       InitializeMutex(&mutex);
       // No thread owns the mutex at all, and that must count as not owning it.
       ReleaseMutex(&mutex);
     }},
    {"event never initialised", "never initialised",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       // The braces give the event defined contents, so the check does not depend on whatever was
       // on the stack.
       KernelEvent event{};
       SetEvent(&event);
     }},
    {"pool left allocated", "pool still allocated",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       void* block = AllocatePool(PoolType::NonPaged, 8, PoolTag("200M"));
       // The check runs while the block is still out. The block is freed straight after, so it
       // does not count as left over in later checks.
       host::CheckNoPoolInUse("after unload");
       FreePool(block);
     }},
    {"string buffer not from pool", "not a live pool block",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       UnicodeString text{};
       // The string refers to a literal rather than to a pool block, so freeing its buffer is the
       // misuse.
       InitUnicodeString(&text, u"static text");
       FreeUnicodeString(&text);
     }},
    {"unknown handle closed", "unknown handle",
     [](StackTest&, DeviceObject*, DeviceObject*) { (void)CloseHandle(reinterpret_cast<Handle>(0x7FF0)); }},
    {"MDL unlocked while not locked", "not locked",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       std::uint8_t buffer[8];
       Mdl* mdl = AllocateMdl(buffer, sizeof buffer);
       UnlockPages(mdl);
       FreeMdl(mdl);
     }},
    {"MDL freed with pages locked", "still locked",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       std::uint8_t buffer[8];
       Mdl* mdl = AllocateMdl(buffer, sizeof buffer);
       ProbeAndLockPages(mdl);
       FreeMdl(mdl);
     }},
    {"MDL unmapped at its own address", "not where the MDL was mapped",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       std::uint8_t buffer[8];
       Mdl* mdl = AllocateMdl(buffer, sizeof buffer);
       ProbeAndLockPages(mdl);
       void* mapped = MapLockedPages(mdl);
       // Passes the buffer's own address where the address returned by MapLockedPages is required.
       // The mapping must survive this call, since the next line removes it properly.
       UnmapLockedPages(buffer, mdl);
       UnmapLockedPages(mapped, mdl);
       UnlockPages(mdl);
       FreeMdl(mdl);
     }},
    {"MDL mapped twice", "already mapped",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       std::uint8_t buffer[8];
       Mdl* mdl = AllocateMdl(buffer, sizeof buffer);
       ProbeAndLockPages(mdl);
       // Asking for the system address already maps the MDL, so the explicit call after it is the
       // second mapping.
       MdlSystemAddress(mdl);
       MapLockedPages(mdl);
       UnlockPages(mdl);
       FreeMdl(mdl);
     }},
    {"non-paged MDL mapped", "non-paged",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       std::uint8_t buffer[8];
       Mdl* mdl = AllocateMdl(buffer, sizeof buffer);
       // Describes the buffer as non-paged memory without locking it, so there is no UnlockPages
       // before the free.
       host::BuildMdlForNonPagedPool(mdl);
       MapLockedPages(mdl);
       FreeMdl(mdl);
     }},
    {"named function device attached", "must be unnamed",
     [](StackTest&, DeviceObject*, DeviceObject* bottom) {
       DeviceObject* named = nullptr;
       (void)CreateDevice(host::DriverOf(bottom), 0, kFileDeviceUnknown, kFileAutogeneratedDeviceName, false,
                    DeviceAccess::Everyone, &named);
       // DetachDevice takes the lower device, which the attach returns. Detaching comes before
       // DeleteDevice, as deleting a device that is still attached is another fault.
       DetachDevice(AttachDeviceToDeviceStack(named, bottom));
       DeleteDevice(named);
     }},
    {"partial MDL outside its source", "outside the source",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       std::uint8_t buffer[64];
       Mdl* source = AllocateMdl(buffer + 16, 32);
       Mdl* partial = AllocateMdl(buffer + 16, 32);
       ProbeAndLockPages(source);
       // The source covers offsets 16 to 48 of the buffer, while the partial range is 0 to 8, so
       // it begins 16 bytes before the source does.
       BuildPartialMdl(source, partial, buffer, 8);
       UnlockPages(source);
       FreeMdl(partial);
       FreeMdl(source);
     }},
    {"partial MDL past the end of its source", "past the end",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       std::uint8_t buffer[64];
       Mdl* source = AllocateMdl(buffer, 32);
       Mdl* partial = AllocateMdl(buffer, 32);
       ProbeAndLockPages(source);
       // The source covers offsets 0 to 32. The partial range begins inside it at 24 but ends at
       // 24 + 16 = 40, 8 bytes too far, so a check of the start address alone would miss it.
       BuildPartialMdl(source, partial, buffer + 24, 16);
       UnlockPages(source);
       FreeMdl(partial);
       FreeMdl(source);
     }},
    {"busy wait above 50 microseconds", "busy wait of 51",
     [](StackTest&, DeviceObject*, DeviceObject*) { StallExecution(51); }},
    {"sleep at dispatch level", "above APC level",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       const Irql previous = host::RaiseIrql(Irql::Dispatch);
       DelayExecution(1);
       host::LowerIrql(previous);
     }},
    {"dispatch routine returns holding a mutex", "holding a mutex",
     [](StackTest& t, DeviceObject*, DeviceObject* bottom) {
       // Static so that the behaviour, a lambda without captures, can name it, and so that it
       // outlives the case while the behaviour is still stored.
       static KernelMutex mutex;
       InitializeMutex(&mutex);
       VerifierTest& v = static_cast<VerifierTest&>(t);
       v.SetBehaviour(bottom, [](DeviceObject*, Irp* irp) {
         WaitForMutex(&mutex);
         SetIrpStatus(irp, kStatusSuccess);
         CompleteRequest(irp);
         return kStatusSuccess;
       });
       Irp* irp = v.Request(bottom);
       // The dispatch routine has to run on this thread, because the ReleaseMutex below is valid
       // only for the thread that took the mutex.
       host::SendAndWait(bottom, irp, kWaitForever);
       FreeIrp(irp);
       ReleaseMutex(&mutex);
     }},
    {"IRP stack too small", "no stack location",
     [](StackTest&, DeviceObject* top, DeviceObject*) {
       // With no stack locations there is none to give even the first driver called.
       Irp* irp = AllocateIrp(0);
       (void)CallDriver(top, irp);
       FreeIrp(irp);
     }},
    {"driver-allocated IRP completed past its top", "past its top",
     [](StackTest& t, DeviceObject*, DeviceObject* bottom) {
       VerifierTest& v = static_cast<VerifierTest&>(t);
       v.SetBehaviour(bottom, [](DeviceObject*, Irp* irp) {
         SetIrpStatus(irp, kStatusSuccess);
         CompleteRequest(irp);
         return kStatusSuccess;
       });
       // One location is enough because the request goes straight to the bottom device. No
       // completion routine is set, so nothing stops completion before it runs off the top of this
       // driver-allocated IRP.
       Irp* irp = AllocateIrp(1);
       SetNextStackSubmitUrb(irp, nullptr);
       (void)CallDriver(bottom, irp);
       FreeIrp(irp);
     }},
    {"Plug and Play completion routine that blocks", "dispatch level",
     [](StackTest& t, DeviceObject* top, DeviceObject*) {
       VerifierTest& v = static_cast<VerifierTest&>(t);
       v.SetBehaviour(top, [](DeviceObject* self, Irp* irp) {
         CopyCurrentStackLocationToNext(irp);
         // The bottom device has no behaviour, so the fixture completes the request with
         // kStatusInvalidDeviceRequest. The routine runs only because it is also registered for
         // errors.
         SetCompletionRoutine(irp, &WaitInCompletion, nullptr, true, true, true);
         return CallDriver(host::LowerDeviceOf(self), irp);
       });
       // The case does not raise the level itself, so the expected fault depends on completion
       // routines of Plug and Play requests being held to dispatch-level rules.
       Irp* irp = v.Request(top, kIrpMjPnp);
       (void)CallDriver(top, irp);
       FreeIrp(irp);
     }},
    {"device deleted while still attached", "still attached",
     [](StackTest&, DeviceObject*, DeviceObject* bottom) {
       // Created directly rather than with AddDevice, which would record the device and have
       // TearDown delete it a second time.
       DeviceObject* device = nullptr;
       (void)CreateDevice(host::DriverOf(bottom), 0, kFileDeviceUnknown, 0, false, DeviceAccess::Everyone, &device);
       AttachDeviceToDeviceStack(device, bottom);
       DeleteDevice(device);
     }},
    {"zero-byte allocation", "zero-byte",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       FreePool(AllocatePool(PoolType::NonPaged, 0, PoolTag("200M")));
     }},
    {"paged pool freed at dispatch level", "paged pool freed above APC",
     [](StackTest&, DeviceObject*, DeviceObject*) {
       void* block = AllocatePool(PoolType::Paged, 8, PoolTag("200M"));
       // Raised after the allocation, so that only the free happens at the wrong level.
       const Irql previous = host::RaiseIrql(Irql::Dispatch);
       FreePool(block);
       host::LowerIrql(previous);
     }},
};

// Services called above the highest level each allows.
struct CeilingCase {
  // Must be spelled as the fault message prints it, because the test searches for this name
  // followed by ": called at IRQL".
  const char* service;
  // The level the call is made at, already too high for the service, and not the highest one it
  // allows.
  Irql level;
  // May cause further faults while cleaning up; the test counts only those that name the service.
  std::function<void(DeviceObject* bottom)> call;
};

const CeilingCase kCeilingCases[] = {
    {"CreateDevice", Irql::Apc,
     [](DeviceObject* bottom) {
       DeviceObject* device = nullptr;
       (void)CreateDevice(host::DriverOf(bottom), 0, kFileDeviceUnknown, 0, false, DeviceAccess::Everyone, &device);
       if (device != nullptr) DeleteDevice(device);  // a second fault, counted below
     }},
    {"AttachDeviceToDeviceStack", Irql::Apc,
     [](DeviceObject* bottom) { AttachDeviceToDeviceStack(bottom, bottom); }},
    {"DetachDevice", Irql::Apc, [](DeviceObject* bottom) { DetachDevice(bottom); }},
    {"OpenKey", Irql::Apc,
     [](DeviceObject*) {
       UnicodeString path{};
       InitUnicodeString(&path, u"\\Registry\\Machine\\Nowhere");
       Handle key = nullptr;
       (void)OpenKey(&key, &path, kKeyQueryValue);
     }},
    {"CloseHandle", Irql::Apc, [](DeviceObject*) { (void)CloseHandle(reinterpret_cast<Handle>(0x7FF0)); }},
    {"CreateSystemThread", Irql::Apc,
     [](DeviceObject*) {
       Handle thread = nullptr;
       // Without a thread there is no handle to reference and nothing to wait for, so the case
       // ends here.
       if (CreateSystemThread(&thread, [](void*) {}, nullptr) != kStatusSuccess) return;
       ThreadObject* object = nullptr;
       (void)ReferenceThreadByHandle(thread, &object);
       EXPECT_EQ(WaitForThread(object, 10 * kHundredNsPerSecond), kStatusSuccess);
       DereferenceObject(object);
       (void)CloseHandle(thread);  // a fault of its own at this level, not counted here
     }},
    {"BuildSubmitUrbRequest", Irql::Apc,
     [](DeviceObject*) { BuildSubmitUrbRequest(nullptr, nullptr, nullptr, nullptr); }},
    {"SetDeviceInterfaceState", Irql::Apc,
     [](DeviceObject*) {
       UnicodeString name{};
       (void)SetDeviceInterfaceState(&name, true);
     }},
    {"ProbeAndLockPages", Irql::Dispatch,
     [](DeviceObject*) {
       std::uint8_t buffer[8];
       Mdl* mdl = AllocateMdl(buffer, sizeof buffer);
       // Unlocks only if the lock was taken, since unlocking an MDL that is not locked is another
       // misuse.
       if (ProbeAndLockPages(mdl)) UnlockPages(mdl);
       FreeMdl(mdl);
     }},
};

// Counts matching messages instead of asking for a single fault overall, because cleanup at the
// raised level may add faults of other services.
TEST_F(VerifierTest, ServicesCalledAboveTheirLevelAreFaults) {
  // Created before the level is raised, as CreateDevice is itself one of the services under test.
  DeviceObject* bottom = AddDevice();
  for (const CeilingCase& c : kCeilingCases) {
    SCOPED_TRACE(c.service);
    ClearFaults();
    const Irql previous = host::RaiseIrql(c.level);
    c.call(bottom);
    host::LowerIrql(previous);
    // For the first row this is "CreateDevice: called at IRQL", which a DeleteDevice fault from
    // the same case does not contain.
    const std::string wanted = std::string(c.service) + ": called at IRQL";
    std::size_t matching = 0;
    for (const std::string& fault : Faults()) matching += fault.find(wanted) != std::string::npos ? 1 : 0;
    EXPECT_EQ(matching, 1u) << "no single fault for " << c.service;
  }
  ClearFaults();
}

TEST_F(VerifierTest, EachMisuseStopsWithANamedFault) {
  for (const MisuseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this, faults from the case before would be judged together with this one's.
    ClearFaults();
    Run(c);
    EXPECT_TRUE(OneFaultMentioning(c.mentions));
  }
  ClearFaults();
}

TEST_F(VerifierTest, SpinLockReleasedByAnotherThreadIsAFault) {
  SpinLock lock;
  InitializeSpinLock(&lock);
  const Irql previous = AcquireSpinLock(&lock);
  // A plain OS thread, joined before the faults are read, so its report is complete by then.
  std::thread other([&] { ReleaseSpinLock(&lock, Irql::Passive); });
  other.join();
  EXPECT_TRUE(OneFaultMentioning("other than the one that acquired"));
  // A release on the other thread cannot lower this thread's level, so the level raised by the
  // acquire is put back by hand.
  host::LowerIrql(previous);
}

// On the kernel a thread ends inside TerminateSystemThread: a lock still held
// there is never released.
TEST_F(VerifierTest, SystemThreadTerminatingOrEndingWithAMutexIsAFault) {
  // Static because the thread routine is a lambda without captures, as a plain function pointer
  // requires.
  static KernelMutex mutex;
  InitializeMutex(&mutex);
  Handle handle = nullptr;
  ASSERT_EQ(CreateSystemThread(
                &handle,
                [](void*) {
                  WaitForMutex(&mutex);
                  // Here the call returns, so two faults follow in a fixed order: one from the
                  // call itself and one when the routine ends with the mutex still held.
                  TerminateSystemThread(kStatusSuccess);  // and returns holding it
                },
                nullptr),
            kStatusSuccess);
  ThreadObject* thread = nullptr;
  ASSERT_EQ(ReferenceThreadByHandle(handle, &thread), kStatusSuccess);
  // The faults may be read only once the thread has ended, since the second is recorded at its
  // end.
  EXPECT_EQ(WaitForThread(thread, 10 * kHundredNsPerSecond), kStatusSuccess);
  DereferenceObject(thread);
  (void)CloseHandle(handle);
  const std::vector<std::string> faults = Faults();
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_NE(faults[0].find("TerminateSystemThread: called holding"), std::string::npos) << faults[0];
  EXPECT_NE(faults[1].find("ended holding 1 mutex"), std::string::npos) << faults[1];
  ClearFaults();
}

// On the kernel nothing of a thread runs after TerminateSystemThread.
TEST_F(VerifierTest, ServicesCalledAfterTerminationAreFaults) {
  Handle handle = nullptr;
  ASSERT_EQ(CreateSystemThread(
                &handle,
                [](void*) {
                  TerminateSystemThread(kStatusSuccess);
                  // The allocation is evaluated before the free that takes its result, which fixes
                  // the order of the two faults checked below.
                  FreePool(AllocatePool(PoolType::NonPaged, 8, PoolTag("200M")));
                },
                nullptr),
            kStatusSuccess);
  ThreadObject* thread = nullptr;
  ASSERT_EQ(ReferenceThreadByHandle(handle, &thread), kStatusSuccess);
  EXPECT_EQ(WaitForThread(thread, 10 * kHundredNsPerSecond), kStatusSuccess);
  DereferenceObject(thread);
  (void)CloseHandle(handle);
  const std::vector<std::string> faults = Faults();
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_NE(faults[0].find("AllocatePool: called by a system thread after it terminated"), std::string::npos);
  EXPECT_NE(faults[1].find("FreePool: called by a system thread after it terminated"), std::string::npos);
  ClearFaults();
}

TEST_F(VerifierTest, UnloadWithASystemThreadStillRunningIsAFault) {
  // Keeps the thread blocked until the test sets it, so the thread is certain not to have ended
  // when the driver is deleted.
  static KernelEvent release;
  InitializeEvent(&release, EventType::Notification, false);
  DriverObject* driver = host::CreateDriverObject("leaves a thread");
  Handle handle = nullptr;
  ASSERT_EQ(CreateSystemThread(&handle, [](void*) { WaitForEvent(&release, kWaitForever); }, nullptr),
            kStatusSuccess);
  host::DeleteDriverObject(driver);
  EXPECT_TRUE(OneFaultMentioning("system thread(s) still run"));
  ThreadObject* thread = nullptr;
  ASSERT_EQ(ReferenceThreadByHandle(handle, &thread), kStatusSuccess);
  // Set only after the fault has been checked. The wait that follows makes sure the thread does
  // not outlive the test.
  SetEvent(&release);
  EXPECT_EQ(WaitForThread(thread, 10 * kHundredNsPerSecond), kStatusSuccess);
  DereferenceObject(thread);
  (void)CloseHandle(handle);
  ClearFaults();
}

// A plain TEST, because the fixture's tests collect faults and carry on, while here the process
// has to abort. EXPECT_DEATH runs the call in a child process and matches the message against its
// error output.
TEST(VerifierDeathTest, DefaultHandlerAbortsWithTheMessage) {
  host::ResetHost();
  EXPECT_DEATH(host::VerifierFail("test fault"), "VERIFIER STOP: test fault");
}

}  // namespace
}  // namespace plat::test
