// Interrupt levels per thread and spin locks. A spin lock is a real lock
// (an atomic owner word, spun on with yields) that raises the holder to
// dispatch level; the verifier catches recursion and foreign release.
#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/sync.h"

namespace plat {
namespace {

thread_local Irql tIrql = Irql::Passive;
thread_local int tHeldSpinLocks = 0;
// Re-acquisitions by the holder that the verifier let pass; their releases
// only restore the level, so the real hold stays intact. Plain storage: a
// thread-local with a destructor would register an exit handler in every
// thread that releases a lock.
constexpr int kMaxRecursiveAcquires = 8;
thread_local const SpinLock* tRecursiveAcquires[kMaxRecursiveAcquires] = {};
thread_local int tRecursiveCount = 0;

// The calling thread's armed interleaving point (BeforeNextAcquire).
thread_local const SpinLock* tHookLock = nullptr;
thread_local std::function<void()> tHookAction;

void RunArmedHook(const SpinLock* lock) {
  if (tHookLock != lock || !tHookAction) return;
  std::function<void()> action = std::move(tHookAction);
  tHookAction = nullptr;
  tHookLock = nullptr;
  action();
}

constexpr std::uint64_t kSpinLockMagic = 0x4B434F4C4E495053ull;  // "SPINLOCK"

// opaque[0]: owner's thread token (0 = free); opaque[1]: magic once initialised.
std::atomic_ref<std::uint64_t> Owner(SpinLock* lock) { return std::atomic_ref<std::uint64_t>(lock->opaque[0]); }
std::atomic_ref<std::uint64_t> Magic(SpinLock* lock) { return std::atomic_ref<std::uint64_t>(lock->opaque[1]); }

void CheckInitialised(SpinLock* lock, const char* operation) {
  if (Magic(lock).load(std::memory_order_relaxed) != kSpinLockMagic) {
    host::VerifierFail(std::string(operation) + ": spin lock " + host::internal::PointerText(lock) +
                       " was never initialised");
  }
}

}  // namespace

Irql CurrentIrql() { return tIrql; }

void InitializeSpinLock(SpinLock* lock) {
  Owner(lock).store(0, std::memory_order_relaxed);
  Magic(lock).store(kSpinLockMagic, std::memory_order_release);
}

Irql AcquireSpinLock(SpinLock* lock) {
  RunArmedHook(lock);
  host::internal::CheckCaller("AcquireSpinLock", Irql::Dispatch);
  CheckInitialised(lock, "AcquireSpinLock");
  const std::uint64_t me = host::internal::ThreadToken();
  const Irql previous = tIrql;
  if (Owner(lock).load(std::memory_order_relaxed) == me) {
    host::VerifierFail("AcquireSpinLock: spin lock " + host::internal::PointerText(lock) +
                       " re-acquired by the thread that holds it (deadlock)");
    tIrql = Irql::Dispatch;  // go on as if acquired; the matching release restores
    if (tRecursiveCount < kMaxRecursiveAcquires) tRecursiveAcquires[tRecursiveCount++] = lock;
    return previous;
  }
  tIrql = Irql::Dispatch;
  for (;;) {
    std::uint64_t expected = 0;
    if (Owner(lock).compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed)) break;
    std::this_thread::yield();
  }
  ++tHeldSpinLocks;
  return previous;
}

void ReleaseSpinLock(SpinLock* lock, Irql previous) {
  CheckInitialised(lock, "ReleaseSpinLock");
  for (int i = 0; i < tRecursiveCount; ++i) {
    if (tRecursiveAcquires[i] != lock) continue;
    tRecursiveAcquires[i] = tRecursiveAcquires[--tRecursiveCount];
    tIrql = previous;
    return;
  }
  const std::uint64_t me = host::internal::ThreadToken();
  const std::uint64_t owner = Owner(lock).load(std::memory_order_relaxed);
  if (owner == 0) {
    host::VerifierFail("ReleaseSpinLock: spin lock " + host::internal::PointerText(lock) + " released while not held");
  } else if (owner != me) {
    host::VerifierFail("ReleaseSpinLock: spin lock " + host::internal::PointerText(lock) +
                       " released by a thread other than the one that acquired it");
  } else {
    --tHeldSpinLocks;
  }
  if (owner != 0) Owner(lock).store(0, std::memory_order_release);
  if (previous > Irql::Dispatch) {
    host::VerifierFail("ReleaseSpinLock: the level to restore is above dispatch level");
    previous = Irql::Dispatch;
  }
  tIrql = previous;
}

}  // namespace plat

namespace plat::host {

Irql RaiseIrql(Irql level) {
  const Irql previous = tIrql;
  if (level < previous) {
    VerifierFail("RaiseIrql: the new level is below the current one");
    return previous;
  }
  tIrql = level;
  return previous;
}

void LowerIrql(Irql previous) {
  if (previous > tIrql) {
    VerifierFail("LowerIrql: the new level is above the current one");
    return;
  }
  tIrql = previous;
}

void BeforeNextAcquire(SpinLock* lock, std::function<void()> action) {
  tHookLock = action ? lock : nullptr;
  tHookAction = std::move(action);
}

namespace internal {

std::uint64_t ThreadToken() {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t token = next.fetch_add(1, std::memory_order_relaxed);
  return token;
}

int HeldSpinLocks() { return tHeldSpinLocks; }

void ForgetLevelAndSpinLocks() {
  tIrql = Irql::Passive;
  tHeldSpinLocks = 0;
  tRecursiveCount = 0;
}

}  // namespace internal
}  // namespace plat::host
