#include "fuzz/control_code_target.h"

#include <memory>

#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "emulator/adapter.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_machine.h"
#include "fuzz/fuzz_input.h"
#include "platform/host/host.h"
#include "public/ioctl_codes.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"

namespace usbdisp::fuzz {

namespace {

// A code byte below this picks a raw 32-bit code from the input.
constexpr std::uint8_t kRawCodeMarker = 0xFF;
constexpr int kRequesterKinds = 3;

// The started adapter and a tool's handle, kept for the life of the process.
struct ControlMachine {
  emu::Adapter adapter;
  sim::EmulatorDevice device{adapter};
  std::unique_ptr<sim::Machine> machine;
  plat::FileObject* file = nullptr;
  std::size_t startedPool = 0;

  ControlMachine() { Build(); }

  void Build() {
    StartFuzzMachine(adapter, device, &machine, &file);
    startedPool = plat::host::PoolBlocksInUse();
  }

  // An input may leave the adapter unable to go on (a latched gone state, a
  // stopped display): the machine is then torn down with every check and
  // built anew, so the next input starts from a working adapter.
  void RebuildIfBroken() {
    DeviceExtension* extension = ExtensionOf(machine->FunctionDevice());
    if (IsWorking(extension) && !IsDeviceGone(extension)) return;
    TearDown();
    Build();
  }

  void TearDown() {
    machine->Io().Close(file);
    file = nullptr;
    const sim::RequestResult removed = machine->Remove();
    if (!removed.completed) Abort("removal did not complete");
    machine->UnloadDriver();
    machine.reset();
  }
};

// Built on first use; torn down by ReleaseControlCodeMachine, never by a
// static destructor that would race the bus thread at exit.
ControlMachine* gShared = nullptr;

ControlMachine& Shared() {
  if (gShared == nullptr) gShared = new ControlMachine();
  return *gShared;
}

constexpr std::uint32_t kKnownCodes[] = {
    kIoctlSendOpcode26,    kIoctlWriteConfigWord9,  kIoctlReadConfigWord,      kIoctlWriteConfigWord,
    kIoctlReadRegister,    kIoctlWriteRegister,     kIoctlGetEdid,             kIoctlIsWorking,
    kIoctlIgnored28,       kIoctlSetMode,           kIoctlGetReserved,         kIoctlGetMonitorName,
    kIoctlSendCommand,     kIoctlSendData,          kIoctlWriteData,           kIoctlSetModeByResolution,
    kIoctlWriteDataDirect, kIoctlSendRectangleHeader, kIoctlGetChipGeneration, kIoctlWriteConfigWords,
    kIoctlI2cWrite,        kIoctlI2cRead,           kIoctlReadConfigWords,     kIoctlGetModeInfo,
    kIoctlI2cCommandRead,  kIoctlI2cCommandWrite,   kIoctlSetMonitorLines,     kIoctlProbeCompanion,
};
constexpr std::size_t kKnownCodeCount = sizeof kKnownCodes / sizeof kKnownCodes[0];

// Indexes past the table reach the functions around it, known or not.
std::uint32_t KnownCode(std::uint8_t index) {
  if (index < kKnownCodeCount) return kKnownCodes[index];
  return ControlCode(0x800 + index * 3, kMethodBuffered);
}

void SendOne(ControlMachine& m, FuzzInput& in) {
  const auto requester = static_cast<Requester>(in.Byte() % kRequesterKinds);
  const std::uint8_t pick = in.Byte();
  std::uint32_t code = pick == kRawCodeMarker ? in.Le32() : KnownCode(pick);
  // Method bits: kept, or replaced by the input's.
  const std::uint8_t method = in.Byte();
  if ((method & 0x4) != 0) code = (code & ~kTransferMethodMask) | (method & kTransferMethodMask);
  const std::uint32_t inputLength = in.Le16() % (kMaxControlBuffer + 1);
  const std::uint32_t outputLength = in.Le16() % (kMaxControlBuffer + 1);
  const std::vector<std::uint8_t> input = in.Bytes(inputLength);
  std::vector<std::uint8_t> output(outputLength, 0);
  sim::RequestResult result;
  switch (requester) {
    case Requester::UserHandle:
      result = m.machine->Io().DeviceIoControl(m.file, code, input, output);
      break;
    case Requester::Kernel:
      result = m.machine->Io().KernelIoControl(code, input, output);
      break;
    case Requester::KernelInternal:
      result = m.machine->Io().KernelIoControl(code, input, output, true);
      break;
  }
  if (!result.completed) Abort("a control request did not complete within its deadline");
  if (plat::NtSuccess(result.status) && result.information > outputLength && (code & kTransferMethodMask) == 0) {
    Abort("buffered request reported more output than its buffer holds");
  }
}

}  // namespace

int RunControlCodeInput(const std::uint8_t* data, std::size_t size) {
  ControlMachine& m = Shared();
  FuzzInput in(data, size);
  for (int i = 0; i < kMaxRequestsPerInput && !in.Empty(); ++i) SendOne(m, in);
  // Every request is complete: whatever it allocated is back.
  CheckPoolBlocks(m.startedPool, "after an input's control requests");
  m.RebuildIfBroken();
  return 0;
}

void ReleaseControlCodeMachine() {
  if (gShared == nullptr) return;
  gShared->TearDown();
  delete gShared;
  gShared = nullptr;
}

std::vector<std::uint8_t> EncodeControlCodeInput(const std::vector<ControlCodeRequest>& requests) {
  FuzzInputWriter out;
  for (const ControlCodeRequest& request : requests) {
    out.Byte(static_cast<std::uint8_t>(request.requester));
    out.Byte(kRawCodeMarker);
    out.Le32(request.code);
    out.Byte(0);  // method bits as the code has them
    out.Le16(static_cast<std::uint16_t>(request.input.size()));
    out.Le16(static_cast<std::uint16_t>(request.outputLength));
    out.Bytes(request.input);
  }
  return out.Data();
}

}  // namespace usbdisp::fuzz
