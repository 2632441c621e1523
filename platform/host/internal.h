// Shared plumbing of the host backend: the scaled clock's wait helpers, the
// dispatcher lock, thread identity, the handle table and the hooks that
// ResetHost and the pool accounting use. Not part of the platform interface.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/host/host.h"
#include "platform/thread.h"

namespace plat::host::internal {

// ---- Clock
// The real-time span that `platform100ns` of platform time takes now.
std::chrono::nanoseconds RealDuration(std::int64_t platform100ns);
// Platform deadline for a relative time-out; kWaitForever stays unlimited.
std::int64_t DeadlineFor(std::int64_t timeout100ns);

// Waits on `cv` until `ready()` holds or the platform deadline passes;
// returns whether ready() held. Waits in short slices so that a change of the
// clock scale takes effect during the wait.
template <typename Predicate>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t deadline100ns,
               Predicate ready) {
  constexpr auto kSlice = std::chrono::milliseconds(5);
  while (!ready()) {
    if (deadline100ns == kWaitForever) {
      cv.wait(lock);
      continue;
    }
    const std::int64_t now = Now100ns();
    if (now >= deadline100ns) return false;
    auto real = RealDuration(deadline100ns - now);
    if (real > kSlice) real = kSlice;
    if (real < std::chrono::nanoseconds(1000)) real = std::chrono::nanoseconds(1000);
    cv.wait_for(lock, real);
  }
  return true;
}

// ---- Dispatcher objects (events, mutexes, thread objects) share one lock and
// one condition variable; every state change notifies all waiters.
std::mutex& DispatcherLock();
std::condition_variable& DispatcherCondition();

// ---- Thread identity: a process-unique, non-zero number per thread.
std::uint64_t ThreadToken();
// Spin locks the calling thread holds now.
int HeldSpinLocks();
// Kernel mutexes the calling thread holds (recursive holds counted).
int HeldMutexes();
// Put the calling thread's level and held-lock counts back to those of a new
// thread, after the verifier reported what its last routine left behind: a
// carrier thread runs each system thread's routine from a clean start.
void ForgetLevelAndSpinLocks();
void ForgetHeldMutexes();

// ---- Service entry checks. Stops through the verifier when the calling
// thread runs above `ceiling`, the highest level `service` may be called at,
// or when it is a system thread that already terminated.
void CheckCaller(const char* service, Irql ceiling);
// Whether the calling thread is a system thread past TerminateSystemThread.
bool CurrentThreadTerminated();

// ---- Verifier message helpers.
std::string Hex(std::uint64_t value);
std::string PointerText(const void* pointer);

// ---- Pool pseudo-tags for fault injection on system objects.
constexpr std::uint32_t kIrpTag = PoolTag("Irp ");
constexpr std::uint32_t kMdlTag = PoolTag("Mdl ");
constexpr std::uint32_t kDeviceTag = PoolTag("Dev ");
constexpr std::uint32_t kInterfaceNameTag = PoolTag("IfNm");
// True when an injected fault says this allocation of a system object with
// the pseudo-tag must fail (consumes one count of FailAllocationsWithTag).
bool ShouldFailObjectAllocation(std::uint32_t pseudoTag);
// Whether a pointer is the start of a live pool block.
bool IsLivePoolBlock(const void* block);

// Live IRPs and MDLs, reported with the pool under their pseudo-tags.
std::size_t LiveIrpCount();
std::size_t LiveMdlCount();

// ---- Handle table: thread and key handles.
enum class HandleKind : std::uint8_t { Thread, Key };
Handle AddHandle(HandleKind kind, void* object);
// The object behind a handle of the given kind, or null.
void* LookupHandle(Handle handle, HandleKind kind);
// Removes a handle; returns false when it is unknown. *kind and *object
// receive what it referred to.
bool RemoveHandle(Handle handle, HandleKind* kind, void** object);
// Releases what a closed handle referred to.
void ReleaseThreadHandle(void* threadObject);
void ReleaseKeyHandle(void* key);

// ---- Reset hooks, called by ResetHost.
void ResetClock();
void ResetDebug();
void ResetVerifier();
void ResetPoolFaults();
void ResetRegistry();
void ResetInterfaces();
void ResetPower();
void ResetMdlFaults();
void ResetExtendedState();

// Frees a device object that is out of every stack and list.
void FreeDeviceObject(DeviceObject* device);

}  // namespace plat::host::internal
