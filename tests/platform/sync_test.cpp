// Events, the recursive mutex, spin locks and the scaled clock, across threads.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host/host.h"
#include "platform/sync.h"
#include "tests/platform/host_fixture.h"

namespace plat::test {
namespace {

// These tests drive the platform's wait and lock primitives from several real threads and compare
// the returned statuses, event states and recorded faults with what the kernel contract requires.
// Most waits carry a finite time-out in 100 ns units. Raising the clock scale lets long platform
// waits pass in milliseconds, so a lost wake-up shows up as a time-out instead of a hang. Worker
// threads write their results into locals captured by reference, and the test reads them only
// after join. Each object has to be initialised before its first use.
constexpr std::int64_t kTenSeconds = 10 * kHundredNsPerSecond;
constexpr auto kRealBound = std::chrono::seconds(5);  // far below the 10 s a real-time wait would take

class SyncTest : public HostTest {};

TEST_F(SyncTest, TimeOutRunsOnTheScaledClock) {
  // At scale 1000 the 10 s wait below takes about 10 ms of real time, which is why it has to end
  // well inside the 5 s real bound.
  host::SetClockScale(1000);
  KernelEvent event;
  InitializeEvent(&event, EventType::Notification, false);
  KernelMutex mutex;
  InitializeMutex(&mutex);

  const std::int64_t platformStart = host::Now100ns();
  const auto realStart = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForEvent(&event, kTenSeconds), kStatusTimeout);
  EXPECT_EQ(kStatusTimeout, 258);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, kRealBound);
  // The other half of the check: platform time must really have advanced by the full 10 s, so a
  // wait that gives up early fails here even though it passes the real-time bound.
  EXPECT_GE(host::Now100ns() - platformStart, kTenSeconds);

  // A zero time-out only polls.
  EXPECT_EQ(WaitForEvent(&event, 0), kStatusTimeout);
  SetEvent(&event);
  EXPECT_EQ(WaitForEvent(&event, 0), kStatusSuccess);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(SyncTest, NotificationEventReleasesEveryWaiterAndStaysSignalled) {
  KernelEvent event;
  InitializeEvent(&event, EventType::Notification, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      // The signal may come before or after a given thread starts to wait. A notification event
      // stays set, so both orders end in success.
      if (WaitForEvent(&event, kTenSeconds) == kStatusSuccess) ++released;
    });
  }
  EXPECT_FALSE(SetEvent(&event));  // returns the previous state
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_TRUE(ReadEventState(&event));
  EXPECT_TRUE(SetEvent(&event));
  EXPECT_TRUE(ResetEvent(&event));
  EXPECT_FALSE(ReadEventState(&event));
}

// Two waiters compete for one signal. Taking the signal resets the event, so the other waiter must
// run through its 100 platform seconds, about 100 ms of real time at this scale.
TEST_F(SyncTest, SynchronizationEventReleasesOneWaiterPerSignal) {
  host::SetClockScale(1000);
  KernelEvent event;
  InitializeEvent(&event, EventType::Synchronization, false);
  std::atomic<int> released{0};
  std::atomic<int> timedOut{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      // Long enough for the signal below; the loser times out on the scaled clock.
      if (WaitForEvent(&event, 100 * kHundredNsPerSecond) == kStatusSuccess) {
        ++released;
      } else {
        ++timedOut;
      }
    });
  }
  SetEvent(&event);
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 1);
  EXPECT_EQ(timedOut.load(), 1);
  EXPECT_FALSE(ReadEventState(&event));  // the satisfied wait reset it

  SetEvent(&event);
  EXPECT_TRUE(ReadEventState(&event));  // no waiter: stays set for the next one
  EXPECT_EQ(WaitForEvent(&event, 0), kStatusSuccess);
  EXPECT_EQ(WaitForEvent(&event, 0), kStatusTimeout);
}

