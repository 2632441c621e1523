/*
 * Runs the driver on a simulated machine with one primary display client, so that tests can paint
 * a desktop, show overlay frames and post images. Start creates the machine, the client and the
 * video object, and has to succeed before the other methods are called, since they use these
 * unchecked. Work is handed over on the test's thread, and its arrival is seen by polling:
 * CountingAdapter counts data bytes and register lists as they pass, and the methods wait for a
 * count to move or for the driver's event.
 */
#include "tests/update/video_screen.h"

#include <thread>

#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "platform/sync.h"
#include "platform/host/host.h"
#include "public/display_modes.h"
#include "public/ioctl_codes.h"
#include "tests/support/endpoints.h"

namespace usbdisp::video {

namespace {

using usbdisp::testing::kCommandEndpoint;
using usbdisp::testing::kDataEndpoint;
constexpr std::uint8_t kRegisterListOpcode = 0x22;
// Part of PostImage's byte target, because the header travels on the data endpoint along with the
// pixels.
constexpr std::size_t kHeaderBytes = 21;
// The 0.5 s idle wait takes 100 ms, and the idle refresh that repaints the
// desktop over an image comes 600 ms after the last work: room to look.
constexpr double kClockScale = 5.0;
// Real time on the steady clock, not scaled by kClockScale; it is used up only when the awaited
// thing fails to happen.
constexpr auto kWaitLimit = std::chrono::seconds(10);

// Tests the condition before looking at the clock, so one that already holds returns true without
// sleeping. Otherwise it looks again about every millisecond.
template <typename Done>
bool WaitUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

// Counts only after the emulator has returned, so a waiter that sees the new total knows the
// transfer was handled. The outcome plays no part: the full length is added even for a failed
// transfer. The length test keeps data[0] from being read in an empty one.
sim::TransferOutcome CountingAdapter::BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) {
  const sim::TransferOutcome outcome = EmulatorDevice::BulkOut(endpoint, data, length);
  if (endpoint == kCommandEndpoint && length > 0 && data[0] == kRegisterListOpcode) registerLists_.fetch_add(1);
  if (endpoint == kDataEndpoint) dataBytes_.fetch_add(length);
  return outcome;
}

VideoScreen::VideoScreen() = default;

// The order matters: updates stop first, the device goes while the client's record still exists,
// then video_ is freed before the client_ it was built on, and the driver is unloaded last.
VideoScreen::~VideoScreen() {
  if (!machine_) return;
  // Null when Start gave up before creating the client, for example on a refused rotation.
  if (client_) client_->StopUpdates();
  // The driver holds the client's record until the device goes.
  machine_->Remove();
  video_.reset();
  client_.reset();
  machine_->UnloadDriver();
}

::testing::AssertionResult VideoScreen::Start(std::uint32_t rotation, std::uint32_t mode) {
  plat::host::ResetHost();
  sim::MachineOptions options;
  options.driverEntry = DriverEntry;
  options.clockScale = kClockScale;
  machine_ = std::make_unique<sim::Machine>(device_, options);
  if (machine_->Boot() != plat::kStatusSuccess) return ::testing::AssertionFailure() << "the machine did not start";
  // The rotation goes in the first of four bytes, low byte first: 1 becomes 1, 0, 0, 0.
  const std::uint8_t turn[4] = {static_cast<std::uint8_t>(rotation), 0, 0, 0};
  const sim::RequestResult turned = machine_->Io().KernelIoControl(kIoctlSetRotation, turn, {});
  if (!turned.completed || !plat::NtSuccess(turned.status)) return ::testing::AssertionFailure() << "rotation refused";
  client_ = std::make_unique<sim::KernelDisplayClient>(*machine_, sim::ClientRole::Primary);
  video_ = std::make_unique<sim::ClientVideo>(*client_);
  // Short-circuiting keeps the order: Register runs only after Connect succeeded, as StartUpdates
  // below does after SetMode.
  if (!plat::NtSuccess(client_->Connect()) || !client_->Register()) {
    return ::testing::AssertionFailure() << "the client did not connect";
  }
  if (!client_->SetMode(mode) || !client_->StartUpdates()) {
    return ::testing::AssertionFailure() << "no mode or no updates";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult VideoScreen::PaintDesktop(sim::Colour background, const UpdateRectangle& keyArea,
                                                     sim::Colour key) {
  const UpdateRectangle whole = {0, 0, static_cast<std::int32_t>(client_->Width()),
                                 static_cast<std::int32_t>(client_->Height())};
  client_->Fill(whole, background);
  // Filled after the background, which would otherwise cover the key colour.
  client_->Fill(keyArea, key);
  // Read before Post, so bytes that go out at once still count. The stream is reckoned at 3 bytes
  // a pixel: 800 x 600 needs 1,440,000 more. Widening first keeps the product in 64 bits. Headers
  // are left out, so the total could be reached with pixels still due; the wait therefore also
  // asks for the stream to stand between rectangles.
  const std::uint64_t target = device_.DataBytes() + std::uint64_t{client_->Width()} * client_->Height() * 3;
  client_->Post(whole);
  if (!WaitUntil([&] { return device_.DataBytes() >= target && adapter_.StreamBetweenRectangles(); })) {
    return ::testing::AssertionFailure() << "the desktop did not arrive";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult VideoScreen::ShowFrame(const sim::TestClip& clip, std::uint32_t frame,
                                                  const sim::OverlayPlacement& placement) {
  // Taken before the frame is handed over, so a list sent during the call is noticed; one more
  // than this ends the wait.
  const std::uint64_t lists = device_.RegisterLists();
  if (!video_->ShowFrame(clip, frame, placement)) return ::testing::AssertionFailure() << "the frame was refused";
  if (!WaitUntil([&] { return device_.RegisterLists() > lists; })) {
    return ::testing::AssertionFailure() << "frame " << frame << " was not shown";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult VideoScreen::PostImage(const sim::ClientImage& image, const UpdateRectangle& destination,
                                                  std::uint32_t pixelBytes) {
  // Allows for a single header: 15,000 pixel bytes make the target 15,021 above the present count.
  // The caller has to give the size as sent.
  const std::uint64_t target = device_.DataBytes() + kHeaderBytes + pixelBytes;
  if (!video_->PostImage(image, destination)) return ::testing::AssertionFailure() << "the image was refused";
  if (!WaitUntil([&] { return device_.DataBytes() >= target && adapter_.StreamBetweenRectangles(); })) {
    return ::testing::AssertionFailure() << "the image did not arrive";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult VideoScreen::PostImageAndSettle(const sim::ClientImage& image,
                                                           const UpdateRectangle& destination) {
  if (!video_->PostImage(image, destination)) return ::testing::AssertionFailure() << "the image was refused";
  DeviceExtension* extension = ExtensionOf(machine_->FunctionDevice());
  // Waits for the driver's event instead of a byte count, so the caller need not know how much the
  // image puts on the bus.
  if (!WaitUntil([&] {
        return plat::ReadEventState(&extension->ImageDoneEvent) && adapter_.StreamBetweenRectangles();
      })) {
    return ::testing::AssertionFailure() << "the image was not dealt with";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace usbdisp::video
