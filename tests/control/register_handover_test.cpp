// Register requests handed to a running update worker. The worker here is a
// test double that serves the slot the way the update worker does: it takes
// the flags under WorkerRequestLock and sets RegisterRequestDone after each
// access. The device has no bus, so a fallback to a direct access fails and
// returns no data.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "update/register_handover.h"
#include "public/ioctl_codes.h"
#include "tests/control/bare_device.h"

namespace usbdisp::testing {
namespace {

constexpr auto kRealDeadline = std::chrono::seconds(20);
// Platform time runs this much faster, so the 30 s hand-over deadline takes
// 300 ms: long enough that a loaded machine never hits it by accident.
constexpr double kClockScale = 100.0;

std::uint8_t ByteFor(std::uint16_t address) { return static_cast<std::uint8_t>(address ^ 0x5A); }

struct WriteSeen {
  std::uint16_t address;
  std::uint8_t value;
  bool operator==(const WriteSeen&) const = default;
};

class FakeWorker {
 public:
  // Serve answers itself; Transport carries the access out with the
  // worker's own routines, whose transfers fail on this bus-less device.
  // TakeAndRelease takes a request and, as the update worker's stop
  // sequence does, releases it as failed when it ends. ServeLate is the
  // update worker in a long pass: it notes what it takes and serves it
  // from the slot only after a display power change that outlasts the
  // requester's deadline.
  enum class Mode { Serve, Transport, TakeAndRelease, ServeLate, Ignore };

  FakeWorker(DeviceExtension* extension, Mode mode) : extension_(extension), mode_(mode) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeWorker() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Ends the worker as the update worker ends: running cleared, then what
  // it still owes released as failed.
  void End() {
    ending_ = true;
    Stop();
  }
  std::vector<std::uint16_t> Reads() {
    std::lock_guard guard(mutex_);
    return reads_;
  }
  std::vector<WriteSeen> Writes() {
    std::lock_guard guard(mutex_);
    return writes_;
  }

