// One I/O-control request as the code handlers see it: the lengths and the
// system buffer taken from the request once, and the status and Information
// the request will be completed with. The readers and writers here keep every
// access inside the lengths the caller gave.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "platform/io.h"
#include "platform/memory.h"
#include "public/byte_order.h"
#include "public/control_requests.h"

namespace usbdisp {

struct ControlRequest {
  plat::DeviceObject* Device;
  DeviceExtension* Extension;
  plat::Irp* Irp;
  std::uint32_t Code;
  std::uint32_t InputLength;
  std::uint32_t OutputLength;
  // Input and output share it (METHOD_BUFFERED); null when the caller gave none.
  std::uint8_t* Buffer;
  plat::NtStatus Status;
  std::uintptr_t Information;
};

using ControlHandler = void (*)(ControlRequest* request);

inline void Succeed(ControlRequest* request, std::uintptr_t information) {
  request->Status = plat::kStatusSuccess;
  request->Information = information;
}
// Every failure returns no data.
inline void Fail(ControlRequest* request, plat::NtStatus status) {
  request->Status = status;
  request->Information = 0;
}

[[nodiscard]] inline bool InputHolds(const ControlRequest* request, std::uint32_t bytes) {
  return request->Buffer != nullptr && request->InputLength >= bytes;
}
[[nodiscard]] inline bool OutputHolds(const ControlRequest* request, std::uint32_t bytes) {
  return request->Buffer != nullptr && request->OutputLength >= bytes;
}

// Input fields; a field that the input does not hold reads as 0.
inline std::uint8_t InputByte(const ControlRequest* request, std::uint32_t offset) {
  return InputHolds(request, offset + 1) ? request->Buffer[offset] : 0;
}
inline std::uint16_t InputLe16(const ControlRequest* request, std::uint32_t offset) {
  return InputHolds(request, offset + 2) ? GetLe16(request->Buffer + offset) : 0;
}
inline std::uint32_t InputLe32(const ControlRequest* request, std::uint32_t offset) {
  return InputHolds(request, offset + 4) ? GetLe32(request->Buffer + offset) : 0;
}

// Answers one 32-bit value, or bytes copied from the device record.
inline void AnswerValue(ControlRequest* request, std::uint32_t value) {
  if (!OutputHolds(request, kControlValueSize)) {
    Fail(request, plat::kStatusBufferTooSmall);
    return;
  }
  PutLe32(request->Buffer, value);
  Succeed(request, kControlValueSize);
}
inline void AnswerBytes(ControlRequest* request, const void* bytes, std::uint32_t size) {
  if (!OutputHolds(request, size)) {
    Fail(request, plat::kStatusBufferTooSmall);
    return;
  }
  plat::CopyMemory(request->Buffer, bytes, size);
  Succeed(request, size);
}

}  // namespace usbdisp
