#include "fuzz/scenarios.h"

#include <functional>
#include <random>

#include "device/device_extension.h"
#include "fuzz/scenario_rig.h"
#include "fuzz/tool_requests.h"
#include "monitor/edid.h"
#include "platform/host/host.h"
#include "sim/bus_faults.h"
#include "sim/client_video.h"
#include "sim/test_clip.h"

namespace usbdisp::fuzz {

namespace {

// Sweeps stop here even if the operation still has transfers or allocations:
// a runaway count is a failure of its own.
constexpr std::uint32_t kMaxSweepPoints = 2000;

enum class Step : std::uint8_t {
  QueryStopThenCancel,
  StopThenStart,
  QueryRemoveThenCancel,
  SleepThenWake,
  SurpriseRemovalThenReplug,
  RemovalThenReplug,
  ToolRequestOnHandle,
  ToolRequestFromKernel,
  UnplugDuringRequest,
  ClientDraws,
};
constexpr int kStepKinds = 10;
// Rectangles a client session posts.
constexpr std::uint32_t kSessionRectangles = 4;

const char* StepName(Step step) {
  switch (step) {
    case Step::QueryStopThenCancel: return "query-stop, cancel-stop";
    case Step::StopThenStart: return "stop, start";
    case Step::QueryRemoveThenCancel: return "query-remove, cancel-remove";
    case Step::SleepThenWake: return "sleep, wake";
    case Step::SurpriseRemovalThenReplug: return "surprise removal, re-plug";
    case Step::RemovalThenReplug: return "removal, re-plug";
    case Step::ToolRequestOnHandle: return "tool request on the handle";
    case Step::ToolRequestFromKernel: return "kernel request";
    case Step::UnplugDuringRequest: return "unplug during a request";
    case Step::ClientDraws: return "the display client draws";
  }
  return "?";
}

// After the device left, requests on a handle kept open must fail, not hang.
void CheckRequestsFailAfterRemoval(ScenarioRig& rig, const std::string& when) {
  if (rig.Handle() == nullptr) return;
  const sim::RequestResult result = SendToolRequest(rig.Machine(), ToolRequest::GetEdid, rig.Handle());
  if (rig.Completed(result, "request on a handle " + when) && plat::NtSuccess(result.status)) {
    rig.Fail("a request on a handle " + when + " succeeded");
  }
}

void Replug(ScenarioRig& rig) {
  rig.CloseHandle();
  if (rig.PlugAndStart()) rig.OpenHandle();
}

// The worker may read the whole frame at any time (an idle refresh, a
// power-up's desktop): the client draws between its passes, as a re-pointing
// of the frame waits for them.
template <typename Draw>
void DrawBetweenPasses(ScenarioRig& rig, Draw draw) {
  plat::DeviceObject* device = rig.Machine().FunctionDevice();
  if (device == nullptr) return draw();
  DeviceExtension* extension = ExtensionOf(device);
  plat::WaitForMutex(&extension->WorkerPassMutex);
  draw();
  plat::ReleaseMutex(&extension->WorkerPassMutex);
}

// Filled rectangles anywhere on the client's desktop, each drawn once the
// worker has sent the one before: a client redrawing pixels the worker is
// still reading would be a race of the test's own making.
bool DrawAndPost(ScenarioRig& rig, sim::KernelDisplayClient& client, std::mt19937_64& random, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    constexpr auto kWidth = static_cast<std::int32_t>(ScenarioRig::kClientWidth);
    constexpr auto kHeight = static_cast<std::int32_t>(ScenarioRig::kClientHeight);
    const auto left = static_cast<std::int32_t>(random() % kWidth);
    const auto top = static_cast<std::int32_t>(random() % kHeight);
    const auto right = left + 1 + static_cast<std::int32_t>(random() % (kWidth - left));
    const auto bottom = top + 1 + static_cast<std::int32_t>(random() % (kHeight - top));
    const auto shade = static_cast<std::uint8_t>(random());
    const usbdisp::UpdateRectangle area{left, top, right, bottom};
    DrawBetweenPasses(rig, [&] { client.Fill(area, sim::Colour{shade, static_cast<std::uint8_t>(~shade), 0x40}); });
    client.Post(area);
    if (!rig.WaitForQuietBus()) return false;
  }
  return true;
}

// The clip an overlay operation shows: built once and never changed, so the
// worker may read a posted frame at any time.
const sim::TestClip& OverlayClip() {
  static const sim::TestClip clip(sim::ClipFormat::Yuy2, 160, 120, 1);
  return clip;
}

void RunStep(ScenarioRig& rig, Step step, std::mt19937_64& random, std::string& log) {
  sim::Machine& machine = rig.Machine();
  switch (step) {
    case Step::QueryStopThenCancel:
      rig.Completed(machine.Pnp().QueryStop(), "query-stop");
      rig.Completed(machine.Pnp().CancelStop(), "cancel-stop");
      return;
    case Step::StopThenStart:
      rig.Completed(machine.Stop(), "stop");
      rig.Completed(machine.Start(), "start after stop");
      return;
    case Step::QueryRemoveThenCancel:
      rig.Completed(machine.Pnp().QueryRemove(), "query-remove");
      rig.Completed(machine.Pnp().CancelRemove(), "cancel-remove");
      return;
    case Step::SleepThenWake:
      rig.Completed(SendToolRequest(machine, ToolRequest::Sleep), "sleep and wake");
      return;
    case Step::SurpriseRemovalThenReplug:
      machine.Bus().Unplug();
      rig.TakeAway();
      CheckRequestsFailAfterRemoval(rig, "after surprise removal");
      Replug(rig);
      return;
    case Step::RemovalThenReplug:
      rig.TakeAway();
      CheckRequestsFailAfterRemoval(rig, "after removal");
      Replug(rig);
      return;
    case Step::ToolRequestOnHandle:
    case Step::ToolRequestFromKernel: {
      const auto request = static_cast<ToolRequest>(random() % kToolRequestKinds);
      log += std::string(" (") + ToolRequestName(request) + ")";
      plat::FileObject* handle = step == Step::ToolRequestOnHandle ? rig.Handle() : nullptr;
      rig.Completed(SendToolRequest(machine, request, handle), ToolRequestName(request));
      return;
    }
    case Step::UnplugDuringRequest: {
      const auto request = static_cast<ToolRequest>(random() % kToolRequestKinds);
      const auto nth = static_cast<std::uint32_t>(1 + random() % 8);
      log += std::string(" (") + ToolRequestName(request) + ", transfer " + std::to_string(nth) + ")";
      machine.Bus().ArmFault({sim::FaultKind::Unplug, std::nullopt, nth});
      rig.Completed(SendToolRequest(machine, request, rig.Handle()), ToolRequestName(request));
      machine.Bus().ClearFaults();
      if (machine.Bus().Unplugged()) {
        rig.TakeAway();
        CheckRequestsFailAfterRemoval(rig, "after the cable came out");
        Replug(rig);
      }
      return;
    }
    case Step::ClientDraws: {
      sim::KernelDisplayClient* client = rig.Present() ? rig.Client() : nullptr;
      if (client != nullptr) DrawAndPost(rig, *client, random, 1 + random() % kSessionRectangles);
      return;
    }
  }
}

bool SendsThroughTheWorker(SweptOperation operation) {
  return operation == SweptOperation::DesktopUpdate || operation == SweptOperation::OverlayFrame ||
         operation == SweptOperation::Image;
}

// Sets the machine up to just before the operation.
bool Prepare(ScenarioRig& rig, SweptOperation operation) {
  if (operation == SweptOperation::AddDevice) return true;
  if (operation == SweptOperation::Start) {
    return plat::NtSuccess(rig.Machine().AddDevice()) || (rig.Fail("add-device failed"), false);
  }
  if (!rig.PlugAndStart()) return false;
  rig.OpenHandle();
  if (!SendsThroughTheWorker(operation)) return true;
  // The client's mode set and first full update are behind it.
  return rig.Client() != nullptr && rig.WaitForQuietBus();
}

// Hands the worker its work and waits until it has sent it (or the cable
// came out); true when the client's call took it.
bool SendThroughTheWorker(ScenarioRig& rig, SweptOperation operation) {
  sim::KernelDisplayClient* client = rig.Client();
  if (client == nullptr) return false;
  const usbdisp::UpdateRectangle desktop = {0, 0, static_cast<std::int32_t>(ScenarioRig::kClientWidth),
                                            static_cast<std::int32_t>(ScenarioRig::kClientHeight)};
  sim::ClientVideo video(*client);
  bool taken = true;
  switch (operation) {
    case SweptOperation::DesktopUpdate:
      client->FillAndPost(desktop, sim::Colour{0x20, 0x80, 0xE0});
      break;
    case SweptOperation::OverlayFrame: {
      sim::OverlayPlacement placement;
      placement.window = {100, 100, 420, 340};
      taken = video.ShowFrame(OverlayClip(), 0, placement);
      break;
    }
    default:
      taken = video.PostImage(sim::GeneratedImage(64, 64, 4), {200, 200, 264, 264});
      break;
  }
  return rig.WaitForQuietBus() && taken;
}

// Runs the operation; requests must complete, their statuses may be
// failures. True when the operation reported success.
bool Operate(ScenarioRig& rig, SweptOperation operation) {
  sim::Machine& machine = rig.Machine();
  auto succeeded = [&rig](const sim::RequestResult& result, const char* what) {
    return rig.Completed(result, what) && plat::NtSuccess(result.status);
  };
  switch (operation) {
    case SweptOperation::AddDevice:
      return plat::NtSuccess(machine.AddDevice());
    case SweptOperation::Start:
      return succeeded(machine.Start(), "start");
    case SweptOperation::ModeSet:
      return succeeded(SendToolRequest(machine, ToolRequest::SetMode, rig.Handle()), "mode set");
    case SweptOperation::EdidRead:
      // The stored block is young after the start; this is the read itself.
      return RefreshEdid(ExtensionOf(machine.FunctionDevice()));
    case SweptOperation::I2cCommand:
      return succeeded(SendToolRequest(machine, ToolRequest::I2cCommandRead, rig.Handle()), "I2C command");
    case SweptOperation::PipeWrite:
      return succeeded(SendToolRequest(machine, ToolRequest::PipeWrite), "pipe write");
    case SweptOperation::ControlCodes:
      for (int i = 0; i < kToolRequestKinds; ++i) {
        const auto request = static_cast<ToolRequest>(i);
        if (request == ToolRequest::Sleep || request == ToolRequest::PipeWrite) continue;
        rig.Completed(SendToolRequest(machine, request, rig.Handle()), ToolRequestName(request));
      }
      return true;
    case SweptOperation::DesktopUpdate:
    case SweptOperation::OverlayFrame:
    case SweptOperation::Image:
      return SendThroughTheWorker(rig, operation);
    case SweptOperation::ClientSession: {
      sim::KernelDisplayClient* client = rig.Client();
      if (client == nullptr) return false;
      std::mt19937_64 random(1);
      return DrawAndPost(rig, *client, random, kSessionRectangles);
    }
  }
  return false;
}

// Operations whose every transfer decides their status: one that lost the
// adapter on the way may not report success. A mode set keeps its mode when
// only the closing frame clear fails, and an EDID read stands when only the
// monitor lines' release after it fails, so those two are not among them.
bool ReportsEveryTransfer(SweptOperation operation) {
  return operation == SweptOperation::Start || operation == SweptOperation::I2cCommand ||
         operation == SweptOperation::PipeWrite;
}

}  // namespace

