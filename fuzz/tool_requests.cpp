/*
 * Turns a ToolRequest into real calls on the simulated machine and reports how they ended. Most
 * kinds are a single control code with fixed input, sent through the given handle or, without one,
 * as a kernel request. The pipe write and the sleep take several steps, whose outcomes are folded
 * into one RequestResult. Callers read two things from it: whether the request completed at all,
 * and its status.
 */
#include "fuzz/tool_requests.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "device/device_extension.h"
#include "public/ioctl_codes.h"

namespace usbdisp::fuzz {

namespace {

constexpr std::uint32_t kMode1024x768At60 = 22;
constexpr std::uint32_t kSomeRegister = 0xFB00;
// A raw I2C command read of one byte from the monitor's EDID memory: the
// address, two header bytes, then the count.
const std::vector<std::uint8_t> kI2cReadOneByte = {0xA0, 0x00, 0x00, 0x01};
constexpr std::uint32_t kSomeConfigWord = 3;
constexpr std::size_t kPipeWriteBytes = 2048;
constexpr std::uint8_t kPipeWriteFill = 0x5A;
constexpr char16_t kDataPipeName[] = u"\\PIPE02";
constexpr std::chrono::duration<double> kToolPatience{60.0};
constexpr std::chrono::milliseconds kPollInterval{1};

// Lowest byte first, independent of the host's byte order: 22 becomes 16 00 00 00 and 0xFB00
// becomes 00 FB 00 00 in hex.
std::vector<std::uint8_t> Le32Bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The reply bytes are dropped on return, so callers can judge a request by its result but not by
// its data.
sim::RequestResult Control(sim::Machine& machine, plat::FileObject* handle, std::uint32_t code,
                           const std::vector<std::uint8_t>& input, std::size_t outputLength) {
  std::vector<std::uint8_t> output(outputLength);
  if (handle != nullptr) return machine.Io().DeviceIoControl(handle, code, input, output);
  return machine.Io().KernelIoControl(code, input, output);
}

// Both halves must finish; the result is the first failure or the wake's.
sim::RequestResult SleepAndWake(sim::Machine& machine) {
  const sim::RequestResult slept = machine.Power().SetSystemPower(plat::kPowerSystemSleeping3);
  // A sleep that never completed is returned at once, with no wake attempted. One that completed
  // with a failure status still gets its wake.
  if (!slept.completed) return slept;
  const sim::RequestResult woke = machine.Power().SetSystemPower(plat::kPowerSystemWorking);
  // A wake that did not complete outranks a failed sleep, so a hang is not hidden behind an
  // ordinary error status. If the sleep failed and the wake completed, the sleep's result is
  // returned.
  return plat::NtSuccess(slept.status) || !woke.completed ? woke : slept;
}

// A write has no time limit of its own: to an adapter that stopped
// answering it stays pending until its requester cancels it. The tool waits
// a minute of platform time, then cancels, as a tool's time-out does; the
// write must then end within the machine's deadline.
sim::RequestResult PipeWrite(sim::Machine& machine) {
  plat::FileObject* pipe = nullptr;
  sim::RequestResult result;
  // A refused open or write has ended, so it counts as completed with a failing status, not as a
  // hang.
  result.completed = true;
  result.status = machine.Io().Open(kDataPipeName, plat::host::Caller::Administrator, &pipe);
  if (!plat::NtSuccess(result.status)) return result;
  const std::vector<std::uint8_t> bytes(kPipeWriteBytes, kPipeWriteFill);
  plat::NtStatus refused = plat::kStatusSuccess;
  std::unique_ptr<sim::InFlightRequest> write = machine.Io().BeginWrite(pipe, bytes, &refused);
  if (write == nullptr) {
    result.status = refused;
  } else {
    // Platform time may run faster than real time: at a scale of 60 the minute lasts one real
    // second. A scale below 1 counts as 1, so the real wait never exceeds 60 seconds.
    const double scale = std::max(1.0, plat::host::ClockScale());
    const auto patience = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kToolPatience / scale);
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!write->Completed() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(kPollInterval);
    }
    if (!write->Completed()) write->Cancel();
    // The deadline starts now, after the patience is spent, so a cancelled write gets the full
    // requestDeadline to end. A write that finished by itself has its result collected here too.
    result = write->Wait(std::chrono::steady_clock::now() + machine.Options().requestDeadline);
    // Releases the request before its pipe is closed; left to the end of the function, it would
    // outlive the handle.
    write.reset();
  }
  machine.Io().Close(pipe);
  return result;
}

}  // namespace

// The names go into scenario logs and failure texts. A new kind needs a case here and in
// SendToolRequest, and a higher kToolRequestKinds, or random steps will not pick it.
const char* ToolRequestName(ToolRequest request) {
  switch (request) {
    case ToolRequest::GetEdid: return "get-EDID";
    case ToolRequest::SetMode: return "mode set";
    case ToolRequest::I2cCommandRead: return "I2C command";
    case ToolRequest::ReadRegister: return "register read";
    case ToolRequest::PipeWrite: return "pipe write";
    case ToolRequest::Sleep: return "sleep and wake";
    case ToolRequest::IsWorking: return "is-working";
    case ToolRequest::ReadConfigWord: return "configuration word";
  }
  return "?";
}

sim::RequestResult SendToolRequest(sim::Machine& machine, ToolRequest request, plat::FileObject* handle) {
  switch (request) {
    case ToolRequest::GetEdid:
      return Control(machine, handle, kIoctlGetEdid, {}, kEdidBlockSize);
    case ToolRequest::SetMode:
      return Control(machine, handle, kIoctlSetMode, Le32Bytes(kMode1024x768At60), 0);
    case ToolRequest::I2cCommandRead:
      return Control(machine, handle, kIoctlI2cCommandRead, kI2cReadOneByte, kI2cReadOneByte.size());
    case ToolRequest::ReadRegister:
      return Control(machine, handle, kIoctlReadRegister, Le32Bytes(kSomeRegister), 4);
    case ToolRequest::IsWorking:
      return Control(machine, handle, kIoctlIsWorking, {}, 4);
    case ToolRequest::ReadConfigWord:
      return Control(machine, handle, kIoctlReadConfigWord, Le32Bytes(kSomeConfigWord), 4);
    case ToolRequest::PipeWrite:
      return PipeWrite(machine);
    case ToolRequest::Sleep:
      return SleepAndWake(machine);
  }
  // Reached just for a value outside the enumeration; nothing has been sent then.
  return {};
}

}  // namespace usbdisp::fuzz
