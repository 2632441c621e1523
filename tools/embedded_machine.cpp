#include "tools/embedded_machine.h"

#include <chrono>

#include <fmt/format.h>

#include "public/ioctl_codes.h"
#include "public/register_window.h"
#include "sim/driver_entry.h"
#include "tools/edid_input.h"
#include "tools/file_access.h"
#include "tools/mode_lookup.h"
#include "tools/request_bytes.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr char16_t kDdrPhaseSetting[] = u"DDRPHASE";
constexpr char16_t kUpdateEncodingSetting[] = u"UpdateEncoding";
constexpr char16_t kEp2TimeoutSetting[] = u"EP2Timeout";
constexpr char16_t kPixelKernelsSetting[] = u"PixelKernels";
// The name a tool opens: the adapter's device itself, not one of its pipes.
constexpr char16_t kAdapterHandleName[] = u"";
constexpr std::chrono::seconds kNotificationLimit{10};
constexpr std::uint8_t kDataEndpoint = 0x02;
// Bounds on the passes a call waits for: the update queue holds 127
// rectangles, and another client drawing all the time keeps the pipe busy.
constexpr int kMaxSettlingPasses = 256;
constexpr std::chrono::seconds kSettlingLimit{10};

emu::AdapterOptions AdapterOptionsFor(const MachineConfig& config) {
  emu::AdapterOptions options;
  options.monitorPresent = !config.noMonitor;
  options.companionPresent = !config.noCompanion;
  options.fullSpeed = config.fullSpeed;
  if (!config.edidPath.empty()) {
    try {
      options.edid = ParseEdidInput(ReadFileBytes(config.edidPath, kMaxEdidTextBytes), config.edidRaw,
                                    config.edidPath);
    } catch (const FileError& error) {
      throw FileError(fmt::format("--edid: {}", error.what()));
    }
  }
  return options;
}

void Require(const sim::RequestResult& result, const char* what) {
  if (!result.completed) throw ToolError(fmt::format("{} did not complete in time", what));
  if (!plat::NtSuccess(result.status)) throw ToolError(fmt::format("{} failed: {}", what, StatusText(result.status)));
}

}  // namespace

EmbeddedMachine::EmbeddedMachine(const MachineConfig& config)
    : adapter_(AdapterOptionsFor(config)),
      primaryClient_(config.primaryClient),
      secondaryClient_(config.secondaryClient) {
  if (config.tracePath == "-") {
    trace_ = std::make_unique<sim::HexTraceWriter>(stdout);
  } else if (!config.tracePath.empty()) {
    traceFile_.reset(std::fopen(config.tracePath.c_str(), "w"));
    if (!traceFile_) throw ToolError(fmt::format("--trace: cannot write '{}'", config.tracePath));
    trace_ = std::make_unique<sim::HexTraceWriter>(traceFile_.get());
  }
  if (!config.pcapPath.empty()) {
    // Standard output is appended to, so that a shell's ">>" keeps what was there.
    const auto mode = config.pcapPath == kStandardStream ? std::ios::app : std::ios::trunc;
    pcapFile_.open(WritablePath(config.pcapPath), std::ios::binary | mode);
    if (!pcapFile_) throw ToolError(fmt::format("--pcap: cannot write '{}'", config.pcapPath));
    pcap_ = std::make_unique<sim::PcapWriter>(pcapFile_);
  }

  sim::MachineOptions options;
  options.driverEntry = sim::kFunctionDriverEntry;
  machine_ = std::make_unique<sim::Machine>(device_, options);
  if (config.ddrPhase) machine_->SetSetting(kDdrPhaseSetting, plat::kRegBinary, {*config.ddrPhase});
  if (config.ep2Timeout) machine_->SetDwordSetting(kEp2TimeoutSetting, *config.ep2Timeout);
  if (config.updateEncoding) machine_->SetDwordSetting(kUpdateEncodingSetting, *config.updateEncoding);
  if (config.pixelKernels) machine_->SetDwordSetting(kPixelKernelsSetting, *config.pixelKernels);
  if (trace_) machine_->Bus().AddObserver(trace_.get());
  if (pcap_) machine_->Bus().AddObserver(pcap_.get());
  machine_->Bus().AddObserver(&summary_);

  const plat::NtStatus booted = machine_->Boot();
  if (!plat::NtSuccess(booted)) throw ToolError(fmt::format("the adapter did not start: {}", StatusText(booted)));
  OpenHandle();
  try {
    StartClients();
  } catch (const ToolError&) {
    RemoveAdapter();  // a client that did register is let go before it is freed
    throw;
  }
}

