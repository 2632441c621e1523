// System threads on std::thread. A thread object carries a reference for its
// handle, one for the running thread and one per ReferenceThreadByHandle; it
// is destroyed when the last one goes, and its std::thread joined: at once,
// or later when the thread itself dropped the last reference.
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace plat {

struct ThreadObject {
  ThreadRoutine routine;
  void* context;
  int references;
  bool ended;
  bool terminated;
  NtStatus exitStatus;
  std::thread thread;
};

namespace {

thread_local ThreadObject* tCurrentThread = nullptr;
// Set by TerminateSystemThread: on the kernel nothing of the thread runs after it.
thread_local bool tTerminated = false;

// Guarded by the dispatcher lock.
std::unordered_set<ThreadObject*>& LiveObjects() {
  static std::unordered_set<ThreadObject*> objects;
  return objects;
}
std::size_t gRunning = 0;

// System threads that have not yet passed their last reference drop.
std::atomic<int> gUnfinished{0};

// Threads that dropped their own last reference are still finishing; they
// are joined at the next thread creation or at exit, never detached, so none
// is left running unseen when the process ends.
class FinishedThreads {
 public:
  // The objects the finishing threads still use are made first, so that they
  // are destroyed after this one at exit.
  FinishedThreads() {
    LiveObjects();
    host::internal::DispatcherLock();
    host::internal::DispatcherCondition();
  }
  ~FinishedThreads() {
    // A thread past its routine may not have handed itself over yet; give it
    // a bounded time, so a thread that never ends cannot hold up the exit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gUnfinished.load() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    JoinAll();
  }
  void Add(std::thread thread) {
    std::lock_guard guard(lock_);
    threads_.push_back(std::move(thread));
  }
  void JoinAll() {
    std::vector<std::thread> threads;
    {
      std::lock_guard guard(lock_);
      threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
  }

 private:
  std::mutex lock_;
  std::vector<std::thread> threads_;
};

FinishedThreads& Finished() {
  static FinishedThreads finished;
  return finished;
}

void Destroy(ThreadObject* object) {
  if (object->thread.joinable()) {
    if (object->thread.get_id() == std::this_thread::get_id()) {
      Finished().Add(std::move(object->thread));
    } else {
      object->thread.join();
    }
  }
  delete object;
}

// Drops one reference; returns false when the object is unknown.
bool DropReference(ThreadObject* object) {
  bool last = false;
  {
    std::lock_guard guard(host::internal::DispatcherLock());
    if (LiveObjects().count(object) == 0) return false;
    last = --object->references == 0;
    if (last) LiveObjects().erase(object);
  }
  if (last) Destroy(object);
  return true;
}

void RunSystemThread(ThreadObject* object) {
  tCurrentThread = object;
  object->routine(object->context);
  if (const int held = host::internal::HeldSpinLocks(); held > 0) {
    host::VerifierFail("system thread ended holding " + std::to_string(held) + " spin lock(s)");
  }
  if (const int held = host::internal::HeldMutexes(); held > 0) {
    host::VerifierFail("system thread ended holding " + std::to_string(held) + " mutex(es)");
  }
  if (CurrentIrql() != Irql::Passive) {
    host::VerifierFail("system thread ended at raised IRQL " + std::to_string(static_cast<int>(CurrentIrql())));
  }
  {
    std::lock_guard guard(host::internal::DispatcherLock());
    object->ended = true;
    --gRunning;
  }
  host::internal::DispatcherCondition().notify_all();
  tCurrentThread = nullptr;
  tTerminated = false;
  DropReference(object);
  --gUnfinished;
}

}  // namespace

NtStatus CreateSystemThread(Handle* thread, ThreadRoutine routine, void* context) {
  host::internal::CheckCaller("CreateSystemThread", Irql::Passive);
  Finished().JoinAll();
  ++gUnfinished;
  auto* object = new ThreadObject{routine, context, 2, false, false, kStatusSuccess, {}};
  {
    std::lock_guard guard(host::internal::DispatcherLock());
    LiveObjects().insert(object);
    ++gRunning;
  }
  try {
    object->thread = std::thread(RunSystemThread, object);
  } catch (const std::system_error&) {
    {
      std::lock_guard guard(host::internal::DispatcherLock());
      LiveObjects().erase(object);
      --gRunning;
    }
    delete object;
    --gUnfinished;
    return kStatusInsufficientResources;
  }
  *thread = host::internal::AddHandle(host::internal::HandleKind::Thread, object);
  return kStatusSuccess;
}

NtStatus ReferenceThreadByHandle(Handle thread, ThreadObject** object) {
  auto* found = static_cast<ThreadObject*>(host::internal::LookupHandle(thread, host::internal::HandleKind::Thread));
  if (found == nullptr) return kStatusInvalidHandle;
  std::lock_guard guard(host::internal::DispatcherLock());
  if (LiveObjects().count(found) == 0) return kStatusInvalidHandle;
  ++found->references;
  *object = found;
  return kStatusSuccess;
}

void DereferenceObject(ThreadObject* object) {
  if (!DropReference(object)) {
    host::VerifierFail("DereferenceObject: unknown object or reference count already zero " +
                       host::internal::PointerText(object));
  }
}

void TerminateSystemThread(NtStatus exitStatus) {
  ThreadObject* object = tCurrentThread;
  if (object == nullptr) {
    host::VerifierFail("TerminateSystemThread called outside a system thread");
    return;
  }
  host::internal::CheckCaller("TerminateSystemThread", Irql::Passive);
  // Nothing may be held here: on the kernel the thread ends inside this call.
  if (host::internal::HeldSpinLocks() > 0 || host::internal::HeldMutexes() > 0) {
    host::VerifierFail("TerminateSystemThread: called holding a spin lock or mutex");
  }
  tTerminated = true;
  std::lock_guard guard(host::internal::DispatcherLock());
  object->terminated = true;
  object->exitStatus = exitStatus;
}

NtStatus WaitForThread(ThreadObject* thread, std::int64_t timeout100ns) {
  if (timeout100ns != 0 && CurrentIrql() >= Irql::Dispatch) {
    host::VerifierFail("WaitForThread: blocking wait (time-out not zero) at dispatch level");
    timeout100ns = 0;
  }
  if (thread == tCurrentThread && timeout100ns == kWaitForever) {
    host::VerifierFail("WaitForThread: a system thread waits for its own end (deadlock)");
    return kStatusTimeout;
  }
  const std::int64_t deadline = host::internal::DeadlineFor(timeout100ns);
  std::unique_lock lock(host::internal::DispatcherLock());
  if (LiveObjects().count(thread) == 0) {
    lock.unlock();
    host::VerifierFail("WaitForThread: unknown thread object " + host::internal::PointerText(thread));
    return kStatusInvalidHandle;
  }
  const bool ended = host::internal::WaitUntil(lock, host::internal::DispatcherCondition(), deadline,
                                               [thread] { return thread->ended; });
  return ended ? kStatusSuccess : kStatusTimeout;
}

}  // namespace plat

namespace plat::host {

std::size_t LiveSystemThreads() {
  std::lock_guard guard(internal::DispatcherLock());
  return gRunning;
}

namespace internal {
bool CurrentThreadTerminated() { return tTerminated; }
void ReleaseThreadHandle(void* threadObject) { DropReference(static_cast<ThreadObject*>(threadObject)); }
}  // namespace internal

}  // namespace plat::host
