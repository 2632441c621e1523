// The per-adapter record behind the device object. Fields stand in record
// order; each subsystem owns the fields it writes.
#pragma once
#include <cstdint>

#include "device/shared_field.h"
#include "public/client_records.h"
#include "platform/io.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/types.h"
#include "platform/usb.h"

namespace usbdisp {

enum DeviceStateValue : std::uint32_t {
  NotStarted = 0,
  Stopped = 1,
  Working = 2,
  PendingStop = 3,
  PendingRemove = 4,
  SurpriseRemoved = 5,
  Removed = 6,
};

constexpr std::uint32_t kStagingBufferSize = 0x800000;
constexpr std::uint32_t kMaxTransferSizeFullSpeed = 0x10000;
constexpr std::uint32_t kMaxTransferSizeHighSpeed = 0x100000;
constexpr std::uint32_t kEdidBlockSize = 128;
constexpr std::uint32_t kMonitorNameSize = 16;

struct DeviceExtension {
  plat::DeviceObject* DeviceObject;
  plat::DeviceObject* PhysicalDeviceObject;
  plat::DriverObject* DriverObject;
  plat::DeviceObject* LowerDeviceObject;
  plat::UnicodeString InterfaceName;
  plat::UnicodeString SecondInterfaceName;
  std::uint32_t DeviceState;  // read and written through the accessors below
  std::uint32_t PrevDeviceState;
  plat::SpinLock StateLock;
  plat::KernelEvent RemoveEvent;
  plat::KernelEvent StopEvent;
  volatile std::int32_t OutstandingIo;
  plat::SpinLock IoCountLock;
  plat::UsbPipeHandle ReplyPipe;
  plat::UsbPipeHandle DataPipe;
  plat::UsbPipeHandle CommandPipe;
  plat::SpinLock WorkerRequestLock;
  volatile std::uint32_t WorkerRunning;
  void* ClientFrameBuffer;
  std::int32_t FramePitch;
  std::uint8_t* PixelStagingBuffer;
  plat::Mdl* PixelStagingMdl;
  bool PixelStagingLocked;
  plat::Irp* PendingSystemPowerIrp;
  std::uint32_t DevicePowerState;
  plat::DeviceCapabilities DeviceCapabilities;
  bool WakeArmed;
  DisplayClient* PrimaryClient;
  DisplayClient* SecondaryClient;
  std::uint32_t PixelFormat;
  std::uint32_t BitsPerPixel;
  std::uint32_t VisibleWidth;
  std::uint32_t VisibleHeight;
  std::uint32_t SourceBitsPerPixel;
  plat::KernelEvent WorkerWakeEvent;
  std::uint8_t OverlayRequest[kOverlayRequestSize];
  bool OverlayRequestPending;
  std::uint8_t* SourceStagingBuffer;
  plat::Mdl* SourceStagingMdl;
  bool SourceStagingLocked;
  std::uint32_t ClientOption;
  plat::ThreadObject* WorkerThread;
  std::uint32_t ActiveClient;
  std::uint32_t WorkerOwner;
  bool OverlayBufferToggle;
  bool DisplayPowerRequest;
  bool DisplayPowerPending;
  plat::KernelEvent ImageDoneEvent;
  bool ImageRequestPending;
  std::uint8_t ImageRequest[kImageRequestSize];
  std::uint32_t OverlayBufferA;
  std::uint32_t OverlayBufferB;
  bool DeviceGone;  // read and written through the accessors below
  plat::SpinLock UpdateQueueLock;
  UpdateRectangle* UpdateQueue[kUpdateQueueSlots];
  std::uint32_t UpdateQueueHead;
  std::uint32_t UpdateQueueTail;
  plat::KernelEvent RegisterRequestDone;
  bool RegisterReadPending;
  bool RegisterWritePending;
  std::uint16_t RegisterRequestAddress;
  std::uint8_t RegisterRequestValue;
  std::uint8_t EdidBlock[kEdidBlockSize];
  std::uint32_t ModeWidth;
  std::uint32_t ModeHeight;
  std::uint32_t Rotation;
  std::uint32_t FrameMemorySize;
  std::uint32_t ScalingRecord[kScalingRecordWords];
  std::uint32_t CenterOffsetX;
  std::uint32_t CenterOffsetY;
  plat::KernelMutex DeviceMutex;
  std::uint8_t MonitorName[kMonitorNameSize];
  std::uint64_t EdidReadTick;
  plat::UsbInterfaceInformation* InterfaceInfo;
  bool SourceWindowActive;
  UpdateRectangle SourceWindow;
  std::uint32_t SourceWidth;
  std::uint32_t SourceHeight;
  std::uint32_t MemoryType;
  std::uint32_t MemoryConfig;
  std::uint8_t ChipGeneration;
  std::uint32_t MirrorMode;
  std::uint8_t DdrPhase;
  bool MonitorLinesHeld;
  bool SecondTableAllowed;
  std::uint32_t MaxTransferSize;
  std::uint32_t AttachParameter;
  bool Attached;
  plat::KernelEvent AttachAckEvent;
  bool VendorClassDevice;
  // Non-zero while a mode set runs: serialises SetDisplayMode (hw/). Zero
  // from the zero-filled extension, so it needs no set-up.
  volatile std::int32_t ModeSetBusy;
  // Non-zero while a register request holds the worker hand-over slot
  // (update/): serialises the requesters. Zero from the zero-filled extension.
  volatile std::int32_t RegisterSlotBusy;
  // Whether the worker carried out the handed-over access (a read whose
  // transfer failed is reported, not served with a stale byte).
  bool RegisterRequestSucceeded;
  // Serialises starting and stopping the worker thread (update/), so that
  // concurrent stops never release the thread object twice and a stop never
  // races the start's store of WorkerThread.
  plat::KernelMutex WorkerControlMutex;
  // Held by the update worker for each pass (update/): a start that points
  // the worker at another frame buffer waits on it, so it returns only once
  // the old buffer is no longer read.
  plat::KernelMutex WorkerPassMutex;
  // Non-zero while an image post copies into SourceStagingBuffer (client/):
  // one copy at a time. Zero from the zero-filled extension.
  volatile std::int32_t ImagePostBusy;
  // The power gate (device/power_gate): requests that talk to the adapter
  // (control codes, pipe writes, client calls, worker passes) inside it,
  // whether a power-down closed it, and events for "open" and "nobody inside".
  plat::SpinLock PowerGateLock;
  std::int32_t PowerGateRequests;
  bool PowerGateClosed;
  plat::KernelEvent PowerGateOpen;
  plat::KernelEvent PowerGateIdle;
  // How the update worker encodes desktop rectangles (UpdateEncoding
  // setting, read at start and resume): 0 plain, 1 skip unchanged pixels,
  // 2 also send flat runs as stretched pixels.
  std::uint32_t UpdateEncoding;
  // The update worker's copy of what the adapter's visible frame holds
  // (update/desktop_shadow), taken and released with the staging buffers.
  std::uint8_t* DesktopShadow;
  // Bumped before and after anything but the worker's encoded sends writes
  // frame memory (a clear, a bring-up, raw pixel bytes from user mode): the
  // worker forgets its copy when it changes.
  volatile std::int32_t FrameMemoryEpoch;
};

inline DeviceExtension* ExtensionOf(plat::DeviceObject* device) {
  return static_cast<DeviceExtension*>(plat::DeviceExtensionOf(device));
}

// Whether a transfer found the adapter unplugged or hung; set once, never
// cleared while the device object lives.
[[nodiscard]] inline bool IsDeviceGone(const DeviceExtension* extension) { return LoadShared(extension->DeviceGone); }
inline void MarkDeviceGone(DeviceExtension* extension) { StoreShared(extension->DeviceGone, true); }

// The Plug and Play state, read as every thread reads it: without the lock.
// Only the Plug and Play handlers change it, under StateLock.
inline std::uint32_t CurrentDeviceState(const DeviceExtension* extension) {
  return LoadShared(extension->DeviceState);
}
[[nodiscard]] inline bool IsWorking(const DeviceExtension* extension) {
  return CurrentDeviceState(extension) == Working;
}

// Frame memory is about to change, or has changed, behind the update
// worker's copy of it.
inline void NoteFrameMemoryWritten(DeviceExtension* extension) {
  __atomic_add_fetch(&extension->FrameMemoryEpoch, 1, __ATOMIC_ACQ_REL);
}

}  // namespace usbdisp
