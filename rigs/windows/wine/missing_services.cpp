#include "rigs/windows/wine/missing_services.h"

#include <new>

#include "rigs/windows/wine/power_requests.h"

namespace winebus {
namespace {

// Calls and what they asked, for the report.
volatile long gReferenceCalls = 0;
volatile long gTypesRead = 0;
volatile long gSaveCalls = 0;
volatile long gRestoreCalls = 0;
volatile LONG64 gSavedMasks = 0;
volatile long gPowerCalls = 0;
volatile long gPowerFailures = 0;  // requests that could not be sent
char gPowerStates[64] = "";  // "D3 D0 ...": the device states asked for, in order
KSPIN_LOCK gPowerStatesLock = 0;  // zero: released
volatile long gReportCalls = 0;
volatile long gReportsDelivered = 0;
volatile long gReportsPending = 0;
TargetChangeListener gListener = nullptr;

constexpr LONGLONG kPollInterval = -10LL * 10000;  // 10 ms, relative, 100 ns units
constexpr int kPendingPolls = 3000;

LONG64 FetchOr(volatile LONG64* target, LONG64 bits) {
  return __atomic_fetch_or(target, bits, __ATOMIC_SEQ_CST);
}

void NoteState(DEVICE_POWER_STATE state) {
  KIRQL irql;
  KeAcquireSpinLock(&gPowerStatesLock, &irql);
  size_t used = 0;
  while (gPowerStates[used] != '\0') ++used;
  if (used + 4 < sizeof gPowerStates) {
    if (used != 0) gPowerStates[used++] = ' ';
    gPowerStates[used++] = 'D';
    gPowerStates[used++] = static_cast<char>('0' + (static_cast<int>(state) - 1));
    gPowerStates[used] = '\0';
  }
  KeReleaseSpinLock(&gPowerStatesLock, irql);
}

struct TargetReport {
  GUID event;
  ULONG customDataSize;
  PDEVICE_CHANGE_COMPLETE_CALLBACK callback;
  void* context;
  UCHAR customData[1];  // customDataSize bytes
};

void NTAPI DeliverReport(void* context) {
  auto* report = static_cast<TargetReport*>(context);
  if (gListener != nullptr) gListener(report->event, report->customData, report->customDataSize);
  if (report->callback != nullptr) report->callback(report->context);
  operator delete(report, std::nothrow);
  InterlockedIncrement(&gReportsDelivered);
  InterlockedDecrement(&gReportsPending);
}

// The object types a driver names by the kernel's exported variables.
constexpr const wchar_t* kExportedTypes[] = {L"PsThreadType", L"PsProcessType", L"IoFileObjectType",
                                             L"ExEventObjectType"};

// Wine's object type for what the driver passed. The driver reads the
// exported variable once more than Wine's exports allow (Windows exports a
// pointer to the type's pointer, Wine the type's pointer), so it passes the
// type object's first word; that is mapped back to the type.
POBJECT_TYPE WineObjectType(POBJECT_TYPE given) {
  if (given == nullptr) return given;
  for (const wchar_t* name : kExportedTypes) {
    UNICODE_STRING routine;
    RtlInitUnicodeString(&routine, name);
    auto* exported = static_cast<POBJECT_TYPE*>(MmGetSystemRoutineAddress(&routine));
    if (exported == nullptr || *exported == nullptr) continue;
    if (given == *exported) return given;
    if (given == *reinterpret_cast<POBJECT_TYPE*>(*exported)) {
      InterlockedIncrement(&gTypesRead);
      return *exported;
    }
  }
  return given;
}

}  // namespace

NTSTATUS NTAPI ReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type, KPROCESSOR_MODE mode,
                                       PVOID* object, POBJECT_HANDLE_INFORMATION information) {
  InterlockedIncrement(&gReferenceCalls);
  return ObReferenceObjectByHandle(handle, access, WineObjectType(type), mode, object, information);
}

