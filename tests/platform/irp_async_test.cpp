// Requests completed by a bus device from its own thread, as the simulated
// bus does: the pending path, time-out with cancellation, resubmission from
// the completion routine and many requesters at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/host/host.h"
#include "platform/usb.h"
#include "tests/platform/stack_fixture.h"

namespace plat::test {
namespace {

// Queues every request and completes it from a worker thread, unless told
// to hold requests (then only cancellation ends them).
class Bus {
 public:
  explicit Bus(bool hold) : hold_(hold), worker_([this] { Run(); }) {}
  // Setting stop_ under the lock keeps the worker from missing it between testing its condition
  // and going to sleep. Run empties queue_ before it returns, so queued requests still complete;
  // those in held_ do not and must be cancelled beforehand.
  ~Bus() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  NtStatus Dispatch(Irp* irp) {
    // Marked before the request becomes visible to the worker or to a canceller, either of which
    // may complete it once it can.
    MarkIrpPending(irp);
    std::lock_guard guard(lock_);
    if (hold_) {
      // False means the IRP was already cancelled and no handler will run, so the worker completes
      // it as cancelled instead. The lock spans both steps: a handler started on another thread
      // waits until held_ contains the IRP.
      if (!host::SetCancelHandler(irp, [this](Irp* cancelled) { Cancelled(cancelled); })) {
        queue_.push_back({irp, kStatusCancelled});
      } else {
        held_.push_back(irp);
      }
    } else {
      queue_.push_back({irp, kStatusSuccess});
    }
    wake_.notify_all();
    return kStatusPending;
  }

 private:
  void Cancelled(Irp* irp) {
    {
      std::lock_guard guard(lock_);
      std::erase(held_, irp);
    }
    // Completed outside the lock, because a completion routine may send the IRP down again and
    // Dispatch takes the same non-recursive mutex.
    SetIrpStatus(irp, kStatusCancelled);
    CompleteRequest(irp);
  }

  void Run() {
    std::unique_lock lock(lock_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // An empty queue gets past the wait only when stop_ is set.
      if (queue_.empty()) return;
      const auto [irp, status] = queue_.front();
      queue_.pop_front();
      lock.unlock();
      // The URB is read before CompleteRequest, after which the owner may have freed or resent the
      // IRP.
      auto* urb = static_cast<UrbBulkOrInterruptTransfer*>(IrpArgument1(irp));
      SetIrpStatus(irp, status);
      SetIrpInformation(irp, urb != nullptr ? urb->TransferBufferLength : 0);
      CompleteRequest(irp);
      lock.lock();
    }
  }

