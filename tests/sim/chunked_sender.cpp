/*
 * Pushes one buffer through a USB pipe in pieces, with a single request and a single URB that are
 * refilled for each piece. The constructor submits the first piece, and from then on the
 * completion routine drives the chain: it counts the bytes, then either submits the next piece or
 * records the final status and wakes waiters. The first failed piece ends the chain. At most one
 * piece is in flight, which is what lets the request and URB be reused.
 */
#include "chunked_sender.h"

#include <algorithm>

namespace simtest {

ChunkedSender::ChunkedSender(plat::DeviceObject* target, plat::UsbPipeHandle pipe, std::vector<std::uint8_t> data,
                             std::uint32_t chunk)
    : target_(target), pipe_(pipe), data_(std::move(data)), chunk_(chunk),
      irp_(plat::AllocateIrp(plat::StackSizeOf(target))) {
  SubmitNext();
}

ChunkedSender::~ChunkedSender() {
  // Freed only once the chain has ended; after a timeout the stack may still hold the request.
  if (Wait(Soon())) plat::FreeIrp(irp_);
}

void ChunkedSender::SubmitNext() {
  // With 10 bytes and a chunk of 4 the pieces are 4, 4 and 2. An empty buffer still sends one
  // zero-length URB. The chunk must not be zero, or offset_ would never advance.
  const std::uint32_t length = std::min<std::uint32_t>(chunk_, static_cast<std::uint32_t>(data_.size()) - offset_);
  urb_ = plat::UrbBulkOrInterruptTransfer{};
  urb_.Hdr.Length = sizeof urb_;
  urb_.Hdr.Function = plat::kUrbFunctionBulkOrInterruptTransfer;
  urb_.PipeHandle = pipe_;
  urb_.TransferFlags = plat::kUsbdShortTransferOk;
  urb_.TransferBuffer = data_.data() + offset_;
  urb_.TransferBufferLength = length;
  offset_ += length;
  ++submitted_;
  plat::SetNextStackSubmitUrb(irp_, &urb_);
  plat::SetCompletionRoutine(irp_, &ChunkedSender::OnComplete, this, true, true, true);
  (void)plat::CallDriver(target_, irp_);
}

plat::NtStatus ChunkedSender::OnComplete(plat::DeviceObject*, plat::Irp* irp, void* context) {
  auto* self = static_cast<ChunkedSender*>(context);
  const plat::NtStatus status = plat::IrpStatus(irp);
  if (plat::NtSuccess(status)) self->moved_ += self->urb_.TransferBufferLength;
  // offset_ already covers the piece that just finished, so equality means nothing is left to
  // send.
  if (plat::NtSuccess(status) && self->offset_ < self->data_.size()) {
    self->SubmitNext();
    return plat::kStatusMoreProcessingRequired;
  }
  std::lock_guard lock(self->mutex_);
  self->done_ = true;
  self->status_ = status;
  self->doneChanged_.notify_all();
  return plat::kStatusMoreProcessingRequired;
}

bool ChunkedSender::Wait(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return doneChanged_.wait_until(lock, deadline, [this] { return done_; });
}

plat::NtStatus ChunkedSender::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::uint32_t ChunkedSender::Moved() const {
  std::lock_guard lock(mutex_);
  return moved_;
}

std::uint32_t ChunkedSender::Submitted() const {
  std::lock_guard lock(mutex_);
  return submitted_;
}

}  // namespace simtest
