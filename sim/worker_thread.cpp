/*
 * Runs posted jobs one at a time on a thread that lives as long as the object. Callers append to a
 * queue under a mutex and wake the thread, which takes jobs from the front.
 */
#include "sim/worker_thread.h"

namespace sim {

WorkerThread::WorkerThread() : thread_([this] { Run(); }) {}

WorkerThread::~WorkerThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void WorkerThread::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void WorkerThread::Drain() {
  if (OnThisThread()) return;  // a job waiting for itself
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  Post([&] {
    // Notifies with the lock held: these locals live on the waiter's stack, and it cannot return
    // and destroy them until the lock is released.
    std::lock_guard lock(doneMutex);
    done = true;
    doneChanged.notify_all();
  });
  std::unique_lock lock(doneMutex);
  doneChanged.wait(lock, [&] { return done; });
}

void WorkerThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Stopping alone does not end the loop, so queued jobs still run.
    if (jobs_.empty()) return;  // stopping with nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The job runs unlocked so that it can call Post itself.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace sim