RunReport RunRandomScenario(std::uint64_t seed) {
  RunReport report;
  std::mt19937_64 random(seed);
  // Odd seeds have the bus complete transfers inside the dispatch call.
  const bool onSubmittingThread = (seed & 1) != 0;
  ScenarioRig rig(onSubmittingThread);
  report.log += onSubmittingThread ? "transfers completed on the submitting thread\n" : "transfers completed by the bus thread\n";
  if (rig.PlugAndStart()) {
    rig.OpenHandle();
    for (int i = 0; i < kScenarioSteps; ++i) {
      const auto step = static_cast<Step>(random() % kStepKinds);
      report.log += std::to_string(i) + ": " + StepName(step);
      RunStep(rig, step, random, report.log);
      rig.SettleClient();
      report.log += "\n";
      ++report.points;
    }
  }
  report.failures = rig.Finish();
  return report;
}

const char* SweptOperationName(SweptOperation operation) {
  switch (operation) {
    case SweptOperation::AddDevice: return "add-device";
    case SweptOperation::Start: return "start";
    case SweptOperation::ModeSet: return "mode set";
    case SweptOperation::EdidRead: return "EDID read";
    case SweptOperation::I2cCommand: return "I2C command";
    case SweptOperation::PipeWrite: return "pipe write";
    case SweptOperation::ControlCodes: return "control codes";
    case SweptOperation::DesktopUpdate: return "desktop update";
    case SweptOperation::OverlayFrame: return "overlay frame";
    case SweptOperation::Image: return "image";
    case SweptOperation::ClientSession: return "client session";
  }
  return "?";
}

