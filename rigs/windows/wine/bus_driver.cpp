// A USB bus for Wine only: a root-enumerated bus device that reports one
// child, the emulated adapter, and answers the child's Plug and Play requests
// and URBs from the emulator in this process. Under Wine a kernel driver is
// a user process, so this driver may use the C++ runtime; it never ships.
// The toolchain's kernel headers, as the driver's platform layer includes them.
#include "platform/windows/kernel.h"

#include <cwchar>

#include "rigs/windows/wine/bus_removal.h"
#include "rigs/windows/wine/control_requests.h"
#include "rigs/windows/wine/emulated_adapter.h"
#include "rigs/windows/screen_wire.h"
#include "rigs/windows/wine/stub_replacements.h"
#include "rigs/windows/wine/urb_service.h"

namespace winebus {
namespace {

enum class Role { Bus, Child, Screen };

struct Extension {
  Role role;
  DEVICE_OBJECT* lower;  // bus: the root device below it
  DEVICE_OBJECT* child;  // bus: the adapter's device
};

// Where the harness leaves what it saw: the adapter's counters and screen.
constexpr char kReportPathA[] = "C:\\usbdisp-wine\\adapter.txt";
constexpr char kRequestsPath[] = "C:\\usbdisp-wine\\requests.txt";
constexpr char kRequesterScreenPath[] = "C:\\usbdisp-wine\\requester-screen.png";
constexpr char kScreenPath[] = "C:\\usbdisp-wine\\screen.png";
constexpr ULONG kChildAddress = 1;
constexpr wchar_t kFunctionDriver[] = L"usbdisp.sys";

Extension* ExtensionOf(DEVICE_OBJECT* device) { return static_cast<Extension*>(device->DeviceExtension); }

// The removal under load: the bus, whether it still reports the adapter,
// and what of the removal has reached the adapter's device.
constexpr LONGLONG kCallersTimeout = -5LL * 1000 * 10000;   // relative, 100 ns units
constexpr LONGLONG kRemovalTimeout = -30LL * 1000 * 10000;
DEVICE_OBJECT* gBus = nullptr;
volatile long gAdapterGone = 0;
volatile long gSurpriseSeen = 0;
volatile long gBusGoing = 0;
volatile long gScreenKept = 0;
KEVENT gCallersStopped;
KEVENT gAdapterRemoved;

bool Wait(KEVENT* event, LONGLONG timeout100ns) {
  LARGE_INTEGER timeout;
  timeout.QuadPart = timeout100ns;
  return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
}

NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// A multi-string (or, with one entry, a string) in pool the caller frees,
// built from the adapter's own descriptor: "USB\VID_xxxx&PID_xxxx" and kin.
WCHAR* IdString(BUS_QUERY_ID_TYPE type) {
  unsigned vid = 0, pid = 0, cls = 0;
  if (!AdapterIds(&vid, &pid, &cls)) return nullptr;
  constexpr size_t kChars = 128;
  auto* id = static_cast<WCHAR*>(ExAllocatePool(PagedPool, kChars * sizeof(WCHAR)));
  if (id == nullptr) return nullptr;
  RtlZeroMemory(id, kChars * sizeof(WCHAR));
  int n = 0;
  switch (type) {
    case BusQueryDeviceID:
      n = swprintf(id, kChars, L"USB\\VID_%04X&PID_%04X", vid, pid);
      break;
    case BusQueryInstanceID:
      n = swprintf(id, kChars, L"%u", static_cast<unsigned>(kChildAddress));
      break;
    case BusQueryHardwareIDs:
      n = swprintf(id, kChars, L"USB\\VID_%04X&PID_%04X", vid, pid);
      break;
    case BusQueryCompatibleIDs:
      n = swprintf(id, kChars, L"USB\\Class_%02X", cls);
      break;
    default:
      ExFreePool(id);
      return nullptr;
  }
  if (n < 0) {
    ExFreePool(id);
    return nullptr;
  }
  return id;  // zero-filled: every string ends in two zero characters
}

NTSTATUS ChildPnp(DEVICE_OBJECT* device, IRP* irp) {
  IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
      StartRequester(device, kRequestsPath, kRequesterScreenPath);
      return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_SURPRISE_REMOVAL:
      if (gAdapterGone != 0) {
        InterlockedExchange(&gSurpriseSeen, 1);
        Wait(&gCallersStopped, kCallersTimeout);
      }
      return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_REMOVE_DEVICE:
      // Reported gone: the device goes now. Otherwise the bus deletes the
      // child when it goes itself.
      if (gAdapterGone != 0 && gBus != nullptr && ExtensionOf(gBus)->child == device) {
        ExtensionOf(gBus)->child = nullptr;
        Complete(irp, STATUS_SUCCESS);
        IoDeleteDevice(device);
        KeSetEvent(&gAdapterRemoved, IO_NO_INCREMENT, FALSE);
        return STATUS_SUCCESS;
      }
      return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_CAPABILITIES: {
      DEVICE_CAPABILITIES* caps = stack->Parameters.DeviceCapabilities.Capabilities;
      caps->Removable = TRUE;
      caps->SurpriseRemovalOK = TRUE;
      caps->UniqueID = TRUE;
      caps->Address = kChildAddress;
      caps->UINumber = kChildAddress;
      caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
      for (int s = PowerSystemSleeping1; s < PowerSystemMaximum; ++s) caps->DeviceState[s] = PowerDeviceD3;
      return Complete(irp, STATUS_SUCCESS);
    }
    case IRP_MN_QUERY_ID: {
      WCHAR* id = IdString(stack->Parameters.QueryId.IdType);
      if (id == nullptr) return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
      return Complete(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(id));
    }
    case IRP_MN_QUERY_DEVICE_RELATIONS:
      if (stack->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation) {
        auto* relations = static_cast<DEVICE_RELATIONS*>(ExAllocatePool(PagedPool, sizeof(DEVICE_RELATIONS)));
        if (relations == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
        relations->Count = 1;
        relations->Objects[0] = device;
        ObReferenceObject(device);
        return Complete(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(relations));
      }
      break;
    default:
      break;
  }
  return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
}

NTSTATUS ForwardAndWait(DEVICE_OBJECT* lower, IRP* irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(
      irp,
      [](DEVICE_OBJECT*, IRP*, void* event) -> NTSTATUS {
        KeSetEvent(static_cast<KEVENT*>(event), IO_NO_INCREMENT, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(lower, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

NTSTATUS PassDown(DEVICE_OBJECT* lower, IRP* irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(lower, irp);
}

NTSTATUS BusPnp(DEVICE_OBJECT* device, IRP* irp) {
  Extension* ext = ExtensionOf(device);
  IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      const NTSTATUS status = ForwardAndWait(ext->lower, irp);
      if (NT_SUCCESS(status)) IoInvalidateDeviceRelations(ext->lower, BusRelations);
      return Complete(irp, status);
    }
    case IRP_MN_QUERY_DEVICE_RELATIONS:
      if (stack->Parameters.QueryDeviceRelations.Type == BusRelations && gAdapterGone != 0) {
        auto* relations = static_cast<DEVICE_RELATIONS*>(ExAllocatePool(PagedPool, sizeof(DEVICE_RELATIONS)));
        if (relations == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
        relations->Count = 0;
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
      } else if (stack->Parameters.QueryDeviceRelations.Type == BusRelations && ext->child != nullptr) {
        auto* relations = static_cast<DEVICE_RELATIONS*>(ExAllocatePool(PagedPool, sizeof(DEVICE_RELATIONS)));
        if (relations == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
        relations->Count = 1;
        relations->Objects[0] = ext->child;
        ObReferenceObject(ext->child);
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
      }
      return PassDown(ext->lower, irp);
    case IRP_MN_REMOVE_DEVICE: {
      // What the adapter went through, kept for the test before it goes.
      InterlockedExchange(&gBusGoing, 1);
      WaitForRequester();
      WriteReport(kReportPathA);
      AppendReplacementCalls(kReportPathA);
      KeepScreen();
      irp->IoStatus.Status = STATUS_SUCCESS;
      DEVICE_OBJECT* lower = ext->lower;
      const NTSTATUS status = PassDown(lower, irp);
      if (ext->child != nullptr) IoDeleteDevice(ext->child);
      IoDetachDevice(lower);
      IoDeleteDevice(device);
      DestroyAdapter();
      return status;
    }
    default:
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(ext->lower, irp);
  }
}

NTSTATUS DispatchPnp(DEVICE_OBJECT* device, IRP* irp) {
  return ExtensionOf(device)->role == Role::Bus ? BusPnp(device, irp) : ChildPnp(device, irp);
}

NTSTATUS DispatchPower(DEVICE_OBJECT* device, IRP* irp) {
  PoStartNextPowerIrp(irp);
  Extension* ext = ExtensionOf(device);
  if (ext->role == Role::Bus) {
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(ext->lower, irp);
  }
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchInternalControl(DEVICE_OBJECT* device, IRP* irp) {
  if (ExtensionOf(device)->role != Role::Child) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
      return Complete(irp, ServeUrb(static_cast<URB*>(stack->Parameters.Others.Argument1)));
    case IOCTL_INTERNAL_USB_GET_PORT_STATUS:
      *static_cast<ULONG*>(stack->Parameters.Others.Argument1) = USBD_PORT_ENABLED | USBD_PORT_CONNECTED;
      return Complete(irp, STATUS_SUCCESS);
    case IOCTL_INTERNAL_USB_RESET_PORT:
    case IOCTL_INTERNAL_USB_CYCLE_PORT:
      return Complete(irp, STATUS_SUCCESS);
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS DispatchOther(DEVICE_OBJECT*, IRP* irp) { return Complete(irp, STATUS_INVALID_DEVICE_REQUEST); }

// The screen device: opened and closed freely, it answers two reads.
NTSTATUS DispatchCreateClose(DEVICE_OBJECT* device, IRP* irp) {
  if (ExtensionOf(device)->role != Role::Screen) return DispatchOther(device, irp);
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchControl(DEVICE_OBJECT* device, IRP* irp) {
  if (ExtensionOf(device)->role != Role::Screen) return DispatchOther(device, irp);
  IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  const ULONG capacity = buffer == nullptr ? 0 : stack->Parameters.DeviceIoControl.OutputBufferLength;
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case kIoctlReadScreen: {
      size_t needed = 0;
      const size_t copied = ScreenAnswer(buffer, capacity, &needed);
      if (needed == 0) return Complete(irp, STATUS_DEVICE_NOT_READY);
      if (copied < kScreenHeaderBytes) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
      return Complete(irp, copied < needed ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS, copied);
    }
    case kIoctlReadVideoMode: {
      const size_t copied = VideoModeAnswer(buffer, capacity);
      if (copied == 0) return Complete(irp, STATUS_DEVICE_NOT_READY);
      return Complete(irp, copied < kVideoModeBytes ? STATUS_BUFFER_TOO_SMALL : STATUS_SUCCESS, copied);
    }
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

DEVICE_OBJECT* gScreen = nullptr;

NTSTATUS CreateScreenDevice(DRIVER_OBJECT* driver) {
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, kScreenDeviceName);
  RtlInitUnicodeString(&link, kScreenLinkName);
  NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &gScreen);
  if (!NT_SUCCESS(status)) return status;
  *ExtensionOf(gScreen) = Extension{Role::Screen, nullptr, nullptr};
  gScreen->Flags |= DO_BUFFERED_IO;
  gScreen->Flags &= ~DO_DEVICE_INITIALIZING;
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(gScreen);
    gScreen = nullptr;
  }
  return status;
}

void DeleteScreenDevice() {
  if (gScreen == nullptr) return;
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, kScreenLinkName);
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(gScreen);
  gScreen = nullptr;
}

NTSTATUS AddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* rootDevice) {
  DEVICE_OBJECT* bus = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &bus);
  if (!NT_SUCCESS(status)) return status;
  DEVICE_OBJECT* child = nullptr;
  status = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, FILE_AUTOGENERATED_DEVICE_NAME,
                          FALSE, &child);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(bus);
    return status;
  }
  *ExtensionOf(child) = Extension{Role::Child, nullptr, nullptr};
  child->Flags |= DO_BUS_ENUMERATED_DEVICE | DO_POWER_PAGABLE;
  child->Flags &= ~DO_DEVICE_INITIALIZING;
  DEVICE_OBJECT* lower = IoAttachDeviceToDeviceStack(bus, rootDevice);
  if (lower == nullptr) {
    IoDeleteDevice(child);
    IoDeleteDevice(bus);
    return STATUS_NO_SUCH_DEVICE;
  }
  *ExtensionOf(bus) = Extension{Role::Bus, lower, child};
  bus->Flags &= ~DO_DEVICE_INITIALIZING;
  KeInitializeEvent(&gCallersStopped, NotificationEvent, FALSE);
  KeInitializeEvent(&gAdapterRemoved, NotificationEvent, FALSE);
  gBus = bus;
  CreateAdapter();
  return STATUS_SUCCESS;
}

void Unload(DRIVER_OBJECT*) {
  DeleteScreenDevice();
  StopReplacing();
}

}  // namespace

void KeepScreen() {
  if (InterlockedExchange(&gScreenKept, 1) == 0) WriteScreen(kScreenPath);
}

void ReportAdapterGone() {
  if (gBus == nullptr || InterlockedExchange(&gAdapterGone, 1) != 0) return;
  IoInvalidateDeviceRelations(ExtensionOf(gBus)->lower, BusRelations);
}

bool SurpriseRemovalSeen() { return gSurpriseSeen != 0; }
void StoppedCalling() { KeSetEvent(&gCallersStopped, IO_NO_INCREMENT, FALSE); }
bool WaitForAdapterRemoved() { return Wait(&gAdapterRemoved, kRemovalTimeout); }
bool BusGoing() { return gBusGoing != 0; }

}  // namespace winebus

extern "C" void __main();
extern "C" char __ImageBase;  // the linker places it at the image's first byte

namespace winebus {
namespace {

constexpr uintptr_t kProcessAttach = 1;
constexpr uintptr_t kProcessDetach = 0;

// The runtime's exit handlers (static destructors of the C++ library), run
// when the module is unloaded, newest first.
constexpr int kMaxExitHandlers = 64;
void (*gExitHandlers[kMaxExitHandlers])();
int gExitHandlerCount = 0;

NTSTATUS DriverEntry(DRIVER_OBJECT* driver) {
  for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) driver->MajorFunction[i] = DispatchOther;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalControl;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;
  // The function driver is loaded into this process later (for the child,
  // or as a service of the same group): its stubbed imports are rebound as
  // the loader maps it, before its DriverEntry and AddDevice run.
  if (!ReplaceStubsOnLoad(kFunctionDriver)) return STATUS_NOT_SUPPORTED;
  const NTSTATUS status = CreateScreenDevice(driver);
  if (!NT_SUCCESS(status)) StopReplacing();
  return status;
}

}  // namespace
}  // namespace winebus

// Wine's loader treats an image that imports kernel32 as a DLL and calls its
// entry as DllMain(module, reason, reserved) before the kernel calls it as
// DriverEntry(driver, registry path); the first argument tells them apart.
// On attach it runs the C++ library's constructors, as the runtime's start-up
// code would (imported data is not auto-imported, so nothing needs fixing).
extern "C" int atexit(void (*handler)()) {
  if (winebus::gExitHandlerCount == winebus::kMaxExitHandlers) return -1;
  winebus::gExitHandlers[winebus::gExitHandlerCount++] = handler;
  return 0;
}

extern "C" NTSTATUS Entry(void* first, void* second) {
  if (first == &__ImageBase) {
    const auto reason = reinterpret_cast<uintptr_t>(second);
    if (reason == winebus::kProcessAttach) {
      __main();
    } else if (reason == winebus::kProcessDetach) {
      while (winebus::gExitHandlerCount > 0) winebus::gExitHandlers[--winebus::gExitHandlerCount]();
    }
    return TRUE;
  }
  return winebus::DriverEntry(static_cast<DRIVER_OBJECT*>(first));
}
