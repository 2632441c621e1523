#include "update/update_worker.h"

#include "device/io_count.h"
#include "device/power_gate.h"
#include "device/registry_settings.h"
#include "device/shared_field.h"
#include "hw/frame_clear.h"
#include "hw/registers.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "public/image_request.h"
#include "public/ioctl_codes.h"
#include "transport/command_protocol.h"
#include "update/desktop_encoder.h"
#include "update/desktop_shadow.h"
#include "update/frame_send.h"
#include "update/overlay_image_send.h"
#include "update/rectangle_preparation.h"
#include "update/register_handover.h"
#include "update/request_records.h"
#include "update/transformed_send.h"
#include "update/update_queue.h"

namespace usbdisp {

namespace {

using namespace hwreg;

constexpr std::int64_t kIdleWait100ns = 500 * plat::kHundredNsPerMillisecond;
// Idle waits in a row before the whole desktop is sent once (about 3.5 s).
constexpr std::uint32_t kIdleWaitsBeforeRefresh = 6;
constexpr std::uint32_t kDisplayOnSettleUs = 20000;
constexpr std::uint32_t kDisplayOffSettleUs = 25000;
// Passes an overlay frame waits behind desktop work: 3, or 5 for a large
// window enlarged from a smaller source.
constexpr std::uint32_t kOverlayDeferral = 3;
constexpr std::uint32_t kOverlayDeferralEnlarged = 5;
constexpr std::uint32_t kSmallWindowWidth = 1024;
constexpr std::uint32_t kSmallWindowHeight = 768;

// What a pass took, and what the worker keeps from pass to pass.
struct WorkerState {
  UpdateRectangle rectangle;
  TakenSourceWindow window;
  std::uint8_t overlay[kOverlayRequestSize];
  std::uint8_t image[kImageRequestSize];
  bool overlayTaken;
  bool imageTaken;
  bool powerChange;
  bool powerOn;
  NotedRegisterAccess registers;
  std::uint32_t idleCount;
  bool fullRefreshDone;
  bool fullRefreshDue;
  std::uint32_t overlayDeferral;
};

// How a pass ended: go on, wait for a wake first (idle or output off), or
// stop because the end check found the adapter gone.
enum class PassEnd : std::uint8_t { Next, WaitForWake, Idle, Gone };

bool Running(const DeviceExtension* extension) {
  return __atomic_load_n(&extension->WorkerRunning, __ATOMIC_ACQUIRE) != 0;
}

void TakeRequests(DeviceExtension* extension, WorkerState* state) {
  plat::SpinLockGuard guard(&extension->WorkerRequestLock);
  state->overlayTaken = extension->OverlayRequestPending;
  extension->OverlayRequestPending = false;
  if (state->overlayTaken) plat::CopyMemory(state->overlay, extension->OverlayRequest, kOverlayRequestSize);
  state->imageTaken = extension->ImageRequestPending;
  state->powerChange = extension->DisplayPowerPending;
  state->powerOn = extension->DisplayPowerRequest;
  extension->DisplayPowerPending = false;
  if (state->imageTaken) plat::CopyMemory(state->image, extension->ImageRequest, kImageRequestSize);
  extension->ImageRequestPending = false;
  plat::ClearEvent(&extension->WorkerWakeEvent);
  TakeRegisterRequests(extension, &state->registers);
}

UpdateRectangle WholeDesktop(const DeviceExtension* extension) {
  return {0, 0, static_cast<std::int32_t>(extension->VisibleWidth),
          static_cast<std::int32_t>(extension->VisibleHeight)};
}

void ChangeDisplayPower(plat::DeviceObject* device, DeviceExtension* extension, bool on) {
  WriteRegister(extension, kRegDisplayControl, kDisplayStopped);
  if (!on) {
    plat::Delay(kDisplayOffSettleUs);
    return;
  }
  WriteRegister(extension, kRegDisplayControl, kDisplayScanning);
  plat::Delay(kDisplayOnSettleUs);
  (void)ClearFrameMemory(extension);  // a failed clear leaves the old picture
  const UpdateRectangle desktop = WholeDesktop(extension);
  PostUpdateRectangle(device, &desktop);
}

std::uint32_t DeferralLimit(const std::uint8_t* overlay) {
  const UpdateRectangle window = RectangleAt(overlay, kOverlayWindowOffset);
  const UpdateRectangle source = RectangleAt(overlay, kOverlaySourceOffset);
  const auto windowWidth = static_cast<std::uint32_t>(WidthOf(window));
  const auto windowHeight = static_cast<std::uint32_t>(HeightOf(window));
  const auto sourceWidth = static_cast<std::uint32_t>(WidthOf(source));
  const auto sourceHeight = static_cast<std::uint32_t>(HeightOf(source));
  const bool notEnlarged = sourceWidth >= windowWidth && sourceHeight >= windowHeight;
  const bool small = windowWidth < kSmallWindowWidth && windowHeight <= kSmallWindowHeight;
  return notEnlarged || small ? kOverlayDeferral : kOverlayDeferralEnlarged;
}

void HandleOverlay(DeviceExtension* extension, WorkerState* state) {
  if (IsNoRectangle(state->rectangle)) {
    SendOverlay(extension, state->overlay);
    state->overlayDeferral = 0;
    return;
  }
  if (++state->overlayDeferral <= DeferralLimit(state->overlay)) {
    // A later pass takes the newest request; a pending overlay keeps the
    // idle step from waiting, so no wake is needed.
    plat::SpinLockGuard guard(&extension->WorkerRequestLock);
    extension->OverlayRequestPending = true;
    return;
  }
  SendOverlay(extension, state->overlay);
  state->overlayDeferral = 0;
}

void HandleImage(DeviceExtension* extension, WorkerState* state) {
  const UpdateRectangle destination = RectangleAt(state->image, kImageDestinationLeftOffset);
  UpdateRectangle& r = state->rectangle;
  if (!IsNoRectangle(r) && Overlaps(r, destination)) {
    // The desktop pixels under the image go out with the rectangle.
    r = Union(r, destination);
  } else {
    SendImage(extension, state->image);
    InvalidateShadow(extension);  // the image lands in the frame the shadow follows
  }
  plat::SetEvent(&extension->ImageDoneEvent);
}

// The unturned desktop: encoded when the setting asks for it and the
// rectangle allows it, otherwise plain, which the shadow does not follow.
[[nodiscard]] bool SendUnturned(DeviceExtension* extension, const UpdateRectangle& r) {
  const std::uint32_t encoding = LoadShared(extension->UpdateEncoding);
  if (encoding != kUpdateEncodingPlain && CanEncode(extension, r)) return SendEncodedRectangle(extension, r, encoding);
  InvalidateShadow(extension);
  return SendPlainRectangle(extension, r);
}

// False when the rectangle's pixels did not all arrive.
[[nodiscard]] bool SendDesktop(DeviceExtension* extension, const WorkerState& state) {
  UpdateRectangle r = state.rectangle;
  const bool secondary = LoadShared(extension->ActiveClient) != 0;
  if (secondary && state.window.Active) {
    InvalidateShadow(extension);
    return SendWindowRectangle(extension, state.window.Rectangle, state.window.OffsetX, state.window.OffsetY, r);
  }
  if (LoadShared(extension->Rotation) != 0) {
    InvalidateShadow(extension);
    return SendRotatedRectangle(extension, r);
  }
  if (r.Bottom <= r.Top) return true;
  if (!PrepareRectangle(&r, extension->VisibleWidth, extension->VisibleHeight)) return true;
  const std::uint32_t mirror = LoadShared(extension->MirrorMode);
  if (secondary && (mirror == kMirrorLeftRight || mirror == kMirrorTopBottom)) {
    InvalidateShadow(extension);
    return mirror == kMirrorLeftRight ? SendMirroredRectangle(extension, r) : SendFlippedRectangle(extension, r);
  }
  return SendUnturned(extension, r);
}

// A failed send is not retried: the next post over the area or the full
// refresh after an idle spell repairs the screen, and an adapter that is
// gone ends the loop at the end check.
void SendDesktopWithoutRetry(DeviceExtension* extension, const WorkerState& state) {
  (void)SendDesktop(extension, state);
}

PassEnd EndCheck(const DeviceExtension* extension) {
  return IsDeviceGone(extension) ? PassEnd::Gone : PassEnd::Next;
}

// One pass, inside the power gate. Waits are left to the caller, outside it,
// so a power-down never waits for an idle worker.
PassEnd RunPass(plat::DeviceObject* device, DeviceExtension* extension, WorkerState* state) {
  if (state->fullRefreshDue) {
    // Due after the seventh idle wait in a row: the pass sends only it.
    state->fullRefreshDue = false;
    state->rectangle = WholeDesktop(extension);
    SendDesktopWithoutRetry(extension, *state);
    return EndCheck(extension);
  }
  TakeUpdateRectangle(extension, &state->rectangle, &state->window);
  TakeRequests(extension, state);
  if (state->powerChange) ChangeDisplayPower(device, extension, state->powerOn);
  // Register accesses do not depend on the output: a requester never waits
  // for it to come back on.
  ServeRegisterRequests(extension, &state->registers);
  // With the output off, what was taken is dropped, and the worker waits for
  // a wake instead of spinning; switching the output on sets the event.
  if (!state->powerOn) {
    if (state->imageTaken) plat::SetEvent(&extension->ImageDoneEvent);
    return PassEnd::WaitForWake;
  }
  if (IsNoRectangle(state->rectangle) && !state->overlayTaken && !state->imageTaken) return PassEnd::Idle;
  state->idleCount = 0;
  state->fullRefreshDone = false;
  if (state->overlayTaken) HandleOverlay(extension, state);
  if (state->imageTaken) HandleImage(extension, state);
  if (!IsNoRectangle(state->rectangle)) SendDesktopWithoutRetry(extension, *state);
  return EndCheck(extension);
}

void CountIdleWait(WorkerState* state) {
  if (++state->idleCount <= kIdleWaitsBeforeRefresh || state->fullRefreshDone) return;
  state->fullRefreshDue = true;
  state->fullRefreshDone = true;
}

// Each pass runs inside the power gate, so a power-down waits for the pass
// in hand and nothing is sent while the adapter is powered down. While the
// gate is closed the worker waits on its wake event (the gate's opening and
// a stop set it), still serving register accesses handed over by control
// requests: those are inside the gate and keep the adapter powered until
// they leave. False once the worker is stopped.
bool EnterPowerGateForPass(DeviceExtension* extension, WorkerState* state) {
  for (;;) {
    if (!Running(extension)) return false;
    if (TryEnterPowerGate(extension)) return true;
    plat::ClearEvent(&extension->WorkerWakeEvent);
    if (!Running(extension)) return false;
    if (TryEnterPowerGate(extension)) return true;
    {
      plat::SpinLockGuard guard(&extension->WorkerRequestLock);
      TakeRegisterRequests(extension, &state->registers);
    }
    ServeRegisterRequests(extension, &state->registers);
    plat::WaitForEvent(&extension->WorkerWakeEvent, kIdleWait100ns);
  }
}

void RunStopSequence(DeviceExtension* extension, const WorkerState& state) {
  bool overlayPending = false;
  bool overlayOff = false;
  {
    plat::SpinLockGuard guard(&extension->WorkerRequestLock);
    overlayPending = extension->OverlayRequestPending;
    overlayOff = extension->OverlayRequest[kOverlayEnableOffset] == 0;
    extension->OverlayRequestPending = false;
    extension->ImageRequestPending = false;
    extension->DisplayPowerPending = false;
    plat::SetEvent(&extension->ImageDoneEvent);
  }
  {
    plat::SpinLockGuard guard(&extension->UpdateQueueLock);
    DiscardUpdateRectangles(extension);
  }
  // A stop while the adapter is powered down sends nothing: waiting for the
  // gate would hold the power-down that is stopping the worker.
  if (overlayPending && overlayOff && IsWorking(extension) &&
      TryEnterPowerGate(extension)) {
    WriteRegister(extension, kRegOverlayControl, kOverlayOff);
    LeavePowerGate(extension);
  }
  // A handed-over access the worker still owes is released as failed, so
  // its requester never waits for a worker that is gone.
  if (state.registers.Read || state.registers.Write) {
    extension->RegisterRequestSucceeded = false;
    plat::SetEvent(&extension->RegisterRequestDone);
  }
}

}  // namespace

void UpdateWorker(void* context) {
  auto* device = static_cast<plat::DeviceObject*>(context);
  DeviceExtension* extension = ExtensionOf(device);
  // The request flags were cleared by StartUpdateWorker before WorkerRunning
  // was set, so a request posted since then is kept.
  if (!IsWorking(extension)) {
    plat::TerminateSystemThread(plat::kStatusSuccess);
    return;
  }
  IoIncrement(extension);
  WorkerState state = {};
  while (EnterPowerGateForPass(extension, &state)) {
    // A start that re-points the frame buffer waits for the pass in hand.
    plat::WaitForMutex(&extension->WorkerPassMutex);
    const PassEnd end = RunPass(device, extension, &state);
    plat::ReleaseMutex(&extension->WorkerPassMutex);
    LeavePowerGate(extension);
    if (end == PassEnd::Gone) break;
    if (end != PassEnd::Next) plat::WaitForEvent(&extension->WorkerWakeEvent, kIdleWait100ns);
    if (end == PassEnd::Idle) CountIdleWait(&state);
  }
  RunStopSequence(extension, state);
  IoDecrement(extension);
  plat::TerminateSystemThread(plat::kStatusSuccess);
}

}  // namespace usbdisp