// Under Wine a kernel driver runs in user-mode threads, and the host kernel
// saves and restores every thread's own vector registers when it switches
// threads: there is nothing to save, only the request to keep.
NTSTATUS NTAPI SaveExtendedProcessorState(ULONG64 mask, PXSTATE_SAVE save) {
  InterlockedIncrement(&gSaveCalls);
  FetchOr(&gSavedMasks, static_cast<LONG64>(mask));
  RtlZeroMemory(save, sizeof *save);
  return STATUS_SUCCESS;
}

void NTAPI RestoreExtendedProcessorState(PXSTATE_SAVE) { InterlockedIncrement(&gRestoreCalls); }

// The power manager's part: the IRP goes to the top of the device's stack,
// so the driver's own power dispatch handles it.
NTSTATUS NTAPI RequestPowerIrp(PDEVICE_OBJECT device, UCHAR minorFunction, POWER_STATE state,
                               PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* irpOut) {
  InterlockedIncrement(&gPowerCalls);
  if (minorFunction != IRP_MN_SET_POWER && minorFunction != IRP_MN_QUERY_POWER) return STATUS_INVALID_PARAMETER_2;
  NoteState(state.DeviceState);
  const NTSTATUS status = StartPowerIrp(device, minorFunction, DevicePowerState, state, completion, context, irpOut);
  if (!NT_SUCCESS(status)) InterlockedIncrement(&gPowerFailures);
  return status;
}

// Wine has no listeners for custom target-device-change events: the report
// goes to the rig's display client from a thread of its own, then the
// caller's callback frees the notification, as the Plug and Play manager
// does once every listener has had it.
NTSTATUS NTAPI ReportTargetDeviceChangeAsynchronous(PDEVICE_OBJECT, PVOID notification,
                                                    PDEVICE_CHANGE_COMPLETE_CALLBACK callback, PVOID context) {
  InterlockedIncrement(&gReportCalls);
  const auto* custom = static_cast<const TARGET_DEVICE_CUSTOM_NOTIFICATION*>(notification);
  const ULONG header = FIELD_OFFSET(TARGET_DEVICE_CUSTOM_NOTIFICATION, CustomDataBuffer);
  if (custom == nullptr || custom->Size < header) return STATUS_INVALID_PARAMETER;
  const ULONG customDataSize = custom->Size - header;
  auto* report = static_cast<TargetReport*>(operator new(sizeof(TargetReport) + customDataSize, std::nothrow));
  if (report == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  report->event = custom->Event;
  report->customDataSize = customDataSize;
  report->callback = callback;
  report->context = context;
  RtlCopyMemory(report->customData, custom->CustomDataBuffer, customDataSize);
  InterlockedIncrement(&gReportsPending);
  if (!StartThread(DeliverReport, report)) {
    InterlockedDecrement(&gReportsPending);
    operator delete(report, std::nothrow);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_PENDING;
}

void ListenForTargetChanges(TargetChangeListener listener) {
  gListener = listener;
}

void WaitForTargetChanges() {
  for (int polls = 0; polls < kPendingPolls && gReportsPending != 0; ++polls) {
    LARGE_INTEGER wait;
    wait.QuadPart = kPollInterval;
    KeDelayExecutionThread(KernelMode, FALSE, &wait);
  }
}

void ReportMissingServiceCalls(FILE* file) {
  std::fprintf(file, "replaced ObReferenceObjectByHandle calls %ld types read through once more %ld\n",
               gReferenceCalls, gTypesRead);
  std::fprintf(file, "replaced KeSaveExtendedProcessorState calls %ld masks %#llx\n", gSaveCalls,
               static_cast<unsigned long long>(gSavedMasks));
  std::fprintf(file, "replaced KeRestoreExtendedProcessorState calls %ld\n", gRestoreCalls);
  std::fprintf(file, "replaced PoRequestPowerIrp calls %ld states %s refused %ld\n", gPowerCalls,
               gPowerStates[0] != '\0' ? gPowerStates : "none", gPowerFailures);
  std::fprintf(file, "replaced IoReportTargetDeviceChangeAsynchronous calls %ld delivered %ld\n", gReportCalls,
               gReportsDelivered);
}

}  // namespace winebus
