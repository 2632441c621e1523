// System threads on reusable OS threads ("carriers"). A thread object
// carries a reference for its handle, one for the running routine and one
// per ReferenceThreadByHandle, and is destroyed when the last one goes. A
// carrier whose routine has ended parks for the next creation, so a driver
// that starts and stops a worker often does not pay for an OS thread each
// time; the routine runs as on a new thread (passive level, nothing held).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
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

void RunSystemThread(ThreadObject* object);

// The carriers, parked or running a routine. Every carrier is joined at
// exit, none detached, so none is left running unseen when the process ends.
class Carriers {
 public:
  // The objects the routines still use are made first, so that they are
  // destroyed after this one at exit.
  Carriers() {
    LiveObjects();
    host::internal::DispatcherLock();
    host::internal::DispatcherCondition();
  }
  ~Carriers() {
    // A routine may not have handed its carrier back yet; give it a bounded
    // time, so a routine that never ends cannot hold up the exit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gUnfinished.load() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
      for (auto& carrier : carriers_) carrier->wake.notify_one();
    }
    for (auto& carrier : carriers_) carrier->thread.join();
  }

  host::ThreadCarrierCounts Counts() {
    std::lock_guard guard(lock_);
    return {carriers_.size(), parked_.size()};
  }

  // Runs the object's routine on a parked carrier, or on a new one; false
  // when no OS thread could be made.
  bool Run(ThreadObject* object) {
    std::unique_lock guard(lock_);
    if (!parked_.empty()) {
      Carrier* carrier = parked_.back();
      parked_.pop_back();
      carrier->job = object;
      carrier->wake.notify_one();
      return true;
    }
    auto carrier = std::make_unique<Carrier>();
    carrier->job = object;
    try {
      carrier->thread = std::thread(&Carriers::Serve, this, carrier.get());
    } catch (const std::system_error&) {
      return false;
    }
    carriers_.push_back(std::move(carrier));
    return true;
  }

 private:
  struct Carrier {
    std::thread thread;
    std::condition_variable wake;
    ThreadObject* job = nullptr;
  };

  void Serve(Carrier* carrier) {
    std::unique_lock guard(lock_);
    for (;;) {
      carrier->wake.wait(guard, [&] { return carrier->job != nullptr || stopping_; });
      if (carrier->job == nullptr) return;
      ThreadObject* job = carrier->job;
      guard.unlock();
      RunSystemThread(job);
      guard.lock();
      carrier->job = nullptr;
      parked_.push_back(carrier);
    }
  }

  std::mutex lock_;
  std::vector<std::unique_ptr<Carrier>> carriers_;
  std::vector<Carrier*> parked_;
  bool stopping_ = false;
};

Carriers& TheCarriers() {
  static Carriers carriers;
  return carriers;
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
  if (last) delete object;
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
  host::internal::ForgetLevelAndSpinLocks();
  host::internal::ForgetHeldMutexes();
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
  ++gUnfinished;
  auto* object = new ThreadObject{routine, context, 2, false, false, kStatusSuccess};
  {
    std::lock_guard guard(host::internal::DispatcherLock());
    LiveObjects().insert(object);
    ++gRunning;
  }
  if (!TheCarriers().Run(object)) {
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

ThreadCarrierCounts ThreadCarriersNow() { return TheCarriers().Counts(); }

namespace internal {
bool CurrentThreadTerminated() { return tTerminated; }
void ReleaseThreadHandle(void* threadObject) { DropReference(static_cast<ThreadObject*>(threadObject)); }
}  // namespace internal

}  // namespace plat::host
