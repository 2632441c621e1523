/*
 * Runs each input against one long-lived machine, decoding plan, faults and requests in the order
 * EncodeLyingDeviceInput writes them. The driver stays loaded while the device is added and
 * removed per input, so the pool count taken after loading is the baseline each run has to return
 * to. A request that does not complete, or a count off that baseline, aborts the process.
 */
#include "fuzz/lying_device_target.h"

#include <memory>

#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "fuzz/fuzz_checks.h"
#include "platform/host/host.h"
#include "sim/machine.h"

namespace usbdisp::fuzz {

namespace {

// Time-outs of 10 s take 5 ms: a silent device costs little per input.
constexpr double kFuzzClockScale = 20000.0;
constexpr std::chrono::milliseconds kRequestDeadline{20000};
constexpr int kFaultKinds = 7;
constexpr std::uint8_t kEndpoints[] = {0, 0x81, 0x03, 0x02};  // 0: any endpoint
constexpr std::uint8_t kMaxNth = 200;
constexpr std::uint8_t kMaxChunk = 3;
// Every input adds the device, which takes two 8 MiB staging buffers: filling
// them with the fresh-pool pattern would cost more than the rest of the input.
constexpr std::size_t kFreshFillLimit = 64 * 1024;

// Member order matters: the device is built on the adapter and the machine on the device, so
// destruction in reverse takes the machine down first.
struct LyingMachine {
  emu::Adapter adapter;
  LyingDevice device{adapter};
  std::unique_ptr<sim::Machine> machine;
  std::size_t loadedPool = 0;

  LyingMachine() {
    plat::host::ResetHost();
    InstallVerifierAbort();
    plat::host::SetFreshFillLimit(kFreshFillLimit);
    sim::MachineOptions options;
    options.driverEntry = DriverEntry;
    options.clockScale = kFuzzClockScale;
    options.requestDeadline = kRequestDeadline;
    options.bus.serveOnSubmittingThread = true;
    machine = std::make_unique<sim::Machine>(device, options);
    if (machine->LoadDriver() != plat::kStatusSuccess) Abort("the driver did not load");
    // Taken before a device is added, so it counts only what stays allocated between inputs.
    loadedPool = plat::host::PoolBlocksInUse();
  }
};

// Built on first use; torn down by ReleaseLyingDeviceMachine, never by a
// static destructor that would race the bus thread at exit.
LyingMachine* gShared = nullptr;

LyingMachine& Shared() {
  if (gShared == nullptr) gShared = new LyingMachine();
  return *gShared;
}

sim::FaultRule ReadFault(FuzzInput& in) {
  sim::FaultRule rule;
  rule.kind = static_cast<sim::FaultKind>(in.Byte() % kFaultKinds);
  // sizeof gives the number of entries here because each entry is one byte.
  const std::uint8_t endpoint = kEndpoints[in.Byte() % sizeof kEndpoints];
  if (endpoint != 0) rule.endpoint = endpoint;
  // Transfers count from 1: a byte of 0 gives 1, 199 gives 200, and 200 wraps to 1. WriteFault
  // subtracts the 1 again.
  rule.nthTransfer = 1 + in.Byte() % kMaxNth;
  rule.chunk = in.Byte() % kMaxChunk;
  rule.repeat = (in.Byte() & 1) != 0;
  rule.length = in.Le16();
  return rule;
}

void WriteFault(const sim::FaultRule& rule, FuzzInputWriter& out) {
  out.Byte(static_cast<std::uint8_t>(rule.kind));
  std::uint8_t endpointIndex = 0;
  for (std::uint8_t i = 0; i < sizeof kEndpoints; ++i) {
    // An endpoint that is unset or not in the table keeps index 0, which ReadFault turns back into
    // a rule without an endpoint.
    if (rule.endpoint.has_value() && kEndpoints[i] == *rule.endpoint) endpointIndex = i;
  }
  out.Byte(endpointIndex);
  out.Byte(static_cast<std::uint8_t>(rule.nthTransfer - 1));
  out.Byte(static_cast<std::uint8_t>(rule.chunk));
  out.Byte(rule.repeat ? 1 : 0);
  out.Le16(static_cast<std::uint16_t>(rule.length));
}

// Looks only at completion, not at the status: a lying device may well make a request fail, but it
// must not make one hang.
void Expect(const sim::RequestResult& result, const char* what) {
  if (!result.completed) Abort(std::string(what) + " did not complete within its deadline");
}

}  // namespace

int RunLyingDeviceInput(const std::uint8_t* data, std::size_t size) {
  LyingMachine& m = Shared();
  sim::Machine& machine = *m.machine;
  FuzzInput in(data, size);
  // The plan has to be in force, and the previous input's faults and records cleared, before
  // AddDevice lets the driver near the device.
  m.device.Plug(ReadLiePlan(in));
  machine.Bus().ClearFaults();
  machine.Bus().ClearTransfers();
  machine.Bus().ClearRequests();
  const int faults = in.Byte() % (kMaxBusFaults + 1);
  for (int i = 0; i < faults; ++i) machine.Bus().ArmFault(ReadFault(in));

  if (plat::NtSuccess(machine.AddDevice())) {
    Expect(machine.Start(), "start");
    // The start's status is not consulted, so requests also go to a device whose start failed.
    const int requests = in.Byte() % (kMaxToolRequests + 1);
    for (int i = 0; i < requests; ++i) {
      const auto request = static_cast<ToolRequest>(in.Byte() % kToolRequestKinds);
      Expect(SendToolRequest(machine, request), ToolRequestName(request));
    }
    // Windows announces a vanished device with a surprise removal ahead of the remove request;
    // with the cable still in, Remove comes alone.
    if (machine.Bus().Unplugged()) {
      Expect(machine.Pnp().SurpriseRemoval(), "surprise removal");
    }
    Expect(machine.Remove(), "removal");
  }
  machine.Bus().ClearFaults();
  // The bus outlives the input, so a pulled cable is put back for the next one.
  if (machine.Bus().Unplugged()) machine.Bus().Replug();
  // The device is gone: only what the loaded driver holds may remain.
  CheckPoolBlocks(m.loadedPool, "after the device's removal");
  return 0;
}

void ReleaseLyingDeviceMachine() {
  if (gShared == nullptr) return;
  gShared->machine->UnloadDriver();  // the verifier reports pool left after unload
  gShared->machine.reset();
  delete gShared;
  // Null again, so a second release returns at once and a later input would build a new machine.
  gShared = nullptr;
}

std::vector<std::uint8_t> EncodeLyingDeviceInput(const LyingDeviceScript& script) {
  FuzzInputWriter out;
  WriteLiePlan(script.plan, out);
  out.Byte(static_cast<std::uint8_t>(script.faults.size()));
  for (const sim::FaultRule& rule : script.faults) WriteFault(rule, out);
  // Counts are not clamped here, while the reader takes them modulo the cap plus one: 5 requests
  // would read back as 0, so scripts must stay within kMaxToolRequests and kMaxBusFaults.
  out.Byte(static_cast<std::uint8_t>(script.requests.size()));
  for (ToolRequest request : script.requests) out.Byte(static_cast<std::uint8_t>(request));
  return out.Data();
}

}  // namespace usbdisp::fuzz