std::vector<SweptOperation> UnplugSweptOperations() {
  return {SweptOperation::Start,     SweptOperation::ModeSet,       SweptOperation::EdidRead,
          SweptOperation::I2cCommand, SweptOperation::PipeWrite,     SweptOperation::DesktopUpdate,
          SweptOperation::OverlayFrame, SweptOperation::Image};
}

std::vector<SweptOperation> AllocationSweptOperations() {
  return {SweptOperation::AddDevice, SweptOperation::Start, SweptOperation::ModeSet, SweptOperation::ControlCodes,
          SweptOperation::ClientSession};
}

namespace {

// Runs the operation on a fresh machine for the 1st, 2nd, ... fault point;
// `cut` arms the fault, runs the operation and says whether the fault hit.
// The sweep ends at the first point the operation no longer reaches.
RunReport Sweep(SweptOperation operation, const char* what, Neighbours neighbours,
                const std::function<bool(ScenarioRig&, std::uint32_t)>& cut) {
  RunReport report;
  for (std::uint32_t nth = 1; nth <= kMaxSweepPoints; ++nth) {
    ScenarioRig rig;
    if (neighbours == Neighbours::One) rig.AddNeighbour();
    const bool hit = Prepare(rig, operation) && cut(rig, nth);
    if (hit) ++report.points;
    for (const std::string& failure : rig.Finish()) {
      report.failures.push_back(std::string(SweptOperationName(operation)) + ", " + what + " " + std::to_string(nth) +
                                ": " + failure);
    }
    if (!hit || !report.failures.empty()) return report;
  }
  report.failures.push_back(std::string(SweptOperationName(operation)) + ": more points than the sweep allows");
  return report;
}

}  // namespace

