// Compile-time proof that the platform's records, objects and constants are
// the kernel's: every size, field offset and value the driver passes through
// unchanged is compared with the toolchain's kernel headers.
#include <bit>
#include <cstddef>

#include "platform/io.h"
#include "platform/pool.h"
#include "platform/power.h"
#include "platform/registry.h"
#include "platform/status.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/types.h"
#include "platform/windows/kernel.h"

namespace plat::windows {
namespace {

// Both records must spell the field alike, since one name is looked up in each. Offset and size
// are compared, not type, so a signed and an unsigned field of equal width pass. A bit field can
// be given to neither offsetof nor sizeof, so the capability flags are checked another way below.
#define SAME_FIELD(ours, theirs, field) \
  static_assert(offsetof(ours, field) == offsetof(theirs, field) && sizeof(ours::field) == sizeof(theirs::field))

// ---- Status codes
static_assert(kStatusSuccess == STATUS_SUCCESS);
// Timeout and pending are success-class codes that NT_SUCCESS accepts, so callers can tell them
// from plain success only by exact value.
static_assert(kStatusTimeout == STATUS_TIMEOUT);
static_assert(kStatusPending == STATUS_PENDING);
static_assert(kStatusUnsuccessful == STATUS_UNSUCCESSFUL);
static_assert(kStatusNotImplemented == STATUS_NOT_IMPLEMENTED);
static_assert(kStatusInvalidHandle == STATUS_INVALID_HANDLE);
static_assert(kStatusInvalidParameter == STATUS_INVALID_PARAMETER);
static_assert(kStatusNoSuchDevice == STATUS_NO_SUCH_DEVICE);
static_assert(kStatusInvalidDeviceRequest == STATUS_INVALID_DEVICE_REQUEST);
static_assert(kStatusMoreProcessingRequired == STATUS_MORE_PROCESSING_REQUIRED);
static_assert(kStatusAccessDenied == STATUS_ACCESS_DENIED);
static_assert(kStatusAddressAlreadyAssociated == STATUS_ADDRESS_ALREADY_ASSOCIATED);
static_assert(kStatusBufferTooSmall == STATUS_BUFFER_TOO_SMALL);
static_assert(kStatusObjectNameNotFound == STATUS_OBJECT_NAME_NOT_FOUND);
static_assert(kStatusDeletePending == STATUS_DELETE_PENDING);
static_assert(kStatusInsufficientResources == STATUS_INSUFFICIENT_RESOURCES);
static_assert(kStatusDeviceNotConnected == STATUS_DEVICE_NOT_CONNECTED);
static_assert(kStatusNotSupported == STATUS_NOT_SUPPORTED);
static_assert(kStatusCancelled == STATUS_CANCELLED);
static_assert(kStatusInvalidDeviceState == STATUS_INVALID_DEVICE_STATE);
// Wrappers such as OpenKey and CloseHandle return the kernel's status as it came, so the type must
// be as wide as NTSTATUS to keep the severity in the top bits.
static_assert(sizeof(NtStatus) == sizeof(NTSTATUS));

// ---- Interrupt levels, pools, waits
static_assert(static_cast<KIRQL>(Irql::Passive) == PASSIVE_LEVEL);
// CurrentIrql and AcquireSpinLock cast a KIRQL to Irql without a table, so an enumerator that
// differed would misreport the level to callers.
static_assert(static_cast<KIRQL>(Irql::Apc) == APC_LEVEL);
static_assert(static_cast<KIRQL>(Irql::Dispatch) == DISPATCH_LEVEL);
// AllocatePool does not cast this enum: it branches on Paged and otherwise takes
// NonPagedPoolKind(), so a NonPaged request may be served from a pool type other than
// NonPagedPool.
static_assert(static_cast<int>(PoolType::NonPaged) == NonPagedPool);
static_assert(static_cast<int>(PoolType::Paged) == PagedPool);
static_assert(static_cast<int>(EventType::Notification) == NotificationEvent);
static_assert(static_cast<int>(EventType::Synchronization) == SynchronizationEvent);

// ---- The fixed-size records that hold kernel objects
static_assert(sizeof(KSPIN_LOCK) <= sizeof(SpinLock) && alignof(KSPIN_LOCK) <= alignof(SpinLock));
// Ours may be larger or more strictly aligned, never less: KeInitializeEvent writes a KEVENT into
// the record, and a short one would let it overwrite what follows.
static_assert(sizeof(KEVENT) <= sizeof(KernelEvent) && alignof(KEVENT) <= alignof(KernelEvent));
static_assert(sizeof(KMUTEX) <= sizeof(KernelMutex) && alignof(KMUTEX) <= alignof(KernelMutex));
// With the storage at offset 0, the record's address is also the address of the kernel object in
// it.
static_assert(offsetof(SpinLock, opaque) == 0 && offsetof(KernelEvent, opaque) == 0 &&
              offsetof(KernelMutex, opaque) == 0);
static_assert(sizeof(Handle) == sizeof(HANDLE));

// ---- UNICODE_STRING, GUID, IO_STATUS_BLOCK
static_assert(sizeof(char16_t) == sizeof(WCHAR));
// On x64 the two 2-byte lengths are followed by 4 bytes of padding, which puts Buffer at 8 and the
// size at 16. Comparing the total as well as the fields catches an extra trailing member that no
// field check names.
static_assert(sizeof(UnicodeString) == sizeof(UNICODE_STRING));
SAME_FIELD(UnicodeString, UNICODE_STRING, Length);
SAME_FIELD(UnicodeString, UNICODE_STRING, MaximumLength);
SAME_FIELD(UnicodeString, UNICODE_STRING, Buffer);

static_assert(sizeof(Guid) == sizeof(GUID));
SAME_FIELD(Guid, GUID, Data1);
SAME_FIELD(Guid, GUID, Data2);
SAME_FIELD(Guid, GUID, Data3);
SAME_FIELD(Guid, GUID, Data4);

// Status and Pointer are members of one union, so both sit at offset 0; on x64 the 8-byte Pointer
// then puts Information at 8.
static_assert(sizeof(IoStatusBlock) == sizeof(IO_STATUS_BLOCK));
SAME_FIELD(IoStatusBlock, IO_STATUS_BLOCK, Status);
SAME_FIELD(IoStatusBlock, IO_STATUS_BLOCK, Pointer);
SAME_FIELD(IoStatusBlock, IO_STATUS_BLOCK, Information);

// ---- Power states and capabilities
// plat's DevicePowerState and SystemPowerState are type names, so the
// kernel's enumerators of the same names are reached with ::.
static_assert(static_cast<int>(PowerType::System) == ::SystemPowerState);
static_assert(static_cast<int>(PowerType::Device) == ::DevicePowerState);
// Kernel enumerators arrive as int while the platform's side is unsigned, so the cast keeps the
// comparison between equal types.
constexpr bool SameValue(std::uint32_t ours, int theirs) { return ours == static_cast<std::uint32_t>(theirs); }
// The numbers run one ahead of the names: Unspecified takes 0, so D0 is 1 and D3 is 4.
// RequestPowerIrp casts its number straight to DEVICE_POWER_STATE, so a constant equal to the
// digit in its name would request the wrong state.
static_assert(SameValue(kPowerDeviceUnspecified, PowerDeviceUnspecified) && SameValue(kPowerDeviceD0, PowerDeviceD0) &&
              SameValue(kPowerDeviceD1, PowerDeviceD1) && SameValue(kPowerDeviceD2, PowerDeviceD2) &&
              SameValue(kPowerDeviceD3, PowerDeviceD3));
static_assert(SameValue(kPowerSystemUnspecified, PowerSystemUnspecified) &&
              SameValue(kPowerSystemWorking, PowerSystemWorking) &&
              SameValue(kPowerSystemSleeping1, PowerSystemSleeping1) &&
              SameValue(kPowerSystemSleeping2, PowerSystemSleeping2) &&
              SameValue(kPowerSystemSleeping3, PowerSystemSleeping3) &&
              SameValue(kPowerSystemHibernate, PowerSystemHibernate) &&
              SameValue(kPowerSystemShutdown, PowerSystemShutdown));
// The count is one past the last state, 7 after Shutdown's 6, and is the kernel's length for the
// DeviceState array, which is indexed by system state.
static_assert(kPowerSystemStateCount == POWER_SYSTEM_MAXIMUM);
static_assert(sizeof(POWER_STATE) == sizeof(std::uint32_t));

static_assert(sizeof(DeviceCapabilities) == sizeof(DEVICE_CAPABILITIES));
SAME_FIELD(DeviceCapabilities, DEVICE_CAPABILITIES, Size);
SAME_FIELD(DeviceCapabilities, DEVICE_CAPABILITIES, Version);
SAME_FIELD(DeviceCapabilities, DEVICE_CAPABILITIES, Address);
SAME_FIELD(DeviceCapabilities, DEVICE_CAPABILITIES, UINumber);
SAME_FIELD(DeviceCapabilities, DEVICE_CAPABILITIES, DeviceState);
SAME_FIELD(DeviceCapabilities, DEVICE_CAPABILITIES, SystemWake);
SAME_FIELD(DeviceCapabilities, DEVICE_CAPABILITIES, DeviceWake);
SAME_FIELD(DeviceCapabilities, DEVICE_CAPABILITIES, D1Latency);
SAME_FIELD(DeviceCapabilities, DEVICE_CAPABILITIES, D2Latency);
SAME_FIELD(DeviceCapabilities, DEVICE_CAPABILITIES, D3Latency);
// Size and Version take 2 bytes each, so Flags must start at 4, where the kernel's bit fields
// begin. The kernel side is worked out from Version because its flags have no single field to
// name.
static_assert(offsetof(DeviceCapabilities, Flags) == offsetof(DEVICE_CAPABILITIES, Version) + sizeof(USHORT));

// The kernel's capability flags are bit fields: set one, read the record as
// ours, and see which bit of Flags it is.
enum class CapabilityField { D1, D2, Lock, Eject, Removable, Dock, UniqueId, SilentInstall, RawOk, SurpriseOk };
// A bit field has no member pointer, so an enumerator chooses it. The record starts zeroed, which
// leaves one bit in the result: Lock sets the third one-bit field, which lands at bit 2 and gives
// 4.
constexpr std::uint32_t KernelCapabilityBit(CapabilityField field) {
  DEVICE_CAPABILITIES capabilities{};
  // There is no default: an enumerator left without a case would return 0 and fail its comparison
  // with a non-zero constant.
  switch (field) {
    case CapabilityField::D1: capabilities.DeviceD1 = 1; break;
    case CapabilityField::D2: capabilities.DeviceD2 = 1; break;
    case CapabilityField::Lock: capabilities.LockSupported = 1; break;
    case CapabilityField::Eject: capabilities.EjectSupported = 1; break;
    case CapabilityField::Removable: capabilities.Removable = 1; break;
    case CapabilityField::Dock: capabilities.DockDevice = 1; break;
    case CapabilityField::UniqueId: capabilities.UniqueID = 1; break;
    case CapabilityField::SilentInstall: capabilities.SilentInstall = 1; break;
    case CapabilityField::RawOk: capabilities.RawDeviceOK = 1; break;
    case CapabilityField::SurpriseOk: capabilities.SurpriseRemovalOK = 1; break;
  }
  // bit_cast works in a constant expression, where reinterpret_cast is not allowed, and needs the
  // two sizes to be equal, as asserted above.
  return std::bit_cast<DeviceCapabilities>(capabilities).Flags;
}
static_assert(KernelCapabilityBit(CapabilityField::D1) == kCapabilityDeviceD1);
static_assert(KernelCapabilityBit(CapabilityField::D2) == kCapabilityDeviceD2);
static_assert(KernelCapabilityBit(CapabilityField::Lock) == kCapabilityLockSupported);
static_assert(KernelCapabilityBit(CapabilityField::Eject) == kCapabilityEjectSupported);
static_assert(KernelCapabilityBit(CapabilityField::Removable) == kCapabilityRemovable);
static_assert(KernelCapabilityBit(CapabilityField::Dock) == kCapabilityDockDevice);
static_assert(KernelCapabilityBit(CapabilityField::UniqueId) == kCapabilityUniqueId);
static_assert(KernelCapabilityBit(CapabilityField::SilentInstall) == kCapabilitySilentInstall);
static_assert(KernelCapabilityBit(CapabilityField::RawOk) == kCapabilityRawDeviceOk);
static_assert(KernelCapabilityBit(CapabilityField::SurpriseOk) == kCapabilitySurpriseRemovalOk);

// ---- Requests and devices
static_assert(kIrpMjCreate == IRP_MJ_CREATE && kIrpMjClose == IRP_MJ_CLOSE && kIrpMjRead == IRP_MJ_READ &&
              kIrpMjWrite == IRP_MJ_WRITE && kIrpMjDeviceControl == IRP_MJ_DEVICE_CONTROL &&
              kIrpMjInternalDeviceControl == IRP_MJ_INTERNAL_DEVICE_CONTROL && kIrpMjPower == IRP_MJ_POWER &&
              kIrpMjSystemControl == IRP_MJ_SYSTEM_CONTROL && kIrpMjPnp == IRP_MJ_PNP &&
              kIrpMjMaximum == IRP_MJ_MAXIMUM_FUNCTION);
static_assert(kIrpMnStartDevice == IRP_MN_START_DEVICE && kIrpMnQueryRemoveDevice == IRP_MN_QUERY_REMOVE_DEVICE &&
              kIrpMnRemoveDevice == IRP_MN_REMOVE_DEVICE &&
              kIrpMnCancelRemoveDevice == IRP_MN_CANCEL_REMOVE_DEVICE && kIrpMnStopDevice == IRP_MN_STOP_DEVICE &&
              kIrpMnQueryStopDevice == IRP_MN_QUERY_STOP_DEVICE &&
              kIrpMnCancelStopDevice == IRP_MN_CANCEL_STOP_DEVICE &&
              kIrpMnQueryCapabilities == IRP_MN_QUERY_CAPABILITIES &&
              kIrpMnSurpriseRemoval == IRP_MN_SURPRISE_REMOVAL);
// Minor codes have meaning only beside their major code: 2 is remove-device in a PnP request but
// set-power in a power request.
static_assert(kIrpMnWaitWake == IRP_MN_WAIT_WAKE && kIrpMnPowerSequence == IRP_MN_POWER_SEQUENCE &&
              kIrpMnSetPower == IRP_MN_SET_POWER && kIrpMnQueryPower == IRP_MN_QUERY_POWER);
static_assert(static_cast<int>(RequestorMode::Kernel) == KernelMode &&
              static_cast<int>(RequestorMode::User) == UserMode);
static_assert(kFileDeviceUnknown == FILE_DEVICE_UNKNOWN);
static_assert(kFileAutogeneratedDeviceName == FILE_AUTOGENERATED_DEVICE_NAME);
static_assert(kDoDirectIo == DO_DIRECT_IO && kDoDeviceInitializing == DO_DEVICE_INITIALIZING &&
              kDoPowerPagable == DO_POWER_PAGABLE);

// ---- Registry
static_assert(kKeyQueryValue == KEY_QUERY_VALUE);
static_assert(kRegBinary == REG_BINARY && kRegDword == REG_DWORD && kRegString == REG_SZ);
// The five 4-byte fields end at 20, where Name starts; one 2-byte character and padding bring the
// declared size to 24. A longer name runs on past the record, so 24 is not the length of a filled
// buffer.
static_assert(sizeof(KeyValueFullInformation) == sizeof(KEY_VALUE_FULL_INFORMATION));
SAME_FIELD(KeyValueFullInformation, KEY_VALUE_FULL_INFORMATION, TitleIndex);
SAME_FIELD(KeyValueFullInformation, KEY_VALUE_FULL_INFORMATION, Type);
SAME_FIELD(KeyValueFullInformation, KEY_VALUE_FULL_INFORMATION, DataOffset);
SAME_FIELD(KeyValueFullInformation, KEY_VALUE_FULL_INFORMATION, DataLength);
SAME_FIELD(KeyValueFullInformation, KEY_VALUE_FULL_INFORMATION, NameLength);
SAME_FIELD(KeyValueFullInformation, KEY_VALUE_FULL_INFORMATION, Name);

#undef SAME_FIELD

}  // namespace
}  // namespace plat::windows
