// Layout of the host's IRP: an array of stack locations with a current
// index, the final status, cancellation state and the verifier's bookkeeping.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/io.h"

namespace plat {

namespace host::internal {

struct StackLocation {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  bool markedPending = false;
  DeviceObject* device = nullptr;
  FileObject* fileObject = nullptr;
  std::uint32_t ioControlCode = 0;
  std::uint32_t inputLength = 0;
  std::uint32_t outputLength = 0;
  std::uint32_t writeLength = 0;
  void* argument1 = nullptr;
  void* argument2 = nullptr;
  PowerType powerType = PowerType::System;
  std::uint32_t powerState = 0;
  DeviceCapabilities* capabilities = nullptr;
  CompletionRoutine routine = nullptr;
  void* context = nullptr;
  bool onSuccess = false;
  bool onError = false;
  bool onCancel = false;
};

// Per location: which CallDriver last entered it, whether that call returned
// STATUS_PENDING, and whether the location was marked pending when
// completion passed it. Lets the pending protocol be checked whichever of
// "dispatch returned" and "completion passed" happens first.
struct LocationCheck {
  std::uint64_t generation = 0;
  bool returnedPending = false;
  std::uint64_t passedGeneration = 0;
  bool markedAtPass = false;
};

enum class IrpKind : std::uint8_t {
  Allocated,  // AllocateIrp: the driver frees it
  SubmitUrb,  // BuildSubmitUrbRequest: freed by the system at completion
  Host,       // host::BuildRequest: the requester frees it after completion
};

enum class IrpState : std::uint8_t {
  Owned,       // a driver (or its completion routine) owns it
  Completing,  // CompleteRequest is walking up the stack
  Done,        // completion ran off the top
};

constexpr std::uint32_t kIrpMagic = 0x20505249;  // "IRP "

}  // namespace host::internal

struct Irp {
  std::uint32_t magic = host::internal::kIrpMagic;
  host::internal::IrpKind kind = host::internal::IrpKind::Allocated;
  std::uint8_t stackCount = 0;
  std::mutex lock;
  std::condition_variable doneCondition;
  int current = 0;  // index of the current location; stackCount when none
  NtStatus status = kStatusSuccess;
  std::uintptr_t information = 0;
  bool pendingReturned = false;
  bool cancel = false;
  RequestorMode requestorMode = RequestorMode::Kernel;
  void* systemBuffer = nullptr;
  Mdl* mdl = nullptr;
  std::function<void(Irp*)> cancelHandler;
  host::internal::IrpState state = host::internal::IrpState::Owned;
  std::uint64_t touches = 0;  // CallDriver and CompleteRequest calls so far
  std::uint64_t nextGeneration = 0;
  int activeCalls = 0;    // CallDriver frames still running for it
  bool released = false;  // freed; deleted once no CallDriver frame uses it
  KernelEvent* event = nullptr;
  IoStatusBlock* ioStatus = nullptr;
  std::vector<host::internal::StackLocation> locations;
  std::vector<host::internal::LocationCheck> checks;
};

namespace host::internal {

// Creates an IRP with `stackSize` locations, tracked as live; null when an
// injected fault fails the "Irp " pseudo-tag.
Irp* NewIrp(std::uint8_t stackSize, IrpKind kind);
// Frees an IRP after the checks: live, and not owned by a lower driver.
void ReleaseIrp(Irp* irp, const char* operation);
// Ends a CallDriver frame; deletes the IRP when it was freed meanwhile.
void EndCallFrame(Irp* irp);
// Verifies that irp is a live IRP; reports and returns false otherwise.
bool CheckIrp(const Irp* irp, const char* operation);

}  // namespace host::internal
}  // namespace plat
