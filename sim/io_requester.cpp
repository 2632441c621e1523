/*
 * Builds device-control and write requests and sends them to the driver stack. The Begin functions
 * prepare the buffers, move them into the request and return it in flight; Finish waits for it up
 * to a deadline. The remaining calls chain the two for callers that want a result at once. A null
 * request from a Begin function means it was refused before sending, with the reason in the status
 * argument.
 */
#include "sim/io_requester.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// An MDL over a caller's buffer, locked as the I/O manager locks it, or
// described as non-paged memory, or locked and mapped already.
plat::NtStatus DescribeBuffer(void* address, std::size_t length, RequestResources& resources,
                              BufferMemory memory = BufferMemory::Pageable) {
  resources.mdl = plat::AllocateMdl(address, static_cast<std::uint32_t>(length));
  if (resources.mdl == nullptr) return plat::kStatusInsufficientResources;
  // This memory cannot be paged out, so no lock is taken and mdlLocked stays false.
  if (memory == BufferMemory::NonPaged) {
    plat::host::BuildMdlForNonPagedPool(resources.mdl);
    return plat::kStatusSuccess;
  }
  resources.mdlLocked = plat::ProbeAndLockPages(resources.mdl);
  if (!resources.mdlLocked) {
    plat::FreeMdl(resources.mdl);
    // Cleared after the free, so that resources does not carry a dangling MDL.
    resources.mdl = nullptr;
    return plat::kStatusInsufficientResources;
  }
  // Asking for the system address here has the mapping in place before the driver sees the
  // request. If it fails, resources still holds the locked MDL.
  if (memory == BufferMemory::AlreadyMapped && plat::MdlSystemAddress(resources.mdl) == nullptr) {
    return plat::kStatusInsufficientResources;
  }
  return plat::kStatusSuccess;
}

}  // namespace

void FillStale(std::span<std::uint8_t> buffer, std::size_t from, std::uint8_t seed) {
  // The pattern depends on the position in the buffer, not on where filling starts. A start at or
  // past the end writes nothing.
  for (std::size_t i = from; i < buffer.size(); ++i) {
    buffer[i] = static_cast<std::uint8_t>(kStaleBytes[i % std::size(kStaleBytes)] ^ seed);
  }
}

plat::NtStatus IoRequester::Open(const std::u16string& name, plat::host::Caller caller, plat::FileObject** file) {
  return plat::host::OpenFile(top_(), name, caller, file);
}

plat::NtStatus IoRequester::Close(plat::FileObject* file) { return plat::host::CloseFile(top_(), file); }

std::unique_ptr<InFlightRequest> IoRequester::BeginIoControl(const ControlRequest& request, plat::NtStatus* status) {
  // The method normally comes from the low bits of the control code; an explicit one overrides
  // them, while the driver still receives the code unchanged.
  const TransferMethod method = request.method == TransferMethod::FromCode
                                    ? static_cast<TransferMethod>(request.code & kControlCodeMethodMask)
                                    : request.method;
  plat::host::RequestSpec params;
  params.majorFunction = request.internal ? plat::kIrpMjInternalDeviceControl : plat::kIrpMjDeviceControl;
  params.requestorMode = request.mode;
  params.fileObject = request.file;
  params.ioControlCode = request.code;
  params.inputLength = static_cast<std::uint32_t>(request.input.size());
  params.outputLength = static_cast<std::uint32_t>(request.output.size());

  RequestResources resources;
  *status = plat::kStatusSuccess;
  switch (method) {
    case TransferMethod::Buffered: {
      // One buffer serves both directions, so it takes the larger size. With 8 bytes in and 32 out
      // it has 32 bytes, and bytes 8 to 31 get the stale pattern, so output that the driver
      // reports but never wrote does not pass for zeros.
      resources.systemBuffer.resize(std::max(request.input.size(), request.output.size()));
      std::copy(request.input.begin(), request.input.end(), resources.systemBuffer.begin());
      FillStale(resources.systemBuffer, request.input.size(), staleSeed_.load());
      const std::span<std::uint8_t> output = request.output;
      // Runs at completion, after this function has returned, so the span is captured by value.
      // The caller's output memory must stay alive until then.
      resources.finish = [output](const RequestResult& result, RequestResources& held) {
        // The driver says how much output there is; it may not say more than
        // the caller's buffer holds.
        if (result.information > output.size()) {
          plat::host::VerifierFail("buffered I/O control reported " + std::to_string(result.information) +
                                   " output bytes for a buffer of " + std::to_string(output.size()));
        }
        // Limits the copy even when too much was reported: 40 bytes claimed for a buffer of 32
        // copies 32.
        const std::size_t count = std::min<std::size_t>(result.information, output.size());
        if (count != 0) std::memcpy(output.data(), held.systemBuffer.data(), count);
      };
      break;
    }
    case TransferMethod::InDirect:
    case TransferMethod::OutDirect:
      // In both direct methods the input is copied and the output is reached through an MDL. An
      // empty output gets no MDL.
      resources.systemBuffer.assign(request.input.begin(), request.input.end());
      if (!request.output.empty()) {
        *status = DescribeBuffer(request.output.data(), request.output.size(), resources, request.memory);
        if (!plat::NtSuccess(*status)) return nullptr;
        params.mdl = resources.mdl;
      }
      break;
    default:
      *status = plat::kStatusNotSupported;
      return nullptr;
  }
  // Moving a vector keeps its storage, so this address stays good when resources is moved into the
  // request. With no bytes the driver gets null.
  params.systemBuffer = resources.systemBuffer.empty() ? nullptr : resources.systemBuffer.data();
  return SendRequest(TargetOf(request.file), params, false, std::move(resources));
}

