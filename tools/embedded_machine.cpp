#include "tools/embedded_machine.h"

#include <fmt/format.h>

#include "driver/driver_entry.h"
#include "platform/registry.h"
#include "tools/file_access.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr char16_t kDdrPhaseSetting[] = u"DDRPHASE";
constexpr char16_t kEp2TimeoutSetting[] = u"EP2Timeout";
// The name a tool opens: the adapter's device itself, not one of its pipes.
constexpr char16_t kAdapterHandleName[] = u"";

emu::AdapterOptions AdapterOptionsFor(const MachineConfig& config) {
  emu::AdapterOptions options;
  options.monitorPresent = !config.noMonitor;
  options.companionPresent = !config.noCompanion;
  options.fullSpeed = config.fullSpeed;
  if (!config.edidPath.empty()) {
    try {
      options.edid = ReadFileBytes(config.edidPath);
    } catch (const FileError& error) {
      throw FileError(fmt::format("--edid: {}", error.what()));
    }
    if (options.edid.empty()) throw FileError(fmt::format("--edid: '{}' is empty", config.edidPath));
  }
  return options;
}

void Require(const sim::RequestResult& result, const char* what) {
  if (!result.completed) throw ToolError(fmt::format("{} did not complete in time", what));
  if (!plat::NtSuccess(result.status)) throw ToolError(fmt::format("{} failed: {}", what, StatusText(result.status)));
}

}  // namespace

std::string StatusText(plat::NtStatus status) {
  if (const char* name = plat::NtStatusName(status)) return name;
  return fmt::format("status {:#010x}", static_cast<std::uint32_t>(status));
}

EmbeddedMachine::EmbeddedMachine(const MachineConfig& config) : adapter_(AdapterOptionsFor(config)) {
  if (config.tracePath == "-") {
    trace_ = std::make_unique<sim::HexTraceWriter>(stdout);
  } else if (!config.tracePath.empty()) {
    traceFile_.reset(std::fopen(config.tracePath.c_str(), "w"));
    if (!traceFile_) throw ToolError(fmt::format("--trace: cannot write '{}'", config.tracePath));
    trace_ = std::make_unique<sim::HexTraceWriter>(traceFile_.get());
  }
  if (!config.pcapPath.empty()) {
    pcapFile_.open(config.pcapPath, std::ios::binary | std::ios::trunc);
    if (!pcapFile_) throw ToolError(fmt::format("--pcap: cannot write '{}'", config.pcapPath));
    pcap_ = std::make_unique<sim::PcapWriter>(pcapFile_);
  }

  sim::MachineOptions options;
  options.driverEntry = usbdisp::DriverEntry;
  machine_ = std::make_unique<sim::Machine>(device_, options);
  if (config.ddrPhase) machine_->SetSetting(kDdrPhaseSetting, plat::kRegBinary, {*config.ddrPhase});
  if (config.ep2Timeout) machine_->SetDwordSetting(kEp2TimeoutSetting, *config.ep2Timeout);
  if (trace_) machine_->Bus().AddObserver(trace_.get());
  if (pcap_) machine_->Bus().AddObserver(pcap_.get());
  machine_->Bus().AddObserver(&summary_);

  const plat::NtStatus booted = machine_->Boot();
  if (!plat::NtSuccess(booted)) throw ToolError(fmt::format("the adapter did not start: {}", StatusText(booted)));
  OpenHandle();
}

EmbeddedMachine::~EmbeddedMachine() {
  if (!removed_) {
    if (asleep_) machine_->Power().SetSystemPower(plat::kPowerSystemWorking);
    CloseHandle();
    machine_->Remove();
  }
  machine_->UnloadDriver();
  machine_->Bus().RemoveObserver(&summary_);
  if (pcap_) machine_->Bus().RemoveObserver(pcap_.get());
  if (trace_) machine_->Bus().RemoveObserver(trace_.get());
  machine_.reset();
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
                                       std::size_t outputLength) {
  return Control(code, input, std::vector<std::uint8_t>(outputLength));
}

ControlResult EmbeddedMachine::Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                       std::vector<std::uint8_t> output) {
  if (removed_ || file_ == nullptr) throw ToolError("the adapter has been removed");
  const std::size_t outputLength = output.size();
  const sim::RequestResult result = machine_->Io().DeviceIoControl(file_, code, input, output);
  if (!result.completed) throw ToolError("the request did not complete in time");
  output.resize(std::min<std::size_t>(result.information, outputLength));
  return {result.status, std::move(output)};
}

std::vector<std::uint8_t> EmbeddedMachine::ControlOrThrow(std::uint32_t code, std::span<const std::uint8_t> input,
                                                          std::size_t outputLength) {
  ControlResult result = Control(code, input, outputLength);
  if (!plat::NtSuccess(result.status)) throw ToolError("the driver answered " + StatusText(result.status));
  return std::move(result.output);
}

void EmbeddedMachine::Stop() {
  if (removed_) throw ToolError("the adapter has been removed");
  Require(machine_->Stop(), "stop");
}

void EmbeddedMachine::Start() {
  if (removed_) throw ToolError("the adapter has been removed");
  Require(machine_->Start(), "start");
}

void EmbeddedMachine::SurpriseRemove() {
  if (removed_) throw ToolError("the adapter has been removed");
  // The tool lets go of its handle as the device disappears under it.
  CloseHandle();
  removed_ = true;
  Require(machine_->SurpriseRemove(), "surprise removal");
}

void EmbeddedMachine::Sleep() {
  if (removed_) throw ToolError("the adapter has been removed");
  Require(machine_->Power().SetSystemPower(plat::kPowerSystemSleeping3), "sleep");
  asleep_ = true;
}

void EmbeddedMachine::Wake() {
  if (removed_) throw ToolError("the adapter has been removed");
  Require(machine_->Power().SetSystemPower(plat::kPowerSystemWorking), "wake");
  asleep_ = false;
}

}  // namespace tools
