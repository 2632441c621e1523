// Requests as callers outside the driver send them: opening and closing
// handles, I/O controls from a user-mode tool (user requestor, buffered or
// direct I/O as the code's method says) or from a kernel client, and
// writes with direct I/O.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/host/host.h"
#include "sim/request_sender.h"

namespace sim {

// The transfer type in the low two bits of a control code.
enum class TransferMethod : std::uint8_t {
  Buffered = 0,
  InDirect = 1,
  OutDirect = 2,
  Neither = 3,
  FromCode = 0xFF,
};
constexpr std::uint32_t kControlCodeMethodMask = 0x3;

// What the memory behind a direct-I/O buffer is: pageable (locked by the I/O
// manager), already given a system mapping by a driver above, or non-paged
// pool of a kernel caller (no locking, no mapping needed).
enum class BufferMemory : std::uint8_t { Pageable, AlreadyMapped, NonPaged };

// A buffered request's system buffer past the input holds whatever the
// pool held before, never zeros. The simulation writes this pattern there
// (byte i of the buffer: kStaleBytes[i % 4] ^ seed), so any output byte the
// driver reports without writing reaches the caller as stale bytes. Two
// seeds give different bytes at every offset: a byte that differs between
// two runs of the same request was not written by the driver.
inline constexpr std::uint8_t kStaleBytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
void FillStale(std::span<std::uint8_t> buffer, std::size_t from, std::uint8_t seed);

class IoRequester {
 public:
  using StackTop = std::function<plat::DeviceObject*()>;
  IoRequester(StackTop top, std::chrono::milliseconds deadline) : top_(std::move(top)), deadline_(deadline) {}

  plat::NtStatus Open(const std::u16string& name, plat::host::Caller caller, plat::FileObject** file);
  plat::NtStatus Close(plat::FileObject* file);

  // The seed of the stale bytes in later buffered requests' system buffers.
  void SetStaleSeed(std::uint8_t seed) { staleSeed_.store(seed); }

  // A user-mode tool's DeviceIoControl on an open handle. Buffered: one
  // system buffer of max(input, output) bytes with the input copied in, the
  // rest stale (FillStale), and Information bytes copied back. Direct: the
  // input in the system buffer, the output buffer described by a locked MDL.
  // METHOD_NEITHER is refused with STATUS_NOT_SUPPORTED without sending.
  RequestResult DeviceIoControl(plat::FileObject* file, std::uint32_t code, std::span<const std::uint8_t> input,
                                std::span<std::uint8_t> output, TransferMethod method = TransferMethod::FromCode);
  // The same from a kernel-mode client: kernel requestor, no file object.
  RequestResult KernelIoControl(std::uint32_t code, std::span<const std::uint8_t> input,
                                std::span<std::uint8_t> output, bool internal = false,
                                TransferMethod method = TransferMethod::FromCode);
  // A write with direct I/O: an MDL over the caller's bytes (none for 0 bytes).
  RequestResult Write(plat::FileObject* file, std::span<const std::uint8_t> bytes);

  // Not awaited; the spans must outlive the request.
  struct ControlRequest {
    plat::FileObject* file = nullptr;
    std::uint32_t code = 0;
    std::span<const std::uint8_t> input;
    std::span<std::uint8_t> output;
    plat::RequestorMode mode = plat::RequestorMode::User;
    bool internal = false;
    TransferMethod method = TransferMethod::FromCode;
    BufferMemory memory = BufferMemory::Pageable;
  };
  // Any of the above, awaited.
  RequestResult IoControl(const ControlRequest& request);
  // Null with *status set when the request could not be built.
  std::unique_ptr<InFlightRequest> BeginIoControl(const ControlRequest& request, plat::NtStatus* status);
  std::unique_ptr<InFlightRequest> BeginWrite(plat::FileObject* file, std::span<const std::uint8_t> bytes,
                                              plat::NtStatus* status);

 private:
  Deadline NewDeadline() const { return std::chrono::steady_clock::now() + deadline_; }
  RequestResult Finish(std::unique_ptr<InFlightRequest> request, plat::NtStatus status);
  // A request on a handle goes to the device it was opened on, as the I/O
  // manager sends it; one without a handle to the top of the stack.
  plat::DeviceObject* TargetOf(plat::FileObject* file) const {
    return file != nullptr ? plat::host::FileDevice(file) : top_();
  }

  StackTop top_;
  std::chrono::milliseconds deadline_;
  std::atomic<std::uint8_t> staleSeed_{0};
};

}  // namespace sim
