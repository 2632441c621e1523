/*
 * Sends URBs to a device object from test code and waits for them with a deadline. A Submission
 * owns one IRP from allocation to release and records how it completed; SubmitAndWait wraps it for
 * callers that need only the status. Configured uses that to read the configuration descriptor and
 * select the configuration, after which Pipe looks up handles by endpoint address. The caller's
 * URB and buffers must stay valid until the request completes.
 */
#include "urb_client.h"

#include "platform/pool.h"
#include "sim/little_endian.h"

namespace simtest {

// OnComplete may run inside CallDriver, before dispatchStatus_ is set, or later on another thread.
// Either way the IRP, mutex and condition variable already exist.
Submission::Submission(plat::DeviceObject* target, void* urb) : irp_(plat::AllocateIrp(plat::StackSizeOf(target))) {
  plat::SetNextStackSubmitUrb(irp_, urb);
  plat::SetCompletionRoutine(irp_, &Submission::OnComplete, this, true, true, true);
  dispatchStatus_ = plat::CallDriver(target, irp_);
}

Submission::~Submission() {
  // The IRP is freed only after it has completed, since until then the target may still be using
  // it.
  if (Wait(Soon())) plat::FreeIrp(irp_);
}

plat::NtStatus Submission::OnComplete(plat::DeviceObject*, plat::Irp* irp, void* context) {
  auto* self = static_cast<Submission*>(context);
  // Held across the notify, so a waiter can't see done and destroy this object while changed_ is
  // still in use. The return value below keeps the IRP alive for the destructor to free.
  std::lock_guard lock(self->mutex_);
  self->completion_.done = true;
  self->completion_.status = plat::IrpStatus(irp);
  self->completion_.thread = std::this_thread::get_id();
  self->completion_.irql = plat::CurrentIrql();
  self->completion_.pendingReturned = plat::IrpPendingReturned(irp);
  self->changed_.notify_all();
  return plat::kStatusMoreProcessingRequired;
}

bool Submission::Wait(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [this] { return completion_.done; });
}

Completion Submission::Result() const {
  std::lock_guard lock(mutex_);
  return completion_;
}

bool Submission::Done() const {
  std::lock_guard lock(mutex_);
  return completion_.done;
}

std::unique_ptr<plat::UrbControlDescriptorRequest> DescriptorUrb(std::uint8_t type, std::uint8_t index,
                                                                 void* buffer, std::uint32_t length) {
  auto urb = std::make_unique<plat::UrbControlDescriptorRequest>();
  urb->Hdr.Length = sizeof(plat::UrbControlDescriptorRequest);
  urb->Hdr.Function = plat::kUrbFunctionGetDescriptorFromDevice;
  urb->DescriptorType = type;
  urb->Index = index;
  urb->TransferBuffer = buffer;
  urb->TransferBufferLength = length;
  return urb;
}

std::unique_ptr<plat::UrbBulkOrInterruptTransfer> BulkUrb(plat::UsbPipeHandle pipe, bool in, void* buffer,
                                                          std::uint32_t length, bool shortOk) {
  auto urb = std::make_unique<plat::UrbBulkOrInterruptTransfer>();
  urb->Hdr.Length = sizeof(plat::UrbBulkOrInterruptTransfer);
  urb->Hdr.Function = plat::kUrbFunctionBulkOrInterruptTransfer;
  urb->PipeHandle = pipe;
  urb->TransferFlags = (in ? plat::kUsbdTransferDirectionIn : 0u) | (shortOk ? plat::kUsbdShortTransferOk : 0u);
  urb->TransferBuffer = buffer;
  urb->TransferBufferLength = length;
  return urb;
}

plat::NtStatus SubmitAndWait(plat::DeviceObject* target, void* urb) {
  Submission submission(target, urb);
  // On a time-out the destructor waits once more before this returns.
  if (!submission.Wait(Soon())) return plat::kStatusTimeout;
  return submission.Result().status;
}

Configured::Configured(plat::DeviceObject* target) {
  std::uint8_t header[plat::kUsbConfigurationDescriptorLength] = {};
  auto urb = DescriptorUrb(plat::kUsbConfigurationDescriptorType, 0, header, sizeof header);
  status_ = SubmitAndWait(target, urb.get());
  if (!plat::NtSuccess(status_)) return;
  descriptor_.resize(sim::GetLe16(header + 2));
  urb = DescriptorUrb(plat::kUsbConfigurationDescriptorType, 0, descriptor_.data(),
                      static_cast<std::uint32_t>(descriptor_.size()));
  status_ = SubmitAndWait(target, urb.get());
  if (!plat::NtSuccess(status_)) return;

  const auto length = static_cast<std::uint32_t>(descriptor_.size());
  std::vector<plat::UsbInterfaceListEntry> list;
  const std::uint8_t* start = descriptor_.data();
  // Collects alternate setting 0 of every interface; -1 matches any value. The first byte of a
  // descriptor is its length, so adding it moves the search past the one just found, and without
  // it the loop would find the same one forever.
  while (const std::uint8_t* found =
             plat::ParseConfigurationDescriptor(descriptor_.data(), length, start, -1, 0, -1, -1, -1)) {
    list.push_back(plat::UsbInterfaceListEntry{found, nullptr});
    start = found + found[0];
  }
  list.push_back(plat::UsbInterfaceListEntry{nullptr, nullptr});
  urb_ = plat::CreateConfigurationRequest(descriptor_.data(), length, list.data());
  if (urb_ == nullptr) {
    status_ = plat::kStatusInsufficientResources;
    return;
  }
  // These pointers lead into urb_, so they see the pipe handles that the select request below
  // fills in and last until the destructor frees it. The entry that ends the list has none and is
  // skipped.
  for (const auto& entry : list) {
    if (entry.Interface != nullptr) interfaces_.push_back(entry.Interface);
  }
  status_ = SubmitAndWait(target, urb_);
}

Configured::~Configured() {
  if (urb_ != nullptr) plat::FreePool(urb_);
}

plat::UsbPipeHandle Configured::Pipe(std::uint8_t endpoint) const {
  for (const auto* interface : interfaces_) {
    for (std::uint32_t p = 0; p < interface->NumberOfPipes; ++p) {
      if (interface->Pipes[p].EndpointAddress == endpoint) return interface->Pipes[p].PipeHandle;
    }
  }
  return nullptr;
}

const plat::UsbInterfaceInformation* Configured::Interface(std::size_t index) const {
  return index < interfaces_.size() ? interfaces_[index] : nullptr;
}

}  // namespace simtest
