// The scaled platform clock: platform time advances `scale` times as fast as
// real time. A scale change accumulates the time passed so far, so platform
// time never jumps backwards.
#include <chrono>
#include <string>
#include <mutex>
#include <thread>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/sync.h"

namespace plat::host {
namespace {

using RealClock = std::chrono::steady_clock;

// The sanitizers slow every instrumented access several times over; platform
// time slows down with them, so a time-out keeps the same margin over the
// work it bounds as in a plain build.
#if defined(__SANITIZE_THREAD__)
constexpr double kSanitizerSlowdown = 8.0;
#elif defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerSlowdown = 2.0;
#else
constexpr double kSanitizerSlowdown = 1.0;
#endif

struct ClockState {
  std::mutex lock;
  double scale = 1.0;
  std::int64_t base100ns = 0;               // platform time at the last scale change
  RealClock::time_point realBase = RealClock::now();
};

ClockState& Clock() {
  static ClockState state;
  return state;
}

std::int64_t NowLocked(const ClockState& clock) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(RealClock::now() - clock.realBase);
  return clock.base100ns +
         static_cast<std::int64_t>(static_cast<double>(elapsed.count()) / 100.0 * clock.scale / kSanitizerSlowdown);
}

constexpr std::uint32_t kTimeIncrement100ns = 156'250;  // 15.625 ms per tick

}  // namespace

void SetClockScale(double scale) {
  if (!(scale > 0.0)) {
    VerifierFail("SetClockScale: the scale must be positive");
    return;
  }
  {
    ClockState& clock = Clock();
    std::lock_guard guard(clock.lock);
    clock.base100ns = NowLocked(clock);
    clock.realBase = RealClock::now();
    clock.scale = scale;
  }
  // Waiters recompute their real-time slices.
  { std::lock_guard guard(internal::DispatcherLock()); }
  internal::DispatcherCondition().notify_all();
}

double ClockScale() {
  ClockState& clock = Clock();
  std::lock_guard guard(clock.lock);
  return clock.scale;
}

std::int64_t Now100ns() {
  ClockState& clock = Clock();
  std::lock_guard guard(clock.lock);
  return NowLocked(clock);
}

namespace internal {

std::chrono::nanoseconds RealDuration(std::int64_t platform100ns) {
  if (platform100ns <= 0) return std::chrono::nanoseconds(0);
  const double real = static_cast<double>(platform100ns) * 100.0 / ClockScale() * kSanitizerSlowdown;
  constexpr double kLimit = 1e17;  // keeps the conversion in range
  return std::chrono::nanoseconds(static_cast<std::int64_t>(real < kLimit ? real : kLimit));
}

std::int64_t DeadlineFor(std::int64_t timeout100ns) {
  if (timeout100ns == kWaitForever) return kWaitForever;
  if (timeout100ns <= 0) return Now100ns();
  const std::int64_t now = Now100ns();
  if (timeout100ns >= kWaitForever - now) return kWaitForever;
  return now + timeout100ns;
}

void ResetClock() { SetClockScale(1.0); }

}  // namespace internal
}  // namespace plat::host

namespace plat {

namespace {

// Both waits follow the platform clock; the host sleeps for most of a long
// span either way, as only the order of events matters here.
void WaitOnClock(std::uint32_t microseconds) {
  const std::int64_t deadline = host::Now100ns() + static_cast<std::int64_t>(microseconds) * 10;
  constexpr auto kSpinBelow = std::chrono::microseconds(200);
  for (;;) {
    const std::int64_t now = host::Now100ns();
    if (now >= deadline) return;
    const auto real = host::internal::RealDuration(deadline - now);
    // Long stalls sleep for most of their span; the rest is spun.
    if (real > kSpinBelow) {
      std::this_thread::sleep_for(real - kSpinBelow / 2);
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace

void StallExecution(std::uint32_t microseconds) {
  if (microseconds > kMaxStallMicroseconds) {
    host::VerifierFail("StallExecution: a busy wait of " + std::to_string(microseconds) +
                       " microseconds (at most " + std::to_string(kMaxStallMicroseconds) + " allowed; sleep instead)");
  }
  WaitOnClock(microseconds);
}

void DelayExecution(std::uint32_t microseconds) {
  if (CurrentIrql() > Irql::Apc) host::VerifierFail("DelayExecution: called above APC level");
  WaitOnClock(microseconds);
}

std::uint64_t QueryTickCount() {
  const std::int64_t now = host::Now100ns();
  return now > 0 ? static_cast<std::uint64_t>(now) / host::kTimeIncrement100ns : 0;
}

std::uint32_t QueryTimeIncrement() { return host::kTimeIncrement100ns; }

}  // namespace plat
