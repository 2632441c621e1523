// Events and the recursive kernel mutex. Their state lives in the caller's
// opaque record and is guarded by the one dispatcher lock; every change
// wakes all waiters, which re-check their own object.
#include <condition_variable>
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/sync.h"

namespace plat {
namespace {

constexpr std::uint32_t kEventMagic = 0x544E5645;  // "EVNT"
constexpr std::uint32_t kMutexMagic = 0x5845544D;  // "MTEX"

struct EventState {
  std::uint32_t magic;
  EventType type;
  bool signalled;
};
static_assert(sizeof(EventState) <= sizeof(KernelEvent));

struct MutexState {
  std::uint32_t magic;
  std::int32_t count;   // recursion depth of the owner
  std::uint64_t owner;  // thread token, 0 when free
};
static_assert(sizeof(MutexState) <= sizeof(KernelMutex));

EventState* StateOf(KernelEvent* event) { return reinterpret_cast<EventState*>(event->opaque); }
const EventState* StateOf(const KernelEvent* event) { return reinterpret_cast<const EventState*>(event->opaque); }
MutexState* StateOf(KernelMutex* mutex) { return reinterpret_cast<MutexState*>(mutex->opaque); }

// Checked under the dispatcher lock; faults are reported after it is
// released, so a recording handler may use the platform.
bool EventValid(const EventState* state) { return state->magic == kEventMagic; }

std::string EventNotInitialised(const char* operation, const void* event) {
  return std::string(operation) + ": event " + host::internal::PointerText(event) + " was never initialised";
}

// A blocking wait at dispatch level is a fault; after reporting it the wait
// only polls, so the caller goes on.
std::int64_t CheckedTimeout(const char* operation, std::int64_t timeout100ns) {
  host::internal::CheckCaller(operation, Irql::Dispatch);
  if (timeout100ns != 0 && CurrentIrql() >= Irql::Dispatch) {
    host::VerifierFail(std::string(operation) + ": blocking wait (time-out not zero) at dispatch level");
    return 0;
  }
  return timeout100ns;
}

}  // namespace

void InitializeEvent(KernelEvent* event, EventType type, bool signalled) {
  std::lock_guard guard(host::internal::DispatcherLock());
  *StateOf(event) = EventState{kEventMagic, type, signalled};
}

namespace {

// Sets the event's state and returns the one it had; waiters are woken when
// the event becomes signalled.
bool ExchangeEventState(KernelEvent* event, bool signalled, const char* caller) {
  bool valid = false;
  bool previous = false;
  {
    std::lock_guard guard(host::internal::DispatcherLock());
    EventState* state = StateOf(event);
    valid = EventValid(state);
    if (valid) {
      previous = state->signalled;
      state->signalled = signalled;
    }
  }
  if (!valid) {
    host::VerifierFail(EventNotInitialised(caller, event));
    return false;
  }
  if (signalled) host::internal::DispatcherCondition().notify_all();
  return previous;
}

}  // namespace

bool SetEvent(KernelEvent* event) { return ExchangeEventState(event, true, "SetEvent"); }

bool ResetEvent(KernelEvent* event) { return ExchangeEventState(event, false, "ResetEvent"); }

void ClearEvent(KernelEvent* event) { ResetEvent(event); }

bool ReadEventState(const KernelEvent* event) {
  bool valid = false;
  bool signalled = false;
  {
    std::lock_guard guard(host::internal::DispatcherLock());
    const EventState* state = StateOf(event);
    valid = EventValid(state);
    signalled = valid && state->signalled;
  }
  if (!valid) host::VerifierFail(EventNotInitialised("ReadEventState", event));
  return signalled;
}

NtStatus WaitForEvent(KernelEvent* event, std::int64_t timeout100ns) {
  timeout100ns = CheckedTimeout("WaitForEvent", timeout100ns);
  const std::int64_t deadline = host::internal::DeadlineFor(timeout100ns);
  std::unique_lock lock(host::internal::DispatcherLock());
  EventState* state = StateOf(event);
  if (!EventValid(state)) {
    lock.unlock();
    host::VerifierFail(EventNotInitialised("WaitForEvent", event));
    return kStatusSuccess;
  }
  const bool satisfied =
      host::internal::WaitUntil(lock, host::internal::DispatcherCondition(), deadline, [state] { return state->signalled; });
  if (!satisfied) return kStatusTimeout;
  if (state->type == EventType::Synchronization) state->signalled = false;  // one waiter per signal
  return kStatusSuccess;
}

void InitializeMutex(KernelMutex* mutex) {
  std::lock_guard guard(host::internal::DispatcherLock());
  *StateOf(mutex) = MutexState{kMutexMagic, 0, 0};
}

namespace {
// Kernel mutexes the calling thread holds, counting recursive holds.
thread_local int tHeldMutexes = 0;
}  // namespace

NtStatus WaitForMutex(KernelMutex* mutex, std::int64_t timeout100ns) {
  timeout100ns = CheckedTimeout("WaitForMutex", timeout100ns);
  const std::uint64_t me = host::internal::ThreadToken();
  const std::int64_t deadline = host::internal::DeadlineFor(timeout100ns);
  std::unique_lock lock(host::internal::DispatcherLock());
  MutexState* state = StateOf(mutex);
  if (state->magic != kMutexMagic) {
    lock.unlock();
    host::VerifierFail("WaitForMutex: mutex " + host::internal::PointerText(mutex) + " was never initialised");
    return kStatusSuccess;
  }
  const bool satisfied = host::internal::WaitUntil(lock, host::internal::DispatcherCondition(), deadline,
                                                   [state, me] { return state->owner == 0 || state->owner == me; });
  if (!satisfied) return kStatusTimeout;
  state->owner = me;
  ++state->count;
  ++tHeldMutexes;
  return kStatusSuccess;
}

void ReleaseMutex(KernelMutex* mutex) {
  host::internal::CheckCaller("ReleaseMutex", Irql::Dispatch);
  std::string fault;
  {
    std::lock_guard guard(host::internal::DispatcherLock());
    MutexState* state = StateOf(mutex);
    if (state->magic != kMutexMagic) {
      fault = "ReleaseMutex: mutex " + host::internal::PointerText(mutex) + " was never initialised";
    } else if (state->owner != host::internal::ThreadToken()) {
      fault = "ReleaseMutex: mutex " + host::internal::PointerText(mutex) + " released by a thread that does not own it";
    } else {
      --tHeldMutexes;
      if (--state->count == 0) state->owner = 0;
    }
  }
  if (!fault.empty()) {
    host::VerifierFail(fault);
    return;
  }
  host::internal::DispatcherCondition().notify_all();
}

}  // namespace plat

namespace plat::host::internal {

int HeldMutexes() { return plat::tHeldMutexes; }
void ForgetHeldMutexes() { plat::tHeldMutexes = 0; }

std::mutex& DispatcherLock() {
  static std::mutex lock;
  return lock;
}

std::condition_variable& DispatcherCondition() {
  static std::condition_variable condition;
  return condition;
}

}  // namespace plat::host::internal