EmbeddedMachine::~EmbeddedMachine() {
  RemoveAdapter();
  machine_->UnloadDriver();
  ForgetClients();
  machine_->Bus().RemoveObserver(&summary_);
  if (pcap_) machine_->Bus().RemoveObserver(pcap_.get());
  if (trace_) machine_->Bus().RemoveObserver(trace_.get());
  machine_.reset();
}

void EmbeddedMachine::RemoveAdapter() {
  if (removed_) return;
  if (asleep_) machine_->Power().SetSystemPower(plat::kPowerSystemWorking);
  CloseHandle();
  machine_->Remove();
  removed_ = true;
  ForgetClients();
}

void EmbeddedMachine::StartClients() {
  if (primaryClient_) primary_ = StartClient(sim::ClientRole::Primary);
  if (!secondaryClient_) return;
  // Without a primary the driver hands out the secondary table only once allowed.
  if (!primary_) ControlOrThrow(usbdisp::kIoctlAllowSecondaryTable, ValueRequest(1), 0);
  secondary_ = StartClient(sim::ClientRole::Secondary);
}

std::unique_ptr<sim::KernelDisplayClient> EmbeddedMachine::StartClient(sim::ClientRole role) {
  const char* name = role == sim::ClientRole::Primary ? "primary" : "secondary";
  auto client = std::make_unique<sim::KernelDisplayClient>(*machine_, role);
  const plat::NtStatus connected = client->Connect();
  if (!plat::NtSuccess(connected)) {
    throw ToolError(fmt::format("the {} display client got no table: {}", name, StatusText(connected)));
  }
  if (!client->Register()) throw ToolError(fmt::format("the {} display client could not register", name));
  return client;
}

// Only once the driver has let go of their records.
void EmbeddedMachine::ForgetClients() {
  secondary_.reset();
  primary_.reset();
  desk_.Forget();
}

std::vector<std::uint8_t> EmbeddedMachine::Client(const ClientCall& call) {
  if (removed_) throw ToolError("the adapter has been removed: its display clients are gone until 'plug'");
  // The clients were told the adapter powers down: they call nothing until it is back.
  if (asleep_ && call.op != ClientOp::Info) {
    throw ToolError("the adapter is asleep: the display clients hold their calls until 'wake'");
  }
  std::vector<std::uint8_t> answer = desk_.Serve(primary_.get(), secondary_.get(), call);
  if (call.op != ClientOp::Info && call.op != ClientOp::Scaling && call.op != ClientOp::Draw) AwaitWorkerPasses();
  // A client's mode set is the adapter's mode as much as a tool's.
  if (call.op == ClientOp::SetMode) {
    const ClientInfo info = DecodeClientInfo(answer);
    if (info.modeNumber != ClientInfo::kNoMode) modeNumber_ = info.modeNumber;
  }
  return answer;
}

// Register reads through the handle until a whole pass of the worker sent
// no pixel data. While a worker runs, each read is handed to it and served
// in its next pass before that pass sends, so between two reads lies the
// rest of a pass with its send. The pass that serves the first read may
// have begun before the call posted its work (and a power-up posts the
// whole desktop in that very pass), but the one serving the second began
// after: once the stretch from the second read on moves nothing on the data
// pipe, a pass found the queue empty and everything posted has gone out.
// Without a worker the reads are served at once and nothing moves.
void EmbeddedMachine::AwaitWorkerPasses() {
  const auto dataBytes = [this] {
    const auto totals = summary_.Totals();
    const auto found = totals.find(kDataEndpoint);
    return found == totals.end() ? 0 : found->second.bytes;
  };
  const auto readRegister = [this] {
    Control(usbdisp::kIoctlReadRegister, ValueRequest(usbdisp::kRegisterWindowFirst), usbdisp::kRegisterReadAnswerSize);
  };
  const auto limit = std::chrono::steady_clock::now() + kSettlingLimit;
  readRegister();
  readRegister();
  // The time limit cuts short only a pipe that stays busy, never the first look.
  for (int pass = 0; pass < kMaxSettlingPasses; ++pass) {
    if (pass > 0 && std::chrono::steady_clock::now() >= limit) return;
    const std::uint64_t before = dataBytes();
    readRegister();
    if (dataBytes() == before) return;
  }
}

