/*
 * Compares the emulated adapter's visible frame with a picture painted by the screen model, and
 * gathers the adapter's protocol errors. A run reads the driver's settings, prepares the expected
 * picture, copies a pattern into the active client's buffer, lets the worker send it and reads the
 * frame back. Patterns and expected pictures are kept between runs, one for each of two turns.
 * Complaints arrive separately through a sink and wait in a locked list until taken. Findings are
 * returned as text, and an empty string means that no difference was found.
 */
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
  // The window and its offsets are read under one hold of the lock, so a writer that takes the
  // same lock cannot change them halfway through.
  plat::SpinLockGuard lock(&extension->UpdateQueueLock);
  s.windowActive = extension->SourceWindowActive;
  s.window = extension->SourceWindow;
  s.centerX = extension->CenterOffsetX;
  s.centerY = extension->CenterOffsetY;
  return s;
}

void ScreenCheck::Prepare(const Desktop& desktop) {
  const testing::ScreenSettings& settings = desktop.settings;
  // Both turns' pictures depend on the desktop, so a change makes both stale. The patterns
  // themselves stay usable.
  if (!(desktop == desktop_)) {
    desktop_ = desktop;
    painted_[0] = painted_[1] = false;
    slack_ = testing::WideningSlackPixels(settings);
  }
  // drawn_ and slack_ still hold here: they depend on the desktop alone, and a changed desktop has
  // cleared both flags.
  if (painted_[turn_]) return;
  // Only the desktop's bytes are drawn, so the check costs what the desktop does.
  const std::size_t desktopBytes =
      std::size_t{settings.visibleWidth} * settings.visibleHeight * (desktop.bitsPerPixel / 8);
  // An 800x600 desktop at 32 bits needs 1,920,000 bytes. The cap keeps the later copy inside the
  // client's buffer when that is smaller.
  drawn_ = std::min(desktopBytes, desktop.bufferBytes);
  std::vector<std::uint8_t>& pattern = patterns_[turn_];
  // A pattern only grows, and growing refills it from the start. A smaller desktop uses the front
  // part of it.
  if (pattern.size() < drawn_) {
    pattern.resize(drawn_);
    testing::FillPattern(pattern.data(), pattern.size(), turn_ + 1);
  }
  expected_[turn_] = testing::BlackFrame(settings);
  const testing::DesktopPixels pixels{pattern.data(), drawn_, desktop.bitsPerPixel};
  fits_[turn_] = testing::PaintDesktop(expected_[turn_], settings, pixels);
  painted_[turn_] = true;
}

std::string ScreenCheck::SendAndCompare(sim::Machine& machine, const emu::Adapter& adapter, plat::FileObject* file,
                                        sim::KernelDisplayClient& active) {
  DeviceExtension* extension = ExtensionOf(machine.FunctionDevice());
  // A worker of this client reads the frame: it stops before the drawing
  // and starts again after it.
  active.StopUpdates();
  const Desktop desktop{SettingsOf(extension), extension->BitsPerPixel, active.FrameBuffer().size()};
  // Switches to the other pattern before each send, so the picture left by the previous one does
  // not pass for this one.
  turn_ ^= 1u;
  Prepare(desktop);
  if (!fits_[turn_]) {
    return "the desktop is larger than the client's frame buffer (" + std::to_string(desktop.bufferBytes) +
           " bytes); " + Describe(desktop.settings);
  }
  std::copy_n(patterns_[turn_].begin(), drawn_, active.Pixels());
  if (!active.StartUpdates()) return "the active client could not start its updates";
  const ClientFunctionTable& table = active.Table();
  if (!table.SetDisplayPower(active.Device(), true)) return "the active client could not switch the display on";
  if (!testing::WaitForWorkerPasses(machine, extension, file)) return "the worker never finished the desktop";
  // Read again because the expected picture was painted for the earlier settings; if they moved
  // during the send, a comparison would mean nothing.
  const Desktop after{SettingsOf(extension), extension->BitsPerPixel, active.FrameBuffer().size()};
  if (!(after == desktop_)) return "the settings changed while the desktop was sent; now " + Describe(after.settings);
  const testing::FramePicture& expected = expected_[turn_];
  actual_.width = expected.width;
  actual_.height = expected.height;
  actual_.bytes.resize(expected.bytes.size());
  adapter.ReadFrameMemory(0, actual_.bytes.data(), actual_.bytes.size());
  // What a widened send leaves past the desktop's edge is the driver's to choose.
  for (const std::size_t pixel : slack_) {
    std::copy_n(&expected.bytes[pixel * 3], 3, &actual_.bytes[pixel * 3]);
  }
  const std::string difference = testing::CompareFrames(expected, actual_);
  return difference.empty() ? difference : difference + "; " + Describe(desktop_.settings);
}

// A frame that differs is looked at once more after a second send, so only
// a fault that repeats counts.
std::string ScreenCheck::Run(sim::Machine& machine, const emu::Adapter& adapter, plat::FileObject* file,
                             sim::KernelDisplayClient& active) {
  DeviceExtension* extension = ExtensionOf(machine.FunctionDevice());
  if (!IsWorking(extension) || IsDeviceGone(extension) || extension->ModeWidth == 0) return {};
  std::string difference = SendAndCompare(machine, adapter, file, active);
  // The second send uses the other pattern, and its result replaces the first, so a returned
  // message describes the second frame.
  if (!difference.empty()) difference = SendAndCompare(machine, adapter, file, active);
  return difference;
}

std::string AdapterEventsBeforeComplaint(sim::Machine& machine, std::size_t before) {
  const std::vector<sim::TransferRecord> records = machine.Bus().Transfers();
  std::size_t end = records.size();
  // Moves end to just past the first transfer with a protocol error, which also stops the search.
  // If there is none, end stays at the size and the latest transfers are listed.
  for (std::size_t i = 0; i < records.size() && end == records.size(); ++i) {
    for (const std::string& event : records[i].events) {
      if (event.find("protocol error") != std::string::npos) end = i + 1;
    }
  }
  std::string text;
  // With end at 50 and before at 40, this lists records 10 to 49. With end at 12 it starts at 0,
  // as the unsigned subtraction would wrap.
  for (std::size_t i = end > before ? end - before : 0; i < end; ++i) {
    const sim::TransferRecord& record = records[i];
    text += "\n  ep " + std::to_string(record.endpoint) + ", " + std::to_string(record.requested) + " bytes";
    for (const std::string& event : record.events) text += "; " + event;
  }
  return text;
}

// The sink appends, so complaints from several reports pile up in order until TakeComplaints is
// called.
void CollectComplaints() {
  sim::SetProtocolErrorSink([](const std::vector<std::string>& complaints) {
    std::lock_guard lock(gComplaintsMutex);
    gComplaints.insert(gComplaints.end(), complaints.begin(), complaints.end());
  });
}

std::vector<std::string> TakeComplaints() {
  std::lock_guard lock(gComplaintsMutex);
  std::vector<std::string> taken;
  // The swap empties the shared list under the same lock, so a complaint is handed out once and
  // does not carry over to the next caller.
  taken.swap(gComplaints);
  return taken;
}

}  // namespace usbdisp::fuzz
