// Interrupt levels, spin locks, events, the kernel mutex, waits and the clock,
// all with the kernel's own objects kept inside the platform's records.
#include "platform/sync.h"

#include "platform/windows/kernel.h"

namespace plat {

using windows::ToKernel;

Irql CurrentIrql() { return static_cast<Irql>(KeGetCurrentIrql()); }

// A spin lock is a zeroed pointer-sized word; the kernel's initialiser is
// exactly that store.
void InitializeSpinLock(SpinLock* lock) { KeInitializeSpinLock(ToKernel(lock)); }

Irql AcquireSpinLock(SpinLock* lock) { return static_cast<Irql>(KeAcquireSpinLockRaiseToDpc(ToKernel(lock))); }

void ReleaseSpinLock(SpinLock* lock, Irql previous) {
  KeReleaseSpinLock(ToKernel(lock), static_cast<KIRQL>(previous));
}

void InitializeEvent(KernelEvent* event, EventType type, bool signalled) {
  KeInitializeEvent(ToKernel(event), type == EventType::Notification ? NotificationEvent : SynchronizationEvent,
                    signalled ? TRUE : FALSE);
}

bool SetEvent(KernelEvent* event) { return KeSetEvent(ToKernel(event), IO_NO_INCREMENT, FALSE) != 0; }

void ClearEvent(KernelEvent* event) { KeClearEvent(ToKernel(event)); }

bool ResetEvent(KernelEvent* event) { return KeResetEvent(ToKernel(event)) != 0; }

// The state is the event's signal count in its dispatcher header; reading it
// here is what the kernel's own reader does, without an extra import.
bool ReadEventState(const KernelEvent* event) {
  return *static_cast<const volatile LONG*>(&ToKernel(event)->Header.SignalState) != 0;
}

void InitializeMutex(KernelMutex* mutex) { KeInitializeMutex(ToKernel(mutex), 0); }

void ReleaseMutex(KernelMutex* mutex) { KeReleaseMutex(ToKernel(mutex), FALSE); }

NtStatus WaitForEvent(KernelEvent* event, std::int64_t timeout100ns) {
  LARGE_INTEGER timeout;
  return windows::WaitResult(KeWaitForSingleObject(ToKernel(event), Executive, KernelMode, FALSE,
                                                   windows::RelativeTimeout(timeout100ns, &timeout)));
}

NtStatus WaitForMutex(KernelMutex* mutex, std::int64_t timeout100ns) {
  LARGE_INTEGER timeout;
  return windows::WaitResult(KeWaitForSingleObject(ToKernel(mutex), Executive, KernelMode, FALSE,
                                                   windows::RelativeTimeout(timeout100ns, &timeout)));
}

void StallExecution(std::uint32_t microseconds) { KeStallExecutionProcessor(microseconds); }

// A negative interval is relative, in 100 ns units.
void DelayExecution(std::uint32_t microseconds) {
  constexpr LONGLONG kUnitsPerMicrosecond = 10;
  LARGE_INTEGER interval;
  interval.QuadPart = -static_cast<LONGLONG>(microseconds) * kUnitsPerMicrosecond;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// On x64 the tick count is read from the shared user data page by the
// header's macro; it imports nothing.
std::uint64_t QueryTickCount() {
  LARGE_INTEGER ticks{};  // the macro stores through a 64-bit pointer the analyser does not follow
  KeQueryTickCount(&ticks);
  return static_cast<std::uint64_t>(ticks.QuadPart);
}

std::uint32_t QueryTimeIncrement() { return KeQueryTimeIncrement(); }

}  // namespace plat