MachineActivity EmbeddedMachine::Activity() {
  MachineActivity activity;
  const auto totals = summary_.Totals();
  for (std::uint8_t endpoint : kActivityPipes) {
    const auto found = totals.find(endpoint);
    PipeActivity pipe{endpoint, 0, 0};
    if (found != totals.end()) pipe = {endpoint, found->second.transfers, found->second.bytes};
    activity.pipes.push_back(pipe);
  }
  const emu::AdapterCounters counters = adapter_.GetCounters();
  activity.rectangles = counters.rectangles;
  activity.protocolErrors = counters.protocolErrors;
  activity.frames = desk_.Frames();
  activity.adapter = removed_ ? AdapterState::Removed : asleep_ ? AdapterState::Asleep : AdapterState::Working;
  if (primary_ && primary_->Updating()) {
    activity.worker = WorkerState::Primary;
  } else if (secondary_ && secondary_->Updating()) {
    activity.worker = WorkerState::Secondary;
  }
  if (const auto number = CurrentModeNumber()) activity.modeNumber = *number;
  return activity;
}

void EmbeddedMachine::OpenHandle() {
  const plat::NtStatus status = machine_->Io().Open(kAdapterHandleName, plat::host::Caller::Administrator, &file_);
  if (!plat::NtSuccess(status)) throw ToolError(fmt::format("cannot open the adapter: {}", StatusText(status)));
}

void EmbeddedMachine::CloseHandle() {
  if (file_ != nullptr) machine_->Io().Close(file_);
  file_ = nullptr;
}

ControlResult EmbeddedMachine::Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                       std::vector<std::uint8_t> output) {
  if (removed_ || file_ == nullptr) throw ToolError("the adapter has been removed");
  const std::size_t outputLength = output.size();
  const sim::RequestResult result = machine_->Io().DeviceIoControl(file_, code, input, output);
  if (!result.completed) throw ToolError("the request did not complete in time");
  output.resize(std::min<std::size_t>(result.information, outputLength));
  if (plat::NtSuccess(result.status)) NoteModeSet(code, input);
  // The clients answer attach and detach reports on the notification thread.
  // Waiting for them here keeps a late registration from following the next
  // request (a detach) or racing with the device's removal.
  if (code == usbdisp::kIoctlSetAttached && !machine_->Notifications().Flush(kNotificationLimit)) {
    throw ToolError("the display clients did not answer the attach notification in time");
  }
  return {result.status, std::move(output)};
}

// The mode the adapter shows is known from the requests that set it; the
// driver keeps no answer for it.
void EmbeddedMachine::NoteModeSet(std::uint32_t code, std::span<const std::uint8_t> input) {
  const ModeChange change = ModeChangeOf(code, input);
  if (!change.setsMode) return;
  modeNumber_ = change.mode ? static_cast<std::int64_t>(change.mode->number) : kNoMode;
}

std::optional<std::uint32_t> EmbeddedMachine::CurrentModeNumber() {
  const std::int64_t number = modeNumber_;
  if (number == kNoMode) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

void EmbeddedMachine::Quit() {
  throw ToolError("this run's machine ends with the run; quit is for a running machine (--connect)");
}

void EmbeddedMachine::RequirePresent() const {
  if (removed_) throw ToolError("the adapter has been removed");
}

void EmbeddedMachine::Event(MachineEvent event) {
  switch (event) {
    case MachineEvent::Stop:
      RequirePresent();
      modeNumber_ = kNoMode;  // the adapter loses its mode; the next one is for a client or tool to set
      Require(machine_->Stop(), "stop");
      return;
    case MachineEvent::Start:
      RequirePresent();
      Require(machine_->Start(), "start");
      return;
    case MachineEvent::SurpriseRemove:
      RequirePresent();
      modeNumber_ = kNoMode;
      // The tool lets go of its handle as the device disappears under it.
      CloseHandle();
      removed_ = true;
      Require(machine_->SurpriseRemove(), "surprise removal");
      ForgetClients();
      return;
    case MachineEvent::Sleep:
      RequirePresent();
      modeNumber_ = kNoMode;
      Require(machine_->Power().SetSystemPower(plat::kPowerSystemSleeping3), "sleep");
      asleep_ = true;
      return;
    case MachineEvent::Wake:
      RequirePresent();
      Require(machine_->Power().SetSystemPower(plat::kPowerSystemWorking), "wake");
      asleep_ = false;
      return;
    case MachineEvent::Plug:
      Plug();
      return;
  }
  throw ToolError("unknown machine event");
}

// The cable goes back in: a device that lost bus power, found again by the
// Plug and Play manager and started.
void EmbeddedMachine::Plug() {
  if (!removed_) throw ToolError("the adapter is already plugged in");
  machine_->Bus().Replug();
  adapter_.PowerDown();
  const plat::NtStatus added = machine_->AddDevice();
  if (!plat::NtSuccess(added)) throw ToolError(fmt::format("add-device failed: {}", StatusText(added)));
  removed_ = false;
  Require(machine_->Start(), "start");
  OpenHandle();
  // The display driver is loaded again for the new device.
  StartClients();
}

}  // namespace tools
