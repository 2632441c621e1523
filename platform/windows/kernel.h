// The one place that brings in the toolchain's kernel headers, and the casts
// between the platform's records and the kernel's own.
//
// The platform records are declared with the kernel's layouts (checked in
// layout_checks.cpp and usb_layout_checks.cpp), and the opaque platform
// objects are the kernel's objects, so every conversion here is a pointer
// reinterpretation and nothing is copied.
#pragma once

// wdm.h defines these two with its own bodies; without the guards the
// compiler's intrinsic header defines them first and C++ rejects the pair.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the toolchain header's own switch
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the toolchain header's own switch

#include <ntddk.h>
#include <usb.h>
#include <usbioctl.h>
// This header alone declares its calls without C linkage.
extern "C" {
#include <usbdlib.h>
}

#include <cstddef>
#include <type_traits>

#include "platform/io.h"
#include "platform/pool.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/types.h"

namespace plat::windows {

inline PIRP ToKernel(Irp* irp) { return reinterpret_cast<PIRP>(irp); }
inline const IRP* ToKernel(const Irp* irp) { return reinterpret_cast<const IRP*>(irp); }
inline Irp* FromKernel(PIRP irp) { return reinterpret_cast<Irp*>(irp); }

inline PDEVICE_OBJECT ToKernel(DeviceObject* device) { return reinterpret_cast<PDEVICE_OBJECT>(device); }
inline const DEVICE_OBJECT* ToKernel(const DeviceObject* device) {
  return reinterpret_cast<const DEVICE_OBJECT*>(device);
}
inline DeviceObject* FromKernel(PDEVICE_OBJECT device) { return reinterpret_cast<DeviceObject*>(device); }

inline PDRIVER_OBJECT ToKernel(DriverObject* driver) { return reinterpret_cast<PDRIVER_OBJECT>(driver); }
inline DriverObject* FromKernel(PDRIVER_OBJECT driver) { return reinterpret_cast<DriverObject*>(driver); }

inline PFILE_OBJECT ToKernel(FileObject* file) { return reinterpret_cast<PFILE_OBJECT>(file); }
inline const FILE_OBJECT* ToKernel(const FileObject* file) { return reinterpret_cast<const FILE_OBJECT*>(file); }
inline FileObject* FromKernel(PFILE_OBJECT file) { return reinterpret_cast<FileObject*>(file); }

inline PMDL ToKernel(Mdl* mdl) { return reinterpret_cast<PMDL>(mdl); }
inline const MDL* ToKernel(const Mdl* mdl) { return reinterpret_cast<const MDL*>(mdl); }
inline Mdl* FromKernel(PMDL mdl) { return reinterpret_cast<Mdl*>(mdl); }

inline PKEVENT ToKernel(KernelEvent* event) { return reinterpret_cast<PKEVENT>(event->opaque); }
inline const KEVENT* ToKernel(const KernelEvent* event) { return reinterpret_cast<const KEVENT*>(event->opaque); }
inline PKMUTEX ToKernel(KernelMutex* mutex) { return reinterpret_cast<PKMUTEX>(mutex->opaque); }
inline PKSPIN_LOCK ToKernel(SpinLock* lock) { return reinterpret_cast<PKSPIN_LOCK>(lock->opaque); }

inline PUNICODE_STRING ToKernel(UnicodeString* text) { return reinterpret_cast<PUNICODE_STRING>(text); }
// The kernel's prototypes take names without const even where they only read.
inline PUNICODE_STRING ToKernel(const UnicodeString* text) {
  return reinterpret_cast<PUNICODE_STRING>(const_cast<UnicodeString*>(text));
}
inline UnicodeString* FromKernel(PUNICODE_STRING text) { return reinterpret_cast<UnicodeString*>(text); }
inline const UnicodeString* FromKernel(const UNICODE_STRING* text) {
  return reinterpret_cast<const UnicodeString*>(text);
}

inline const GUID* ToKernel(const Guid* guid) { return reinterpret_cast<const GUID*>(guid); }
inline PIO_STATUS_BLOCK ToKernel(IoStatusBlock* block) { return reinterpret_cast<PIO_STATUS_BLOCK>(block); }
inline IoStatusBlock* FromKernel(PIO_STATUS_BLOCK block) { return reinterpret_cast<IoStatusBlock*>(block); }
inline PDEVICE_CAPABILITIES ToKernel(DeviceCapabilities* capabilities) {
  return reinterpret_cast<PDEVICE_CAPABILITIES>(capabilities);
}
inline DeviceCapabilities* FromKernel(PDEVICE_CAPABILITIES capabilities) {
  return reinterpret_cast<DeviceCapabilities*>(capabilities);
}

// The platform's callbacks have the kernel's x64 calling convention and
// argument classes (32-bit status, pointers, a byte, a 4-byte power state),
// so a routine of one type may be installed where the other is expected.
// The detour through a pointer to a function without parameters is the
// language's way of saying so on purpose.
template <typename Routine>
struct RoutineShape;
template <typename Result, typename... Arguments>
struct RoutineShape<Result (*)(Arguments...)> {
  static constexpr std::size_t kArguments = sizeof...(Arguments);
  static constexpr bool kReturnsVoid = std::is_void_v<Result>;
};

template <typename To, typename From>
To FunctionCast(From routine) {
  static_assert(RoutineShape<To>::kArguments == RoutineShape<From>::kArguments &&
                RoutineShape<To>::kReturnsVoid == RoutineShape<From>::kReturnsVoid);
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(routine));
}

// A relative time-out for the kernel's waits: negative 100 ns counts; null
// waits without a limit.
inline PLARGE_INTEGER RelativeTimeout(std::int64_t timeout100ns, LARGE_INTEGER* storage) {
  if (timeout100ns == kWaitForever) return nullptr;
  storage->QuadPart = timeout100ns > 0 ? -timeout100ns : 0;
  return storage;
}

// Waits report only success or time-out; an abandoned mutex is still owned
// by the waiter, so it counts as success.
inline NtStatus WaitResult(NTSTATUS status) {
  return status == STATUS_TIMEOUT ? kStatusTimeout : kStatusSuccess;
}

// Tag of the platform's own short-lived allocations.
constexpr std::uint32_t kPlatformPoolTag = PoolTag("200M");

}  // namespace plat::windows
