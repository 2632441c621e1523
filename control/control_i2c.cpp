#include "control/control_i2c.h"

#include "monitor/i2c_bus.h"
#include "monitor/i2c_commands.h"
#include "monitor/i2c_registers.h"
#include "monitor/i2c_transfers.h"
#include "monitor/monitor_lines.h"
#include "platform/memory.h"
#include "transport/command_protocol.h"

namespace usbdisp {

namespace {

// A block write carries at most this many bytes.
constexpr std::uint32_t kI2cMaxWriteCount = 512;
// The raw read's request is the header the transaction sends.
static_assert(kI2cCommandRequestSize == kI2cCommandHeaderSize);

constexpr std::uint32_t kProbeAttempts = 10;
// Information of the companion probe, given also when it fails.
constexpr std::uint32_t kProbeInformation = 4;

}  // namespace

void ServeI2cWrite(ControlRequest* request) {
  const std::uint32_t count = InputLe16(request, kI2cCountOffset);
  // An empty write succeeds without opening the bus. ServeI2cRead treats a count of zero as a
  // failure instead.
  if (count == 0) {
    Succeed(request, 0);
    return;
  }
  // The count limit also protects the local array. The largest write needs 8 + 4 * 512 = 2056
  // bytes of input, and a count of 3 needs 20.
  if (count > kI2cMaxWriteCount || !InputHolds(request, kI2cEntriesOffset + kI2cEntrySize * count)) {
    Fail(request, plat::kStatusBufferTooSmall);
    return;
  }
  const std::uint8_t address = InputByte(request, kI2cAddressOffset);
  const std::uint8_t first = InputByte(request, kI2cRegisterOffset);
  // Lives until the handler returns, so the session object spans the transfer on every path.
  I2cSession bus(request->Extension);
  if (!bus.Open()) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  std::uint8_t bytes[kI2cMaxWriteCount];
  // Packs the entries into consecutive bytes: byte 0 comes from offset 8, byte 2 from offset 16.
  for (std::uint32_t i = 0; i < count; ++i) bytes[i] = request->Buffer[kI2cEntriesOffset + kI2cEntrySize * i];
  const bool written = count == 1 ? I2cWriteRegister(request->Extension, address, first, bytes[0])
                                  : I2cWriteBlock(request->Extension, address, first,
                                                  static_cast<std::uint16_t>(count), bytes);
  if (!written) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  Succeed(request, 0);
}

void ServeI2cRead(ControlRequest* request) {
  const std::uint32_t count = InputLe16(request, kI2cCountOffset);
  if (count > kI2cMaxReadCount) {
    Fail(request, plat::kStatusInvalidParameter);
    return;
  }
  if (count == 0) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  // The table asks for no output because the size depends on the count, so the test is made here,
  // before any bus traffic.
  if (!OutputHolds(request, count)) {
    Fail(request, plat::kStatusBufferTooSmall);
    return;
  }
  const std::uint8_t address = InputByte(request, kI2cAddressOffset);
  const std::uint8_t first = InputByte(request, kI2cRegisterOffset);
  I2cSession bus(request->Extension);
  std::uint8_t bytes[kI2cMaxReadCount];
  // The read is not attempted when the session cannot be opened.
  if (!bus.Open() || !I2cReadBlock(request->Extension, address, first, count, bytes)) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  plat::CopyMemory(request->Buffer, bytes, count);
  Succeed(request, count);
}

void ServeI2cCommandRead(ControlRequest* request) {
  // The output is written over the header, so the header is kept apart.
  std::uint8_t header[kI2cCommandHeaderSize];
  plat::CopyMemory(header, request->Buffer, sizeof header);
  // The answer's length follows from the header alone, so a short output buffer is refused before
  // the transaction starts.
  const std::uint32_t count = I2cCommandReadLength(header);
  if (!OutputHolds(request, count)) {
    Fail(request, plat::kStatusBufferTooSmall);
    return;
  }
  std::uint8_t bytes[kI2cMaxReadCount];
  if (!I2cCommandRead(request->Extension, header, bytes)) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  plat::CopyMemory(request->Buffer, bytes, count);
  Succeed(request, count);
}

void ServeI2cCommandWrite(ControlRequest* request) {
  // The whole input is the command, so its length goes along with it.
  if (!I2cCommandWrite(request->Extension, request->Buffer, request->InputLength)) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  Succeed(request, 0);
}

void ServeSetMonitorLines(ControlRequest* request) {
  if (InputLe32(request, 0) != 0) {
    RaiseMonitorLines(request->Extension);
    request->Extension->MonitorLinesHeld = true;
  } else {
    LowerMonitorLines(request->Extension);
    request->Extension->MonitorLinesHeld = false;
  }
  Succeed(request, kControlValueSize);
}

void ServeProbeCompanion(ControlRequest* request) {
  // Stops at the first answer and fails only after ten misses.
  for (std::uint32_t attempt = 0; attempt < kProbeAttempts; ++attempt) {
    if (ProbeCompanionDevice(request->Extension)) {
      Succeed(request, kProbeInformation);
      return;
    }
  }
  Fail(request, plat::kStatusUnsuccessful);
  // Must follow Fail, which sets Information to 0.
  request->Information = kProbeInformation;
}

}  // namespace usbdisp
