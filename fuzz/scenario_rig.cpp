/*
 * Carries one simulated machine from driver load to unload and gathers everything that goes wrong
 * into one list of texts. The constructor loads the driver, PlugAndStart brings the device up, and
 * the client methods build a display client on it when first asked. Request results pass through
 * Completed, which judges only whether they finished, while verifier messages reach the same list
 * through a handler. Finish then tears everything down in a fixed order and returns the list.
 */
#include "fuzz/scenario_rig.h"

#include <thread>

#include "driver/driver_entry.h"
#include "platform/host/host.h"
#include "platform/sync.h"
#include "public/display_modes.h"
#include "tests/support/screen_model.h"

namespace usbdisp::fuzz {

namespace {

// Time-outs of 10 s take 25 ms of real time: short, and still well above
// what a transfer takes on a busy host.
constexpr double kScenarioClockScale = 400.0;
// Real time any one request may take before it counts as hung.
constexpr std::chrono::milliseconds kRequestDeadline{5000};
constexpr std::uint32_t kClientBits = 32;
// The bus counts as quiet after this much platform time without a transfer:
// longer than the worker's idle refresh (seven 0.5 s waits), so the worker
// has finished with the client's pixels.
constexpr std::int64_t kQuietSpan100ns = 5 * plat::kHundredNsPerSecond;
// Real time, unlike the span above: at scale 400 the 5 s span lasts 12.5 ms, so a quiet bus is
// noticed after about seven polls.
constexpr std::chrono::milliseconds kQuietPoll{2};

}  // namespace

// The verifier handler is set before the driver loads, so complaints from the load itself are
// recorded. It captures this, which is why the destructor has to clear it.
ScenarioRig::ScenarioRig(bool serveOnSubmittingThread) {
  plat::host::ResetHost();
  plat::host::SetVerifierHandler([this](const std::string& message) { failures_.push_back("verifier: " + message); });
  sim::MachineOptions options;
  options.driverEntry = DriverEntry;
  options.clockScale = kScenarioClockScale;
  options.requestDeadline = kRequestDeadline;
  options.bus.serveOnSubmittingThread = serveOnSubmittingThread;
  machine_ = std::make_unique<sim::Machine>(device_, options);
  if (machine_->LoadDriver() != plat::kStatusSuccess) Fail("the driver did not load");
}

// Finish runs here only if the caller did not run it, and its list is then dropped. The handler is
// cleared last because the teardown can still report through it.
ScenarioRig::~ScenarioRig() {
  if (!finished_) Finish();
  plat::host::SetVerifierHandler({});
}

// A request that completed with a failure status still returns true; callers that care about the
// status test it themselves.
bool ScenarioRig::Completed(const sim::RequestResult& result, const std::string& what) {
  if (result.completed) return true;
  Fail(what + " hung past its deadline");
  return false;
}

bool ScenarioRig::Present() const { return machine_->FunctionDevice() != nullptr; }

bool ScenarioRig::PlugAndStart() {
  if (machine_->Bus().Unplugged()) machine_->Bus().Replug();
  // A stopped device is still present, so it skips add-device and is only started again.
  if (!Present()) {
    const plat::NtStatus added = machine_->AddDevice();
    if (!plat::NtSuccess(added)) {
      Fail("add-device failed: " + std::to_string(added));
      return false;
    }
  }
  // A start that completes with a failure status returns false but adds nothing to the failures;
  // only a hang does.
  const sim::RequestResult started = machine_->Start();
  return Completed(started, "start") && plat::NtSuccess(started.status);
}

void ScenarioRig::TakeAway() {
  if (!Present()) return;
  // With the cable out, the surprise removal comes first and the ordinary removal still follows
  // it.
  if (machine_->Bus().Unplugged()) Completed(machine_->Pnp().SurpriseRemoval(), "surprise removal");
  Completed(machine_->Remove(), "removal");
}

void ScenarioRig::OpenHandle() {
  if (handle_ != nullptr || !Present()) return;
  // A refused open is not recorded; the handle just stays null.
  if (machine_->Io().Open(u"", plat::host::Caller::Administrator, &handle_) != plat::kStatusSuccess) {
    handle_ = nullptr;
  }
}

void ScenarioRig::CloseHandle() {
  if (handle_ == nullptr) return;
  machine_->Io().Close(handle_);
  handle_ = nullptr;
}

sim::KernelDisplayClient* ScenarioRig::RegisteredClient() {
  // A client whose device has gone is dropped here, so the code below builds a new one for the
  // present device.
  if (client_ != nullptr && !client_->Usable()) client_.reset();
  if (client_ != nullptr) return client_.get();
  if (!Present()) return nullptr;
  client_ = std::make_unique<sim::KernelDisplayClient>(*machine_, sim::ClientRole::Primary);
  if (client_->Connect() != plat::kStatusSuccess || !client_->Register()) {
    Fail("the display client could not register");
    return nullptr;
  }
  return client_.get();
}

sim::KernelDisplayClient* ScenarioRig::Client() {
  // Read before RegisteredClient, which may replace the client and so hide that it is new. Only a
  // new client gets the mode set and the start of updates.
  const bool fresh = client_ == nullptr || !client_->Usable();
  sim::KernelDisplayClient* client = RegisteredClient();
  if (client == nullptr || !fresh) return client;
  if (!client->SetMode(PublishedModeNumber(kClientWidth, kClientHeight, kClientBits)) || !client->StartUpdates()) {
    Fail("the display client could not start its updates");
    return nullptr;
  }
  return client;
}

bool ScenarioRig::WaitForQuietBus() { return WaitForQuietBus(*machine_); }

bool ScenarioRig::WaitForQuietBus(sim::Machine& machine) {
  // The deadline runs on real time and the quiet span on platform time, so a bus that keeps
  // sending still ends the wait after 5 real seconds.
  const auto deadline = std::chrono::steady_clock::now() + kRequestDeadline;
  std::uint64_t seen = machine.Bus().TransferCount();
  std::int64_t quietSince = plat::host::Now100ns();
  // A pulled cable ends the wait with true, so a caller that needs the device must check the bus
  // itself.
  while (!machine.Bus().Unplugged()) {
    if (std::chrono::steady_clock::now() > deadline) {
      Fail("the bus never went quiet");
      return false;
    }
    const std::uint64_t count = machine.Bus().TransferCount();
    const std::int64_t now = plat::host::Now100ns();
    // Any new transfer restarts the whole span.
    if (count != seen) {
      seen = count;
      quietSince = now;
    } else if (now - quietSince >= kQuietSpan100ns) {
      return true;
    }
    std::this_thread::sleep_for(kQuietPoll);
  }
  return true;
}

void ScenarioRig::AddNeighbour() {
  // Stored before anything can fail, so Finish also removes a neighbour that got only part of the
  // way.
  neighbour_ = std::make_unique<Neighbour>();
  sim::Machine& machine = machine_->AddAdapter(neighbour_->device);
  neighbour_->machine = &machine;
  if (!plat::NtSuccess(machine.AddDevice()) || !Completed(machine.Start(), "the neighbour's start")) {
    Fail("the neighbour did not start");
    return;
  }
  neighbour_->client = std::make_unique<sim::KernelDisplayClient>(machine, sim::ClientRole::Primary);
  sim::KernelDisplayClient& client = *neighbour_->client;
  if (client.Connect() != plat::kStatusSuccess || !client.Register() ||
      !client.SetMode(PublishedModeNumber(kClientWidth, kClientHeight, kClientBits)) || !client.StartUpdates()) {
    Fail("the neighbour's client could not start its updates");
    return;
  }
  testing::FillPattern(client.Pixels(), client.FrameBuffer().size(), 31);
  client.Post({0, 0, static_cast<std::int32_t>(kClientWidth), static_cast<std::int32_t>(kClientHeight)});
  WaitForQuietBus(machine);
}

// The neighbour's device is still started and its screen shows the desktop
// its client drew: nothing done to the first adapter reached it.
void ScenarioRig::CheckNeighbour() {
  if (neighbour_ == nullptr || neighbour_->client == nullptr) return;
  sim::Machine& machine = *neighbour_->machine;
  if (machine.FunctionDevice() == nullptr || machine.Bus().Unplugged()) {
    Fail("the neighbour's device went away");
    return;
  }
  testing::ScreenSettings settings;
  settings.modeWidth = settings.visibleWidth = kClientWidth;
  settings.modeHeight = settings.visibleHeight = kClientHeight;
  testing::FramePicture expected = testing::BlackFrame(settings);
  const std::vector<std::uint8_t>& desktop = neighbour_->client->FrameBuffer();
  testing::PaintDesktop(expected, settings, {desktop.data(), desktop.size(), kClientBits});
  // Copied for its dimensions only; the bytes are then replaced by as many from the start of the
  // adapter's frame memory.
  testing::FramePicture actual = expected;
  actual.bytes = neighbour_->adapter.FrameMemory(0, expected.bytes.size());
  const std::string difference = testing::CompareFrames(expected, actual);
  if (!difference.empty()) Fail("the neighbour's screen changed: " + difference);
}

// Its client goes once the device is removed (the driver holds the record
// until then) and before the neighbour's machine goes.
void ScenarioRig::RemoveNeighbour() {
  if (neighbour_ == nullptr) return;
  if (neighbour_->machine->FunctionDevice() != nullptr) {
    Completed(neighbour_->machine->Remove(), "the neighbour's removal");
  }
  neighbour_->client.reset();
}

// The order matters. Faults are cleared first so that none left armed hits the closing removals,
// and the neighbour is checked while its device is still started. The client goes after the
// removal, because the driver holds its record until then, and the handle is closed before the
// unload.
std::vector<std::string> ScenarioRig::Finish() {
  finished_ = true;
  machine_->Bus().ClearFaults();
  CheckNeighbour();
  RemoveNeighbour();
  TakeAway();
  client_.reset();
  CloseHandle();
  machine_->UnloadDriver();  // reports pool, IRPs and MDLs left, by tag
  // Counted after the unload, so a thread that outlives the driver shows up.
  if (plat::host::LiveSystemThreads() != 0) {
    Fail(std::to_string(plat::host::LiveSystemThreads()) + " system thread(s) left");
  }
  // From here Machine() has nothing to return, so the rig cannot be used after Finish.
  machine_.reset();
  neighbour_.reset();
  return failures_;
}

}  // namespace usbdisp::fuzz
