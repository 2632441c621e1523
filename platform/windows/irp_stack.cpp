// The request's stack locations: this driver's (current) and the lower
// driver's (next).
#include "platform/windows/kernel.h"

namespace plat {

using windows::FromKernel;
using windows::FunctionCast;
using windows::ToKernel;

namespace {

// The accessor takes the request without const; reading needs no more.
PIO_STACK_LOCATION Current(const Irp* irp) { return IoGetCurrentIrpStackLocation(const_cast<PIRP>(ToKernel(irp))); }

}  // namespace

std::uint8_t IrpMajorFunction(const Irp* irp) { return Current(irp)->MajorFunction; }

std::uint8_t IrpMinorFunction(const Irp* irp) { return Current(irp)->MinorFunction; }

FileObject* IrpFileObject(const Irp* irp) { return FromKernel(Current(irp)->FileObject); }

std::uint32_t IrpIoControlCode(const Irp* irp) { return Current(irp)->Parameters.DeviceIoControl.IoControlCode; }

std::uint32_t IrpInputBufferLength(const Irp* irp) {
  return Current(irp)->Parameters.DeviceIoControl.InputBufferLength;
}

std::uint32_t IrpOutputBufferLength(const Irp* irp) {
  return Current(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

std::uint32_t IrpWriteLength(const Irp* irp) { return Current(irp)->Parameters.Write.Length; }

void* IrpArgument1(const Irp* irp) { return Current(irp)->Parameters.Others.Argument1; }

PowerType IrpPowerType(const Irp* irp) {
  return Current(irp)->Parameters.Power.Type == ::DevicePowerState ? PowerType::Device : PowerType::System;
}

// The power state is a union of the system and device enumerations, both
// 32 bits wide; either reading gives the same number.
std::uint32_t IrpPowerState(const Irp* irp) {
  return static_cast<std::uint32_t>(Current(irp)->Parameters.Power.State.DeviceState);
}

DeviceCapabilities* IrpCapabilities(const Irp* irp) {
  return FromKernel(Current(irp)->Parameters.DeviceCapabilities.Capabilities);
}

void CopyCurrentStackLocationToNext(Irp* irp) { IoCopyCurrentIrpStackLocationToNext(ToKernel(irp)); }

void SkipCurrentStackLocation(Irp* irp) { IoSkipCurrentIrpStackLocation(ToKernel(irp)); }

void SetCompletionRoutine(Irp* irp, CompletionRoutine routine, void* context, bool onSuccess, bool onError,
                          bool onCancel) {
  IoSetCompletionRoutine(ToKernel(irp), FunctionCast<PIO_COMPLETION_ROUTINE>(routine), context, onSuccess ? TRUE : FALSE,
                         onError ? TRUE : FALSE, onCancel ? TRUE : FALSE);
}

// Argument1 shares its place with the output length and Argument2 with the
// input length, so the arguments are written before the control code.
void SetNextStackSubmitUrb(Irp* irp, void* urb) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(ToKernel(irp));
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->MinorFunction = 0;
  next->Parameters.Others.Argument1 = urb;
  next->Parameters.Others.Argument2 = nullptr;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
}

void SetNextStackQueryCapabilities(Irp* irp, DeviceCapabilities* capabilities) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(ToKernel(irp));
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = IRP_MN_QUERY_CAPABILITIES;
  next->Parameters.DeviceCapabilities.Capabilities = ToKernel(capabilities);
}

}  // namespace plat