RunReport RunUnplugSweep(SweptOperation operation, Neighbours neighbours) {
  return Sweep(operation, "unplug at transfer", neighbours, [operation](ScenarioRig& rig, std::uint32_t nth) {
    rig.Machine().Bus().ArmFault({sim::FaultKind::Unplug, std::nullopt, nth});
    const bool succeeded = Operate(rig, operation);
    const bool unplugged = rig.Machine().Bus().Unplugged();
    if (unplugged && succeeded && ReportsEveryTransfer(operation)) {
      rig.Fail("reported success although the cable came out during it");
    }
    rig.Machine().Bus().ClearFaults();
    if (unplugged) {
      rig.TakeAway();
      CheckRequestsFailAfterRemoval(rig, "after the cable came out");
    }
    return unplugged;
  });
}

RunReport RunAllocationSweep(SweptOperation operation, Neighbours neighbours) {
  return Sweep(operation, "failed allocation", neighbours, [operation](ScenarioRig& rig, std::uint32_t nth) {
    plat::host::FailNthAllocation(static_cast<int>(nth));
    Operate(rig, operation);
    const bool fired = !plat::host::NthAllocationFaultPending();
    plat::host::ClearAllocationFaults();
    return fired;
  });
}

}  // namespace usbdisp::fuzz
