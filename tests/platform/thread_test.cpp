// System threads: creation at passive level, waiting for their end on the
// scaled clock, termination, reference counting and the end-of-thread checks.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/host/host.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "tests/platform/host_fixture.h"

namespace plat::test {
namespace {

constexpr std::int64_t kTenSeconds = 10 * kHundredNsPerSecond;

class ThreadTest : public HostTest {};

struct Gate {
  KernelEvent go;
  Irql seenIrql = Irql::Dispatch;
};

void WaitForGate(void* context) {
  auto* gate = static_cast<Gate*>(context);
  gate->seenIrql = CurrentIrql();
  WaitForEvent(&gate->go, 1000 * kTenSeconds);
}

void TerminateEarly(void*) { TerminateSystemThread(kStatusSuccess); }

TEST_F(ThreadTest, ThreadRunsAtPassiveAndCanBeWaitedForOnTheScaledClock) {
  host::SetClockScale(1000);
  const std::size_t liveBefore = host::LiveSystemThreads();
  Gate gate;
  InitializeEvent(&gate.go, EventType::Notification, false);
  Handle handle = nullptr;
  ASSERT_EQ(CreateSystemThread(&handle, &WaitForGate, &gate), kStatusSuccess);
  ThreadObject* thread = nullptr;
  ASSERT_EQ(ReferenceThreadByHandle(handle, &thread), kStatusSuccess);
  EXPECT_EQ(CloseHandle(handle), kStatusSuccess);  // the reference keeps the object

  EXPECT_EQ(WaitForThread(thread, kTenSeconds), kStatusTimeout);
  EXPECT_EQ(host::LiveSystemThreads(), liveBefore + 1);
  SetEvent(&gate.go);
  EXPECT_EQ(WaitForThread(thread, kTenSeconds), kStatusSuccess);
  EXPECT_EQ(WaitForThread(thread, 0), kStatusSuccess);  // stays signalled
  EXPECT_EQ(gate.seenIrql, Irql::Passive);
  EXPECT_EQ(host::LiveSystemThreads(), liveBefore);
  DereferenceObject(thread);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(ThreadTest, TerminatedThreadEndsAndItsHandleGoesStale) {
  Gate gate;
  Handle handle = nullptr;
  ASSERT_EQ(CreateSystemThread(&handle, &TerminateEarly, &gate), kStatusSuccess);
  ThreadObject* thread = nullptr;
  ASSERT_EQ(ReferenceThreadByHandle(handle, &thread), kStatusSuccess);
  EXPECT_EQ(WaitForThread(thread, kTenSeconds), kStatusSuccess);
  EXPECT_EQ(CloseHandle(handle), kStatusSuccess);
  ThreadObject* again = nullptr;
  EXPECT_EQ(ReferenceThreadByHandle(handle, &again), kStatusInvalidHandle);
  DereferenceObject(thread);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(ThreadTest, TerminateOutsideASystemThreadIsAFault) {
  TerminateSystemThread(kStatusSuccess);
  EXPECT_TRUE(OneFaultMentioning("outside a system thread"));
}

void EndHoldingSpinLock(void* context) {
  // Deliberately leaves the lock held and the level raised.
  AcquireSpinLock(static_cast<SpinLock*>(context));
}

TEST_F(ThreadTest, ThreadEndingWithASpinLockHeldIsAFault) {
  SpinLock lock;
  InitializeSpinLock(&lock);
  Handle handle = nullptr;
  ASSERT_EQ(CreateSystemThread(&handle, &EndHoldingSpinLock, &lock), kStatusSuccess);
  ThreadObject* thread = nullptr;
  ASSERT_EQ(ReferenceThreadByHandle(handle, &thread), kStatusSuccess);
  ASSERT_EQ(WaitForThread(thread, kTenSeconds), kStatusSuccess);
  const auto faults = Faults();
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_NE(faults[0].find("spin lock"), std::string::npos) << faults[0];
  EXPECT_NE(faults[1].find("raised IRQL"), std::string::npos) << faults[1];
  (void)CloseHandle(handle);
  DereferenceObject(thread);
}

// Waits (in real time, bounded) until every OS thread that runs system
// threads is parked; returns how many there are.
std::size_t AllCarriersParked() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const host::ThreadCarrierCounts counts = host::ThreadCarriersNow();
    if (counts.parked == counts.total || std::chrono::steady_clock::now() > deadline) return counts.parked;
    std::this_thread::yield();
  }
}

void EndAndForget(Handle handle) {
  ThreadObject* thread = nullptr;
  ASSERT_EQ(ReferenceThreadByHandle(handle, &thread), kStatusSuccess);
  ASSERT_EQ(WaitForThread(thread, kTenSeconds), kStatusSuccess);
  (void)CloseHandle(handle);
  DereferenceObject(thread);
}

// The OS thread of an ended system thread runs the next one, which starts
// at passive level holding nothing even when the one before broke the rules.
TEST_F(ThreadTest, TheNextThreadReusesAnEndedOneAndStartsClean) {
  SpinLock lock;
  InitializeSpinLock(&lock);
  Handle handle = nullptr;
  ASSERT_EQ(CreateSystemThread(&handle, &EndHoldingSpinLock, &lock), kStatusSuccess);
  EndAndForget(handle);
  ASSERT_EQ(Faults().size(), 2u);  // the held lock and the raised level
  ClearFaults();
  const std::size_t carriers = AllCarriersParked();
  ASSERT_EQ(carriers, host::ThreadCarriersNow().total);

  // One after another, each takes the OS thread the one before left parked.
  for (int i = 0; i < 20; ++i) {
    Gate gate;
    InitializeEvent(&gate.go, EventType::Notification, true);
    ASSERT_EQ(CreateSystemThread(&handle, &WaitForGate, &gate), kStatusSuccess);
    EndAndForget(handle);
    EXPECT_EQ(gate.seenIrql, Irql::Passive) << "thread " << i;
    EXPECT_EQ(AllCarriersParked(), carriers) << "thread " << i << " made an OS thread of its own";
  }
  EXPECT_TRUE(Faults().empty());
}

void CountUp(void* context) {
  auto* counter = static_cast<volatile std::int32_t*>(context);
  InterlockedIncrement(counter);
}

TEST_F(ThreadTest, ManyShortThreadsEndAndReleaseTheirObjects) {
  volatile std::int32_t counter = 0;
  std::vector<Handle> handles(16);
  for (Handle& handle : handles) ASSERT_EQ(CreateSystemThread(&handle, &CountUp, const_cast<std::int32_t*>(&counter)), kStatusSuccess);
  for (Handle handle : handles) {
    ThreadObject* thread = nullptr;
    ASSERT_EQ(ReferenceThreadByHandle(handle, &thread), kStatusSuccess);
    EXPECT_EQ(WaitForThread(thread, kTenSeconds), kStatusSuccess);
    DereferenceObject(thread);
    (void)CloseHandle(handle);
  }
  EXPECT_EQ(InterlockedRead(&counter), 16);
  EXPECT_TRUE(Faults().empty());
}

}  // namespace
}  // namespace plat::test