std::unique_ptr<InFlightRequest> IoRequester::BeginWrite(plat::FileObject* file, std::span<const std::uint8_t> bytes,
                                                         plat::NtStatus* status) {
  plat::host::RequestSpec params;
  params.majorFunction = plat::kIrpMjWrite;
  params.requestorMode = plat::RequestorMode::User;
  params.fileObject = file;
  params.writeLength = static_cast<std::uint32_t>(bytes.size());
  RequestResources resources;
  *status = plat::kStatusSuccess;
  // A write of zero bytes is still sent, with no MDL and a length of 0.
  if (!bytes.empty()) {
    // Locking asks for modify access; the bytes are only read.
    *status = DescribeBuffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), resources);
    if (!plat::NtSuccess(*status)) return nullptr;
    params.mdl = resources.mdl;
  }
  return SendRequest(TargetOf(file), params, false, std::move(resources));
}

RequestResult IoRequester::Finish(std::unique_ptr<InFlightRequest> request, plat::NtStatus status) {
  if (!request) {
    RequestResult refused;
    // Marked as completed so that callers can tell a refusal, which has a status, from a request
    // that ran out of time.
    refused.completed = true;
    refused.status = status;
    return refused;
  }
  return request->Wait(NewDeadline());
}

RequestResult IoRequester::IoControl(const ControlRequest& request) {
  plat::NtStatus status;
  // Kept apart from the Finish call: argument evaluation order is not fixed, so in a single
  // expression status could be read before it is written.
  auto sent = BeginIoControl(request, &status);
  return Finish(std::move(sent), status);
}

RequestResult IoRequester::DeviceIoControl(plat::FileObject* file, std::uint32_t code,
                                           std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                           TransferMethod method) {
  ControlRequest request;
  request.file = file;
  request.code = code;
  request.input = input;
  request.output = output;
  request.method = method;
  plat::NtStatus status;
  auto sent = BeginIoControl(request, &status);
  return Finish(std::move(sent), status);
}

RequestResult IoRequester::KernelIoControl(std::uint32_t code, std::span<const std::uint8_t> input,
                                           std::span<std::uint8_t> output, bool internal, TransferMethod method) {
  ControlRequest request;
  request.code = code;
  request.input = input;
  request.output = output;
  // The request is issued as the kernel's own, and no file object is set for it.
  request.mode = plat::RequestorMode::Kernel;
  request.internal = internal;
  request.method = method;
  plat::NtStatus status;
  auto sent = BeginIoControl(request, &status);
  return Finish(std::move(sent), status);
}

RequestResult IoRequester::Write(plat::FileObject* file, std::span<const std::uint8_t> bytes) {
  plat::NtStatus status;
  // The bytes must stay valid until Finish returns, since the MDL describes the caller's memory
  // and not a copy.
  auto sent = BeginWrite(file, bytes, &status);
  return Finish(std::move(sent), status);
}

}  // namespace sim
