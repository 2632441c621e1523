// Kernel services Wine 8.0 lacks or leaves unimplemented, given working
// versions bound into the driver by stub_replacements.h, and what the
// driver asked of them for the harness's report.
#pragma once
#include <cstdio>

// The toolchain's kernel headers, as the driver's platform layer includes them.
#include "platform/windows/kernel.h"

namespace winebus {

NTSTATUS NTAPI ReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type, KPROCESSOR_MODE mode,
                                       PVOID* object, POBJECT_HANDLE_INFORMATION information);
NTSTATUS NTAPI SaveExtendedProcessorState(ULONG64 mask, PXSTATE_SAVE save);
void NTAPI RestoreExtendedProcessorState(PXSTATE_SAVE save);
NTSTATUS NTAPI RequestPowerIrp(PDEVICE_OBJECT device, UCHAR minorFunction, POWER_STATE state,
                               PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* irp);
NTSTATUS NTAPI ReportTargetDeviceChangeAsynchronous(PDEVICE_OBJECT device, PVOID notification,
                                                    PDEVICE_CHANGE_COMPLETE_CALLBACK callback, PVOID context);

// Who hears the driver's target-device-change reports (the rig's display
// client): called on a thread of its own, one report at a time.
using TargetChangeListener = void (*)(const GUID& event, const UCHAR* customData, ULONG customDataSize);
void ListenForTargetChanges(TargetChangeListener listener);
// Returns once every report delivered so far has reached the listener.
void WaitForTargetChanges();

// One line per service: how often the driver called it, and what it asked.
void ReportMissingServiceCalls(FILE* file);

}  // namespace winebus
