// Interrupt levels, spin locks, events, the recursive kernel mutex and waits.
//
// The objects are fixed-size opaque records so they can live inside the
// device extension; each backend keeps its own state in them and checks at
// compile time that it fits.
#pragma once
#include <cstdint>

#include "platform/status.h"

namespace plat {

enum class Irql : std::uint8_t { Passive = 0, Apc = 1, Dispatch = 2 };

struct SpinLock {
  alignas(8) std::uint64_t opaque[2];
};
struct KernelEvent {
  alignas(8) std::uint64_t opaque[4];
};
struct KernelMutex {
  alignas(8) std::uint64_t opaque[8];
};

enum class EventType : std::uint8_t {
  Notification,     // stays signalled until cleared
  Synchronization,  // a satisfied wait resets it
};

// Relative time-outs count 100 ns units; kWaitForever waits without a limit.
constexpr std::int64_t kWaitForever = INT64_MAX;
constexpr std::int64_t kHundredNsPerMillisecond = 10'000;
constexpr std::int64_t kHundredNsPerSecond = 10'000'000;

Irql CurrentIrql();

void InitializeSpinLock(SpinLock* lock);
// Raises to dispatch level and returns the level to restore.
Irql AcquireSpinLock(SpinLock* lock);
void ReleaseSpinLock(SpinLock* lock, Irql previous);

void InitializeEvent(KernelEvent* event, EventType type, bool signalled);
// Returns whether the event was signalled before the call.
bool SetEvent(KernelEvent* event);
void ClearEvent(KernelEvent* event);
bool ResetEvent(KernelEvent* event);
bool ReadEventState(const KernelEvent* event);

// A recursive mutex: the owner may wait again, and releases as often.
void InitializeMutex(KernelMutex* mutex);
void ReleaseMutex(KernelMutex* mutex);

// Waits return kStatusSuccess, or kStatusTimeout (258) when the relative
// time-out ran out. Waiting with a time-out other than zero is only allowed
// below dispatch level. Unlike the other status routines they may be called
// for their effect alone: a wait without a time-out always succeeds.
NtStatus WaitForEvent(KernelEvent* event, std::int64_t timeout100ns = kWaitForever);
NtStatus WaitForMutex(KernelMutex* mutex, std::int64_t timeout100ns = kWaitForever);

// Busy wait; follows the platform's clock. The kernel allows a driver to
// spin for tens of microseconds at most.
constexpr std::uint32_t kMaxStallMicroseconds = 50;
void StallExecution(std::uint32_t microseconds);
// Sleeps the calling thread; at or below APC level only. Follows the clock.
void DelayExecution(std::uint32_t microseconds);
// The one delay of the driver: sleeps for waits longer than a stall may be
// when the level allows, stalls otherwise.
void Delay(std::uint32_t microseconds);
// System ticks since start, and the length of one tick in 100 ns units.
std::uint64_t QueryTickCount();
std::uint32_t QueryTimeIncrement();

class SpinLockGuard {
 public:
  explicit SpinLockGuard(SpinLock* lock) : lock_(lock), previous_(AcquireSpinLock(lock)) {}
  ~SpinLockGuard() { ReleaseSpinLock(lock_, previous_); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

 private:
  SpinLock* lock_;
  Irql previous_;
};

}  // namespace plat
