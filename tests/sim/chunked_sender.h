// Sends one buffer as several URBs on one request, re-submitting the request
// from its own completion routine, as a driver's chunked data transfer does.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/io.h"
#include "platform/usb.h"
#include "urb_client.h"

namespace simtest {

class ChunkedSender {
 public:
  ChunkedSender(plat::DeviceObject* target, plat::UsbPipeHandle pipe, std::vector<std::uint8_t> data,
                std::uint32_t chunk);
  ~ChunkedSender();
  bool Wait(Clock::time_point deadline);
  plat::NtStatus Status() const;
  std::uint32_t Moved() const;  // sum of the counts the completed chunks reported
  std::uint32_t Submitted() const;

 private:
  static plat::NtStatus OnComplete(plat::DeviceObject* device, plat::Irp* irp, void* context);
  void SubmitNext();

  plat::DeviceObject* target_;
  plat::UsbPipeHandle pipe_;
  std::vector<std::uint8_t> data_;
  std::uint32_t chunk_;
  std::uint32_t offset_ = 0;
  std::uint32_t submitted_ = 0;
  std::uint32_t moved_ = 0;
  plat::Irp* irp_;
  plat::UrbBulkOrInterruptTransfer urb_{};
  mutable std::mutex mutex_;
  std::condition_variable doneChanged_;
  bool done_ = false;
  plat::NtStatus status_ = plat::kStatusPending;
};

}  // namespace simtest
