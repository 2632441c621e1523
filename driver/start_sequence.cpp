#include "driver/start_sequence.h"

#include "driver/adapter_registers.h"
#include "device/registry_settings.h"
#include "hw/frame_memory.h"
#include "hw/registers.h"
#include "monitor/edid.h"
#include "monitor/i2c_bus.h"
#include "monitor/i2c_commands.h"
#include "monitor/i2c_registers.h"
#include "monitor/monitor_lines.h"
#include "platform/memory.h"
#include "transport/bulk_transfer.h"
#include "public/byte_order.h"
#include "transport/command_protocol.h"
#include "update/pixel_kernel_choice.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kDataPipeTimeoutPacketSize = 8;
constexpr std::uint8_t kDataPipeTimeoutHeader[] = {kOpDataPipeTimeout, 0x04, 0x04, 0x00};

// All entries black: what the table holds until a client loads its own.
constexpr std::uint8_t kBlankColorTable[kColorTableSize] = {};

}  // namespace

void SendDataPipeTimeout(DeviceExtension* extension) {
  if (!extension->VendorClassDevice) return;
  // The setting's raw bytes land over the default, as a 32-bit value in
  // memory order.
  std::uint8_t stored[4];
  PutLe32(stored, kDefaultEp2Timeout);
  std::uint32_t capacity = sizeof stored;
  (void)ReadRegistryValue(u"EP2Timeout", stored, &capacity);  // no value: the default stays
  const std::uint32_t timeout = GetLe32(stored);
  if (extension->CommandPipe == nullptr) return;
  std::uint8_t packet[kDataPipeTimeoutPacketSize];
  plat::CopyMemory(packet, kDataPipeTimeoutHeader, sizeof kDataPipeTimeoutHeader);
  PutBe32(packet + sizeof kDataPipeTimeoutHeader, timeout);
  UsbDoBulkTransfer(extension, extension->CommandPipe, packet, sizeof packet, 0);
}

void UploadBlankColorTable(plat::DeviceObject* device) {
  UploadColorTable(device, kBlankColorTable);
}

plat::NtStatus RunStartSequence(plat::DeviceObject* device) {
  DeviceExtension* extension = ExtensionOf(device);
  // The sequence runs to its end whatever the adapter answers: a monitor
  // that gave no EDID leaves the block empty, and a failed packet shows only
  // in the adapter's state.
  (void)RefreshEdid(extension);
  (void)I2cInit(extension);
  WriteRegister(extension, hwreg::kRegI2cCommandStatus, kI2cCmdStop);
  WriteRegister(extension, hwreg::kRegPinControlIndex, kPinEntryA);
  WriteRegister(extension, hwreg::kRegPinControlData, kPinValueMonitorBus);
  WriteRegister(extension, hwreg::kRegPinControlIndex, kPinEntryB);
  WriteRegister(extension, hwreg::kRegPinControlData, kPinValueMonitorBus);
  SendDataPipeTimeout(extension);
  pixel_kernels::ChoosePixelKernels(extension);
  // Slot 18 reads these in the clients' threads at any time.
  StoreShared(extension->ChipGeneration, 0);
  StoreShared(extension->MemoryType, 1);
  StoreShared(extension->MemoryConfig, 2);
  WriteRegister(extension, hwreg::kRegAdapterControl, kAdapterEnable);
  StoreShared(extension->FrameMemorySize, kFrameMemorySize);
  UploadBlankColorTable(device);
  if (!ProbeCompanionDevice(extension)) {
    RaiseMonitorLines(extension);
    extension->MonitorLinesHeld = true;
  }
  WriteRegister(extension, hwreg::kRegSyncControl, hwreg::kSyncControlCleared);
  (void)SetPinControl(extension);
  StoreShared(extension->Rotation, 0u);
  InitFrameMemory(extension);
  return plat::SetDeviceInterfaceState(&extension->InterfaceName, true);
}

}  // namespace usbdisp
