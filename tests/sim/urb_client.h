// A function driver's side of the bus for tests: builds URBs and sends them
// to the physical device object on requests of its own, and follows their
// completion (thread, level, status) without any driver in between.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/io.h"
#include "platform/sync.h"
#include "platform/usb.h"

namespace simtest {

using Clock = std::chrono::steady_clock;
inline Clock::time_point Soon() { return Clock::now() + std::chrono::seconds(10); }

struct Completion {
  bool done = false;
  plat::NtStatus status = plat::kStatusPending;
  std::thread::id thread;
  plat::Irql irql = plat::Irql::Passive;
  bool pendingReturned = false;
};

// One request on its way through the bus. Destroying it waits (with a
// deadline) for the completion and frees the request.
class Submission {
 public:
  Submission(plat::DeviceObject* target, void* urb);
  ~Submission();
  Submission(const Submission&) = delete;
  Submission& operator=(const Submission&) = delete;

  plat::NtStatus DispatchStatus() const { return dispatchStatus_; }
  bool Wait(Clock::time_point deadline);
  Completion Result() const;
  bool Done() const;
  void Cancel() { plat::CancelIrp(irp_); }
  plat::Irp* Irp() const { return irp_; }

 private:
  static plat::NtStatus OnComplete(plat::DeviceObject* device, plat::Irp* irp, void* context);

  plat::Irp* irp_;
  plat::NtStatus dispatchStatus_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Completion completion_;
};

// URB builders; the URBs are zero-filled records owned by the test.
std::unique_ptr<plat::UrbControlDescriptorRequest> DescriptorUrb(std::uint8_t type, std::uint8_t index,
                                                                 void* buffer, std::uint32_t length);
std::unique_ptr<plat::UrbBulkOrInterruptTransfer> BulkUrb(plat::UsbPipeHandle pipe, bool in, void* buffer,
                                                          std::uint32_t length, bool shortOk = true);

// Sends and waits; the status of the completed request.
plat::NtStatus SubmitAndWait(plat::DeviceObject* target, void* urb);

// Selects the only configuration of a bus device with every interface of it
// (as a driver does with the configuration helpers) and remembers the pipes.
class Configured {
 public:
  explicit Configured(plat::DeviceObject* target);
  ~Configured();
  plat::NtStatus Status() const { return status_; }
  plat::UsbPipeHandle Pipe(std::uint8_t endpoint) const;
  const plat::UsbInterfaceInformation* Interface(std::size_t index) const;
  std::size_t Interfaces() const { return interfaces_.size(); }
  std::vector<std::uint8_t> Descriptor() const { return descriptor_; }

 private:
  std::vector<std::uint8_t> descriptor_;
  plat::UrbSelectConfiguration* urb_ = nullptr;
  std::vector<plat::UsbInterfaceInformation*> interfaces_;
  plat::NtStatus status_ = plat::kStatusUnsuccessful;
};

}  // namespace simtest