TEST_F(SyncTest, MutexIsRecursiveAndExcludesOtherThreadsUntilFullyReleased) {
  host::SetClockScale(1000);
  KernelMutex mutex;
  InitializeMutex(&mutex);
  ASSERT_EQ(WaitForMutex(&mutex, kTenSeconds), kStatusSuccess);
  ASSERT_EQ(WaitForMutex(&mutex, kTenSeconds), kStatusSuccess);  // the owner may wait again

  // Starts as success so that the time-out expected below can only have been written by the other
  // thread. Reading it without a lock is fine because join comes first.
  NtStatus otherResult = kStatusSuccess;
  std::thread other([&] { otherResult = WaitForMutex(&mutex, 2 * kHundredNsPerSecond); });
  other.join();
  EXPECT_EQ(otherResult, kStatusTimeout);

  // The mutex was taken twice, so this release brings the count from 2 to 1 and the next thread
  // must still time out.
  ReleaseMutex(&mutex);  // one release short: still owned
  std::thread stillOwned([&] { otherResult = WaitForMutex(&mutex, 2 * kHundredNsPerSecond); });
  stillOwned.join();
  EXPECT_EQ(otherResult, kStatusTimeout);

  ReleaseMutex(&mutex);
  std::thread acquires([&] {
    otherResult = WaitForMutex(&mutex, kTenSeconds);
    // The release has to happen on the thread that acquired. A release from the test thread would
    // be a fault, and the fault list must be empty at the end.
    if (otherResult == kStatusSuccess) ReleaseMutex(&mutex);
  });
  acquires.join();
  EXPECT_EQ(otherResult, kStatusSuccess);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(SyncTest, MutexWaiterIsReleasedWhenTheOwnerReleases) {
  KernelMutex mutex;
  InitializeMutex(&mutex);
  KernelEvent waiting;
  InitializeEvent(&waiting, EventType::Notification, false);
  ASSERT_EQ(WaitForMutex(&mutex), kStatusSuccess);
  NtStatus result = kStatusUnsuccessful;
  std::thread waiter([&] {
    SetEvent(&waiting);
    result = WaitForMutex(&mutex, kTenSeconds);
    if (result == kStatusSuccess) ReleaseMutex(&mutex);
  });
  // This shows only that the waiter has started, not that it already blocks on the mutex. Either
  // way its wait must succeed, since the release follows and its time-out is 10 s.
  ASSERT_EQ(WaitForEvent(&waiting, kTenSeconds), kStatusSuccess);
  ReleaseMutex(&mutex);
  waiter.join();
  EXPECT_EQ(result, kStatusSuccess);
}

TEST_F(SyncTest, SpinLockRaisesToDispatchAndRestores) {
  SpinLock outer;
  SpinLock inner;
  InitializeSpinLock(&outer);
  InitializeSpinLock(&inner);
  EXPECT_EQ(CurrentIrql(), Irql::Passive);
  // Acquiring returns the level that was current before, and the matching release needs that
  // value. Nested locks are released in reverse order: the inner one restores Dispatch, the outer
  // one Passive.
  const Irql first = AcquireSpinLock(&outer);
  EXPECT_EQ(first, Irql::Passive);
  EXPECT_EQ(CurrentIrql(), Irql::Dispatch);
  const Irql second = AcquireSpinLock(&inner);
  EXPECT_EQ(second, Irql::Dispatch);
  ReleaseSpinLock(&inner, second);
  EXPECT_EQ(CurrentIrql(), Irql::Dispatch);
  ReleaseSpinLock(&outer, first);
  EXPECT_EQ(CurrentIrql(), Irql::Passive);
  {
    SpinLockGuard guard(&outer);
    EXPECT_EQ(CurrentIrql(), Irql::Dispatch);
  }
  EXPECT_EQ(CurrentIrql(), Irql::Passive);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(SyncTest, SpinLockExcludesOtherThreads) {
  SpinLock lock;
  InitializeSpinLock(&lock);
  constexpr int kRounds = 20000;
  long counter = 0;  // plain: only the lock protects it
  auto work = [&] {
    for (int i = 0; i < kRounds; ++i) {
      SpinLockGuard guard(&lock);
      // The read and the write are separate steps, so if both threads were ever inside the lock
      // together an increment could be lost and the total would fall below 40000.
      counter = counter + 1;
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 2L * kRounds);
}

TEST_F(SyncTest, ClockScaleChangeNeverGoesBackwardsAndTicksFollow) {
  host::SetClockScale(1000);
  DelayExecution(200'000);  // 0.2 s of platform time
  const std::int64_t before = host::Now100ns();
  // Lowering the scale must keep the platform time already passed. Multiplying all real time so
  // far by the new scale would turn 2,000,000 units into about 2,000 and move the clock backwards.
  host::SetClockScale(1);
  const std::int64_t after = host::Now100ns();
  EXPECT_GE(after, before);
  EXPECT_GE(before, 2'000'000);
  EXPECT_EQ(QueryTimeIncrement(), 156'250u);
  // The tick count is read between two clock readings, so it must lie between their quotients
  // whatever time passes in between. A reading of 2,000,000 divided by 156,250 gives tick 12.
  const auto t0 = static_cast<std::uint64_t>(host::Now100ns());
  const std::uint64_t ticks = QueryTickCount();
  const auto t1 = static_cast<std::uint64_t>(host::Now100ns());
  EXPECT_GE(ticks, t0 / QueryTimeIncrement());
  EXPECT_LE(ticks, t1 / QueryTimeIncrement());
  host::SetClockScale(10000);
  DelayExecution(1'000'000);  // one platform second passes 64 ticks
  // One second is 10,000,000 units, and 10,000,000 / 156,250 is exactly 64, so the rounded-down
  // count rises by at least 64 from any starting point.
  EXPECT_GE(QueryTickCount(), ticks + 64);
}

}  // namespace
}  // namespace plat::test