 private:
  void Run() {
    while (!stop_ && !ending_) {
      if (mode_ != Mode::Ignore) Pass();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (ending_) {
      __atomic_store_n(&extension_->WorkerRunning, 0, __ATOMIC_RELEASE);
      if (owed_) {
        extension_->RegisterRequestSucceeded = false;
        plat::SetEvent(&extension_->RegisterRequestDone);
      }
    }
  }
  void Pass() {
    if (mode_ == Mode::ServeLate) {
      {
        plat::SpinLockGuard guard(&extension_->WorkerRequestLock);
        TakeRegisterRequests(extension_, &noted_);
      }
      if (!noted_.Read) return;
      const std::int64_t until = plat::host::Now100ns() + kRegisterHandOverDeadline100ns * 3 / 2;
      while (plat::host::Now100ns() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      noted_.Read = false;
      std::lock_guard guard(mutex_);
      reads_.push_back(extension_->RegisterRequestAddress);
      extension_->RegisterRequestValue = ByteFor(extension_->RegisterRequestAddress);
      extension_->RegisterRequestSucceeded = true;
      plat::SetEvent(&extension_->RegisterRequestDone);
      return;
    }
    if (mode_ == Mode::Transport) {
      {
        plat::SpinLockGuard guard(&extension_->WorkerRequestLock);
        TakeRegisterRequests(extension_, &noted_);
      }
      ServeRegisterRequests(extension_, &noted_);
      return;
    }
    bool read = false;
    bool write = false;
    {
      plat::SpinLockGuard guard(&extension_->WorkerRequestLock);
      read = extension_->RegisterReadPending;
      write = extension_->RegisterWritePending;
      extension_->RegisterReadPending = false;
      extension_->RegisterWritePending = false;
    }
    if (mode_ == Mode::TakeAndRelease) {
      owed_ = owed_ || read || write;
      return;
    }
    std::lock_guard guard(mutex_);
    if (read) {
      reads_.push_back(extension_->RegisterRequestAddress);
      extension_->RegisterRequestValue = ByteFor(extension_->RegisterRequestAddress);
      extension_->RegisterRequestSucceeded = true;
      plat::SetEvent(&extension_->RegisterRequestDone);
    }
    if (write) {
      writes_.push_back({extension_->RegisterRequestAddress, extension_->RegisterRequestValue});
      extension_->RegisterRequestSucceeded = true;
      plat::SetEvent(&extension_->RegisterRequestDone);
    }
  }

  DeviceExtension* extension_;
  Mode mode_;
  NotedRegisterAccess noted_ = {};
  std::atomic<bool> stop_{false};
  std::atomic<bool> ending_{false};
  bool owed_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::uint16_t> reads_;
  std::vector<WriteSeen> writes_;
};

class RegisterHandOver : public BareDevice {
 protected:
  void SetUp() override {
    BareDevice::SetUp();
    plat::host::SetClockScale(kClockScale);
    Extension()->WorkerRunning = 1;
  }

  // Runs the request on its own thread so that a hang fails the test.
  ControlOutcome SendWithDeadline(std::uint32_t code, std::vector<std::uint8_t> input, std::uint32_t output) {
    auto future = std::async(std::launch::async, [=, this] { return Send(code, input, output); });
    if (future.wait_for(kRealDeadline) != std::future_status::ready) {
      ADD_FAILURE() << "the register request did not complete";
      std::abort();  // the request thread is still blocked inside the driver
    }
    return future.get();
  }
};

TEST_F(RegisterHandOver, ReadIsCarriedOutByTheWorker) {
  FakeWorker worker(Extension(), FakeWorker::Mode::Serve);
  for (std::uint16_t address : {std::uint16_t{0xFB00}, std::uint16_t{0xFC42}, std::uint16_t{0xFCFF}}) {
    SCOPED_TRACE(address);
    ControlOutcome outcome = SendWithDeadline(kIoctlReadRegister, Le32Bytes({address}), 4);
    EXPECT_EQ(outcome.status, plat::kStatusSuccess);
    ASSERT_EQ(outcome.information, 1u);
    EXPECT_EQ(outcome.buffer[0], ByteFor(address));
  }
  EXPECT_EQ(worker.Reads(), (std::vector<std::uint16_t>{0xFB00, 0xFC42, 0xFCFF}));
  EXPECT_EQ(Extension()->OutstandingIo, 1);
}

// A read the worker tried and failed fails the request without data, never
// answers with the byte of an earlier request, and is not tried a second time.
TEST_F(RegisterHandOver, AReadTheWorkerFailedAnswersNoData) {
  Extension()->RegisterRequestValue = 0x77;
  FakeWorker worker(Extension(), FakeWorker::Mode::Transport);
  ControlOutcome outcome = SendWithDeadline(kIoctlReadRegister, Le32Bytes({0xFC6C}), 4);
  EXPECT_EQ(outcome.status, plat::kStatusUnsuccessful);
  EXPECT_EQ(outcome.information, 0u);
  EXPECT_EQ(Extension()->RegisterSlotBusy, 0);
}

TEST_F(RegisterHandOver, WriteIsCarriedOutByTheWorker) {
  FakeWorker worker(Extension(), FakeWorker::Mode::Serve);
  std::vector<std::uint8_t> input = Le32Bytes({0xFC10, 0xFFFFFF5A});
  ControlOutcome outcome = SendWithDeadline(kIoctlWriteRegister, input, 0);
  EXPECT_EQ(outcome.status, plat::kStatusSuccess);
  EXPECT_EQ(outcome.information, 0u);
  EXPECT_EQ(worker.Writes(), (std::vector<WriteSeen>{{0xFC10, 0x5A}}));
}

TEST_F(RegisterHandOver, AddressesOutsideTheWindowNeverReachTheWorker) {
  FakeWorker worker(Extension(), FakeWorker::Mode::Serve);
  for (std::uint32_t address : {0xFAFFu, 0xFD00u, 0x1FB00u}) {
    SCOPED_TRACE(address);
    ControlOutcome read = SendWithDeadline(kIoctlReadRegister, Le32Bytes({address}), 4);
    EXPECT_EQ(read.status, plat::kStatusSuccess);
    EXPECT_EQ(read.information, 0u);
    EXPECT_EQ(SendWithDeadline(kIoctlWriteRegister, Le32Bytes({address, 1}), 0).status, plat::kStatusSuccess);
  }
  EXPECT_TRUE(worker.Reads().empty());
  EXPECT_TRUE(worker.Writes().empty());
}

// A signal left from an earlier request must not release the next one
// before the worker has served it.
TEST_F(RegisterHandOver, LeftoverSignalDoesNotReleaseTheNextRequest) {
  plat::SetEvent(&Extension()->RegisterRequestDone);
  FakeWorker worker(Extension(), FakeWorker::Mode::Serve);
  ControlOutcome outcome = SendWithDeadline(kIoctlReadRegister, Le32Bytes({0xFB77}), 4);
  ASSERT_EQ(outcome.information, 1u);
  EXPECT_EQ(outcome.buffer[0], ByteFor(0xFB77));
}

TEST_F(RegisterHandOver, ConcurrentRequestsEachGetTheirOwnByte) {
  FakeWorker worker(Extension(), FakeWorker::Mode::Serve);
  constexpr int kRequesters = 4;
  constexpr int kEach = 8;
  std::vector<std::future<bool>> results;
  for (int r = 0; r < kRequesters; ++r) {
    results.push_back(std::async(std::launch::async, [this, r] {
      bool allRight = true;
      for (int i = 0; i < kEach; ++i) {
        const auto address = static_cast<std::uint16_t>(0xFB00 + r * 0x20 + i);
        ControlOutcome outcome = Send(kIoctlReadRegister, Le32Bytes({address}), 4);
        allRight = allRight && outcome.information == 1 && outcome.buffer[0] == ByteFor(address);
      }
      return allRight;
    }));
  }
  for (auto& result : results) {
    ASSERT_EQ(result.wait_for(kRealDeadline), std::future_status::ready);
    EXPECT_TRUE(result.get());
  }
  EXPECT_EQ(worker.Reads().size(), static_cast<std::size_t>(kRequesters * kEach));
  EXPECT_EQ(Extension()->RegisterSlotBusy, 0);
}

struct FallbackCase {
  const char* name;
  FakeWorker::Mode mode;
  bool workerEnds;  // the worker ends while the request waits
};

constexpr FallbackCase kFallbacks[] = {
    {"worker ended before taking the request", FakeWorker::Mode::Ignore, true},
    {"worker never takes the request", FakeWorker::Mode::Ignore, false},
    {"worker took the request and ended without serving it", FakeWorker::Mode::TakeAndRelease, true},
};

// Every case completes without data: a request never taken falls back to a
// direct access, which finds no bus here; one the worker took and released
// unserved at its end fails.
TEST_F(RegisterHandOver, RequestsCompleteWhenTheWorkerDoesNotServeThem) {
  for (const FallbackCase& each : kFallbacks) {
    SCOPED_TRACE(each.name);
    Extension()->WorkerRunning = 1;
    FakeWorker worker(Extension(), each.mode);
    std::thread ender;
    if (each.workerEnds) {
      ender = std::thread([&worker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        worker.End();
      });
    }
    const std::int64_t start = plat::host::Now100ns();
    ControlOutcome read = SendWithDeadline(kIoctlReadRegister, Le32Bytes({0xFB10}), 4);
    const std::int64_t waited = plat::host::Now100ns() - start;
    if (ender.joinable()) ender.join();
    EXPECT_EQ(read.status, plat::kStatusUnsuccessful);
    EXPECT_EQ(read.information, 0u);
    EXPECT_FALSE(Extension()->RegisterReadPending);
    EXPECT_EQ(Extension()->RegisterSlotBusy, 0);
    // Only a request the worker never looks at waits out the deadline.
    if (each.workerEnds) {
      EXPECT_LT(waited, kRegisterHandOverDeadline100ns);
    } else {
      // The driver reads time in clock ticks, so its deadline may fall up to
      // one tick before the precise time this test measures.
      EXPECT_GE(waited + std::int64_t{plat::QueryTimeIncrement()}, kRegisterHandOverDeadline100ns);
    }
    // The slot is free again: with no worker the write is made directly.
    worker.Stop();
    Extension()->WorkerRunning = 0;
    EXPECT_EQ(SendWithDeadline(kIoctlWriteRegister, Le32Bytes({0xFB10, 1}), 0).status, plat::kStatusSuccess);
    EXPECT_FALSE(Extension()->RegisterWritePending);
  }
  EXPECT_EQ(Extension()->OutstandingIo, 1);
}

// The worker took a read and serves it only after the requester's deadline
// (its pass switched the display on over slow transfers). The requester
// waits for it: giving up would read a second time, and the worker would
// then serve its stale read with the next request's address.
TEST_F(RegisterHandOver, ARequestTakenPastTheDeadlineIsMadeOnceByTheWorker) {
  FakeWorker worker(Extension(), FakeWorker::Mode::ServeLate);
  const ControlOutcome first = SendWithDeadline(kIoctlReadRegister, Le32Bytes({0xFB21}), 4);
  const ControlOutcome second = SendWithDeadline(kIoctlReadRegister, Le32Bytes({0xFB42}), 4);
  EXPECT_EQ(first.status, plat::kStatusSuccess);
  ASSERT_EQ(first.information, 1u);
  EXPECT_EQ(first.buffer[0], ByteFor(0xFB21));
  EXPECT_EQ(second.status, plat::kStatusSuccess);
  ASSERT_EQ(second.information, 1u);
  EXPECT_EQ(second.buffer[0], ByteFor(0xFB42));
  worker.Stop();
  EXPECT_EQ(worker.Reads(), (std::vector<std::uint16_t>{0xFB21, 0xFB42}));
  EXPECT_EQ(Extension()->RegisterSlotBusy, 0);
}

}  // namespace
}  // namespace usbdisp::testing