  struct Pending {
    Irp* irp;
    NtStatus status;
  };
  bool hold_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  std::vector<Irp*> held_;
  bool stop_ = false;
  // Declared last so that the lock, the queue and the flags exist before the thread enters Run.
  std::thread worker_;
};

class IrpAsyncTest : public StackTest {
 protected:
  void Attach(bool hold) {
    bus_ = std::make_unique<Bus>(hold);
    busDevice_ = AddDevice();
    functionDevice_ = AddDevice(busDevice_);
    SetBehaviour(busDevice_, [this](DeviceObject*, Irp* irp) { return bus_->Dispatch(irp); });
  }
  void TearDown() override {
    // Joins the worker first, so no completion runs on the bus thread during the base teardown.
    bus_.reset();
    StackTest::TearDown();
  }
  std::unique_ptr<Bus> bus_;
  DeviceObject* busDevice_ = nullptr;
  DeviceObject* functionDevice_ = nullptr;
};

// Stops completion at this location, which leaves the IRP with Transfer to read and free.
NtStatus SignalAndKeep(DeviceObject*, Irp*, void* context) {
  SetEvent(static_cast<KernelEvent*>(context));
  return kStatusMoreProcessingRequired;
}

// One transfer the way a driver does it: its own IRP, a routine that keeps
// it, a bounded wait, cancellation on time-out.
NtStatus Transfer(DeviceObject* lower, std::int64_t timeout) {
  UrbBulkOrInterruptTransfer urb{};
  urb.TransferBufferLength = 64;
  KernelEvent done;
  InitializeEvent(&done, EventType::Notification, false);
  Irp* irp = AllocateIrp(static_cast<std::uint8_t>(StackSizeOf(lower) + 1));
  if (irp == nullptr) return kStatusInsufficientResources;
  SetNextStackSubmitUrb(irp, &urb);
  // All three flags are set because a failed or cancelled transfer must signal too; otherwise the
  // unbounded wait below would not end.
  SetCompletionRoutine(irp, &SignalAndKeep, &done, true, true, true);
  NtStatus status = CallDriver(lower, irp);
  if (status == kStatusPending) {
    if (WaitForEvent(&done, timeout) == kStatusTimeout) {
      CancelIrp(irp);
      // The URB and the event live in this stack frame and the IRP is freed below, so the function
      // may not go on until the routine has run. If the bus finishes just ahead of the
      // cancellation, its ordinary result is returned.
      WaitForEvent(&done, kWaitForever);
    }
    status = IrpStatus(irp);
  }
  FreeIrp(irp);
  return status;
}

TEST_F(IrpAsyncTest, PendingTransfersCompleteFromTheBusThread) {
  Attach(false);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Transfer(busDevice_, kTestDeadline), kStatusSuccess) << i;
  EXPECT_EQ(host::PoolBlocksInUse(), poolBlocksAtStart_);
  EXPECT_TRUE(Faults().empty());
}

// The bus holds the request, so only the time-out branch of Transfer can end it. The real clock is
// read as well, to show that the deadline ran on the scaled one.
TEST_F(IrpAsyncTest, UnansweredTransferTimesOutOnTheScaledClockAndIsCancelled) {
  host::SetClockScale(1000);
  Attach(true);
  const auto realStart = std::chrono::steady_clock::now();
  EXPECT_EQ(Transfer(busDevice_, kTestDeadline), kStatusCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
  EXPECT_EQ(host::PoolBlocksInUse(), poolBlocksAtStart_);
  EXPECT_TRUE(Faults().empty());
}

// Sends `remaining` more chunks on the same IRP from completion context.
struct Chunks {
  DeviceObject* lower;
  UrbBulkOrInterruptTransfer urb;
  // Counts the resends after the first send: 9 gives ten transfers of 1000 bytes, hence the
  // expected total of 10,000.
  int remaining;
  std::uintptr_t total;
  KernelEvent done;
};

NtStatus NextChunk(DeviceObject*, Irp* irp, void* context) {
  auto* chunks = static_cast<Chunks*>(context);
  if (!NtSuccess(IrpStatus(irp))) {
    SetEvent(&chunks->done);
    return kStatusMoreProcessingRequired;
  }
  chunks->total += IrpInformation(irp);
  if (chunks->remaining-- > 0) {
    // Location and routine are set afresh for each send. Dispatch merely queues, so resubmitting
    // from the worker does not nest completions. After CallDriver the IRP is the bus's again, and
    // the return value keeps the completion in progress away from it.
    SetNextStackSubmitUrb(irp, &chunks->urb);
    SetCompletionRoutine(irp, &NextChunk, chunks, true, true, true);
    (void)CallDriver(chunks->lower, irp);
    return kStatusMoreProcessingRequired;
  }
  SetEvent(&chunks->done);
  return kStatusMoreProcessingRequired;
}

TEST_F(IrpAsyncTest, CompletionRoutineResubmitsTheSameIrp) {
  Attach(false);
  Chunks chunks{busDevice_, {}, 9, 0, {}};
  chunks.urb.TransferBufferLength = 1000;
  InitializeEvent(&chunks.done, EventType::Notification, false);
  Irp* irp = AllocateIrp(static_cast<std::uint8_t>(StackSizeOf(busDevice_) + 1));
  SetNextStackSubmitUrb(irp, &chunks.urb);
  SetCompletionRoutine(irp, &NextChunk, &chunks, true, true, true);
  EXPECT_EQ(CallDriver(busDevice_, irp), kStatusPending);
  ASSERT_EQ(WaitForEvent(&chunks.done, kTestDeadline), kStatusSuccess);
  EXPECT_EQ(chunks.total, 10'000u);
  FreeIrp(irp);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(IrpAsyncTest, ManyRequestersShareTheBus) {
  Attach(false);
  std::vector<std::thread> requesters;
  std::atomic<int> succeeded{0};
  for (int t = 0; t < 4; ++t) {
    requesters.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        KernelEvent event;
        InitializeEvent(&event, EventType::Notification, false);
        IoStatusBlock ioStatus{};
        UrbBulkOrInterruptTransfer urb{};
        urb.TransferBufferLength = 8;
        // This IRP frees itself on completion, so there is no FreeIrp; the event, status block and
        // URB must stay in scope until the event is signalled.
        Irp* irp = BuildSubmitUrbRequest(busDevice_, &urb, &event, &ioStatus);
        NtStatus status = CallDriver(busDevice_, irp);
        // After a time-out status stays kStatusPending and the round is not counted, so 4 threads
        // of 50 rounds reach 200 only if each round succeeds.
        if (status == kStatusPending && WaitForEvent(&event, kTestDeadline) == kStatusSuccess) {
          status = ioStatus.Status;
        }
        if (status == kStatusSuccess && ioStatus.Information == 8) ++succeeded;
      }
    });
  }
  for (std::thread& requester : requesters) requester.join();
  EXPECT_EQ(succeeded.load(), 200);
  EXPECT_EQ(host::PoolBlocksInUse(), poolBlocksAtStart_);
  EXPECT_TRUE(Faults().empty());
}

}  // namespace
}  // namespace plat::test
