#include "fuzz/client_calls_screen.h"

#include <algorithm>
#include <mutex>

#include "platform/sync.h"
#include "sim/emulator_device.h"
#include "tests/support/worker_idle.h"

namespace usbdisp::fuzz {

namespace {

std::mutex gComplaintsMutex;
std::vector<std::string> gComplaints;

std::string Describe(const testing::ScreenSettings& s) {
  return "mode " + std::to_string(s.modeWidth) + "x" + std::to_string(s.modeHeight) + ", desktop " +
         std::to_string(s.visibleWidth) + "x" + std::to_string(s.visibleHeight) + ", rotation " +
         std::to_string(s.rotation) + ", active client " + std::to_string(s.activeClient) + ", mirror " +
         std::to_string(s.mirrorMode) + (s.windowActive ? ", window " : ", no window ") +
         std::to_string(s.window.Left) + "," + std::to_string(s.window.Top) + "," + std::to_string(s.window.Right) +
         "," + std::to_string(s.window.Bottom) + " at " + std::to_string(s.centerX) + "," + std::to_string(s.centerY);
}

// Sends the desktop whole and compares; a frame that differs is looked at
// once more after a second send, so only a fault that repeats counts.
std::string SendAndCompare(sim::Machine& machine, const emu::Adapter& adapter, plat::FileObject* file,
                           sim::KernelDisplayClient& active) {
  DeviceExtension* extension = ExtensionOf(machine.FunctionDevice());
  const ClientFunctionTable& table = active.Table();
  if (!table.SetDisplayPower(active.Device(), true)) return "the active client could not switch the display on";
  if (!testing::WaitForWorkerPasses(machine, extension, file)) return "the worker never finished the desktop";
  const testing::ScreenSettings settings = SettingsOf(extension);
  testing::FramePicture expected = testing::BlackFrame(settings);
  const testing::DesktopPixels desktop{active.FrameBuffer().data(), active.FrameBuffer().size(),
                                       extension->BitsPerPixel};
  if (!testing::PaintDesktop(expected, settings, desktop)) {
    return "the desktop is larger than the client's frame buffer (" + std::to_string(desktop.size) + " bytes); " +
           Describe(settings);
  }
  testing::FramePicture actual;
  actual.width = settings.modeWidth;
  actual.height = settings.modeHeight;
  actual.bytes = adapter.FrameMemory(0, std::size_t{settings.modeWidth} * settings.modeHeight * 3);
  const std::string difference = testing::CompareFrames(expected, actual);
  return difference.empty() ? difference : difference + "; " + Describe(settings);
}

}  // namespace

testing::ScreenSettings SettingsOf(DeviceExtension* extension) {
  testing::ScreenSettings s;
  s.modeWidth = extension->ModeWidth;
  s.modeHeight = extension->ModeHeight;
  s.visibleWidth = extension->VisibleWidth;
  s.visibleHeight = extension->VisibleHeight;
  s.rotation = extension->Rotation;
  s.activeClient = extension->ActiveClient;
  s.mirrorMode = extension->MirrorMode;
  plat::SpinLockGuard lock(&extension->UpdateQueueLock);
  s.windowActive = extension->SourceWindowActive;
  s.window = extension->SourceWindow;
  s.centerX = extension->CenterOffsetX;
  s.centerY = extension->CenterOffsetY;
  return s;
}

std::string CheckActiveScreen(sim::Machine& machine, const emu::Adapter& adapter, plat::FileObject* file,
                              sim::KernelDisplayClient& active, std::uint32_t seed) {
  DeviceExtension* extension = ExtensionOf(machine.FunctionDevice());
  if (!IsWorking(extension) || IsDeviceGone(extension) || extension->ModeWidth == 0) return {};
  // Only the desktop's bytes change, so the check costs what the desktop does.
  const std::size_t desktopBytes = std::size_t{extension->VisibleWidth} * extension->VisibleHeight *
                                   (extension->BitsPerPixel / 8);
  // A worker of this client reads the frame: it stops before the drawing
  // and starts again after it.
  active.StopUpdates();
  testing::FillPattern(active.Pixels(), std::min(desktopBytes, active.FrameBuffer().size()), seed);
  if (!active.StartUpdates()) return "the active client could not start its updates";
  std::string difference = SendAndCompare(machine, adapter, file, active);
  if (!difference.empty()) difference = SendAndCompare(machine, adapter, file, active);
  return difference;
}

void CollectComplaints() {
  sim::SetProtocolErrorSink([](const std::vector<std::string>& complaints) {
    std::lock_guard lock(gComplaintsMutex);
    gComplaints.insert(gComplaints.end(), complaints.begin(), complaints.end());
  });
}

std::vector<std::string> TakeComplaints() {
  std::lock_guard lock(gComplaintsMutex);
  std::vector<std::string> taken;
  taken.swap(gComplaints);
  return taken;
}

}  // namespace usbdisp::fuzz
