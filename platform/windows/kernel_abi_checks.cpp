// The kernel object fields this layer reads and writes directly, pinned to
// the x64 kernel's offsets, so that a change in the toolchain's headers
// cannot silently move them. (The platform's own records are compared with
// the headers in layout_checks.cpp.)
#include <cstddef>

#include "platform/windows/kernel.h"

namespace plat::windows {
namespace {

// Compares structure sizes and field offsets with fixed x64 values while compiling, and produces
// no code. A mismatch stops the build, where otherwise the accessors of this layer would read or
// write the wrong bytes of a live kernel object. Offsets inside a stack location are given
// relative to its parameter union, which starts at this constant.
constexpr std::size_t kParameters = 0x08;  // IO_STACK_LOCATION.Parameters

static_assert(sizeof(IO_STACK_LOCATION) == 0x48);
static_assert(offsetof(IO_STACK_LOCATION, Parameters) == kParameters);
// The parameter views overlap: the output length, Argument1, the write length and the capabilities
// pointer all start at 0x08, so writing one overwrites the others.
static_assert(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.OutputBufferLength) == kParameters + 0x00);
static_assert(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.InputBufferLength) == kParameters + 0x08);
// This lies at 0x18, just past the eight bytes of Argument2 at 0x10, so a control code and both
// arguments can be held together.
static_assert(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.IoControlCode) == kParameters + 0x10);
static_assert(offsetof(IO_STACK_LOCATION, Parameters.Others.Argument1) == kParameters + 0x00);
static_assert(offsetof(IO_STACK_LOCATION, Parameters.Others.Argument2) == kParameters + 0x08);
static_assert(offsetof(IO_STACK_LOCATION, Parameters.Write.Length) == kParameters + 0x00);
static_assert(offsetof(IO_STACK_LOCATION, Parameters.Power.Type) == kParameters + 0x08);
static_assert(offsetof(IO_STACK_LOCATION, Parameters.Power.State) == kParameters + 0x10);
static_assert(offsetof(IO_STACK_LOCATION, Parameters.DeviceCapabilities.Capabilities) == kParameters + 0x00);

static_assert(sizeof(IRP) == 0xD0);
static_assert(offsetof(IRP, MdlAddress) == 0x08);
static_assert(offsetof(IRP, AssociatedIrp.SystemBuffer) == 0x18);
static_assert(offsetof(IRP, IoStatus) == 0x30);
static_assert(offsetof(IRP, RequestorMode) == 0x40);
static_assert(offsetof(IRP, PendingReturned) == 0x41);
// The kernel's inline stack-location helpers read this pointer, so its offset is compiled into the
// driver.
static_assert(offsetof(IRP, Tail.Overlay.CurrentStackLocation) == 0xB8);

static_assert(offsetof(DEVICE_OBJECT, Flags) == 0x30);
static_assert(offsetof(DEVICE_OBJECT, DeviceExtension) == 0x40);
static_assert(offsetof(DEVICE_OBJECT, StackSize) == 0x4C);

static_assert(offsetof(DRIVER_OBJECT, DriverExtension) == 0x30);
static_assert(offsetof(DRIVER_OBJECT, DriverUnload) == 0x68);
// Slots are 8-byte pointers, so the routine for major function 0x0E sits at 0x70 + 0x0E * 8 =
// 0xE0.
static_assert(offsetof(DRIVER_OBJECT, MajorFunction) == 0x70);
static_assert(offsetof(DRIVER_EXTENSION, AddDevice) == 0x08);

static_assert(offsetof(FILE_OBJECT, FsContext) == 0x18);
// The name is a string record embedded in the file object; FileObjectName returns its address,
// which is valid only as long as the object.
static_assert(offsetof(FILE_OBJECT, FileName) == 0x58);

static_assert(sizeof(MDL) == 0x30);
static_assert(offsetof(MDL, MdlFlags) == 0x0A);
// A buffer's virtual address is StartVa, which is page aligned, plus ByteOffset.
static_assert(offsetof(MDL, StartVa) == 0x20);
static_assert(offsetof(MDL, ByteCount) == 0x28);
static_assert(offsetof(MDL, ByteOffset) == 0x2C);

// Events and mutexes live in the platform's opaque storage, which kernel.h casts to these types,
// so their sizes matter as well as their fields.
static_assert(sizeof(KEVENT) == 0x18 && offsetof(KEVENT, Header.SignalState) == 0x04);
static_assert(sizeof(KMUTEX) == 0x38);

}  // namespace
}  // namespace plat::windows
