#include "fuzz/scenario_rig.h"

#include "driver/driver_entry.h"
#include "platform/host/host.h"

namespace usbdisp::fuzz {

namespace {

// Time-outs of 10 s take 25 ms of real time: short, and still well above
// what a transfer takes on a busy host.
constexpr double kScenarioClockScale = 400.0;
// Real time any one request may take before it counts as hung.
constexpr std::chrono::milliseconds kRequestDeadline{5000};

}  // namespace

ScenarioRig::ScenarioRig() {
  plat::host::ResetHost();
  plat::host::SetVerifierHandler([this](const std::string& message) { failures_.push_back("verifier: " + message); });
  sim::MachineOptions options;
  options.driverEntry = DriverEntry;
  options.clockScale = kScenarioClockScale;
  options.requestDeadline = kRequestDeadline;
  machine_ = std::make_unique<sim::Machine>(device_, options);
  if (machine_->LoadDriver() != plat::kStatusSuccess) Fail("the driver did not load");
}

ScenarioRig::~ScenarioRig() {
  if (!finished_) Finish();
  plat::host::SetVerifierHandler({});
}

bool ScenarioRig::Completed(const sim::RequestResult& result, const std::string& what) {
  if (result.completed) return true;
  Fail(what + " hung past its deadline");
  return false;
}

bool ScenarioRig::Present() const { return machine_->FunctionDevice() != nullptr; }

bool ScenarioRig::PlugAndStart() {
  if (machine_->Bus().Unplugged()) machine_->Bus().Replug();
  if (!Present()) {
    const plat::NtStatus added = machine_->AddDevice();
    if (!plat::NtSuccess(added)) {
      Fail("add-device failed: " + std::to_string(added));
      return false;
    }
  }
  const sim::RequestResult started = machine_->Start();
  return Completed(started, "start") && plat::NtSuccess(started.status);
}

void ScenarioRig::TakeAway() {
  if (!Present()) return;
  if (machine_->Bus().Unplugged()) Completed(machine_->Pnp().SurpriseRemoval(), "surprise removal");
  Completed(machine_->Remove(), "removal");
}

void ScenarioRig::OpenHandle() {
  if (handle_ != nullptr || !Present()) return;
  if (machine_->Io().Open(u"", plat::host::Caller::Administrator, &handle_) != plat::kStatusSuccess) {
    handle_ = nullptr;
  }
}

void ScenarioRig::CloseHandle() {
  if (handle_ == nullptr) return;
  machine_->Io().Close(handle_);
  handle_ = nullptr;
}

std::vector<std::string> ScenarioRig::Finish() {
  finished_ = true;
  machine_->Bus().ClearFaults();
  TakeAway();
  CloseHandle();
  machine_->UnloadDriver();  // reports pool, IRPs and MDLs left, by tag
  if (plat::host::LiveSystemThreads() != 0) {
    Fail(std::to_string(plat::host::LiveSystemThreads()) + " system thread(s) left");
  }
  machine_.reset();
  return failures_;
}

}  // namespace usbdisp::fuzz
