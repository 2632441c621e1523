/*
 * Runs several emulated adapters under one driver and compares what each one shows with a model of
 * its client's desktop. A slot keeps an adapter's emulator, bus device, tool handle, client and
 * screen settings, while the harness owns the machines. Show has to succeed before a comparison
 * means anything, because it records the settings that both the expected and the read frame are
 * sized by. Stream then posts changes, and the comparisons wait for the worker before they read
 * the adapter's memory. Unplug and Replug take one slot through removal and a new start while the
 * others stay.
 */
#include "tests/e2e/adapter_set.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/host/host.h"
#include "public/byte_order.h"
#include "public/display_modes.h"
#include "public/ioctl_codes.h"
#include "tests/support/worker_idle.h"

namespace usbdisp::testing {

// The slots come first because the harness is built on slot 0's device, so count must be at least
// 1. The remaining adapters are added in slot order, which makes Machine(k) and slot k the same
// adapter.
AdapterSet::AdapterSet(std::size_t count, double clockScale) {
  for (std::size_t k = 0; k < count; ++k) slots_.push_back(std::make_unique<Slot>());
  HarnessOptions options;
  options.clockScale = clockScale;
  harness_ = std::make_unique<MachineHarness>(slots_[0]->device, options);
  slots_[0]->file = harness_->ToolHandle();
  for (std::size_t k = 1; k < count; ++k) {
    sim::Machine& added = harness_->Machine().AddAdapter(slots_[k]->device);
    EXPECT_EQ(added.Boot(), plat::kStatusSuccess) << "adapter " << k;
    EXPECT_EQ(added.Io().Open(u"", plat::host::Caller::Administrator, &slots_[k]->file), plat::kStatusSuccess);
  }
  for (std::size_t k = 0; k < count; ++k) OpenAndConnect(k);
}

// Also used by Replug, where the new client takes the place of the one from before the unplug.
void AdapterSet::OpenAndConnect(std::size_t k) {
  Slot& slot = *slots_[k];
  slot.client = std::make_unique<sim::KernelDisplayClient>(Machine(k), sim::ClientRole::Primary);
  EXPECT_EQ(slot.client->Connect(), plat::kStatusSuccess) << "adapter " << k;
  EXPECT_TRUE(slot.client->Register()) << "adapter " << k;
}

// Counts down and stops before slot 0, which is left to the harness: three slots give k = 2, then
// 1. The clients go after the shutdown but before the harness, since each was built on one of its
// machines.
AdapterSet::~AdapterSet() {
  for (std::size_t k = slots_.size(); k-- > 1;) {
    sim::Machine& machine = Machine(k);
    if (slots_[k]->file != nullptr) machine.Io().Close(slots_[k]->file);
    // An adapter that was unplugged and not plugged in again has no function device, so there is
    // nothing left to remove.
    if (machine.FunctionDevice() != nullptr) {
      EXPECT_TRUE(machine.Remove().completed) << "adapter " << k;
    }
  }
  harness_->Shutdown();
  for (const std::unique_ptr<Slot>& slot : slots_) slot->client.reset();
  harness_.reset();
}

// Looked up on every call, because an unplug takes the device object away and a replug brings a
// new one. Null while unplugged.
DeviceExtension* AdapterSet::Extension(std::size_t k) {
  plat::DeviceObject* device = Machine(k).FunctionDevice();
  return device != nullptr ? ExtensionOf(device) : nullptr;
}

plat::NtStatus AdapterSet::SetValue(std::size_t k, std::uint32_t code, std::uint32_t value) {
  std::vector<std::uint8_t> input(sizeof value);
  // The driver gets the value as four bytes, low byte first, whatever the host's own byte order.
  PutLe32(input.data(), value);
  std::vector<std::uint8_t> output;
  const sim::RequestResult result = Machine(k).Io().DeviceIoControl(slots_[k]->file, code, input, output);
  // A request that never completed has no status of its own, so it is reported as a timeout.
  return result.completed ? result.status : plat::kStatusTimeout;
}

bool AdapterSet::Show(std::size_t k, const ScreenSetup& setup) {
  Slot& slot = *slots_[k];
  if (SetValue(k, kIoctlSetRotation, setup.rotation) != plat::kStatusSuccess) return false;
  if (!slot.client->SetMode(PublishedModeNumber(setup.width, setup.height, setup.bitsPerPixel))) return false;
  // The seed is k + 1, so each adapter draws from a different one and a frame sent to the wrong
  // adapter can be noticed.
  FillPattern(slot.client->Pixels(), slot.client->FrameBuffer().size(), static_cast<std::uint32_t>(k) + 1);
  // Odd rotations are quarter turns, which swap the visible sides: a 1024x768 mode at rotation 1
  // is seen as 768x1024.
  const bool turned = setup.rotation % 2 == 1;
  slot.settings = ScreenSettings{};
  slot.settings.modeWidth = setup.width;
  slot.settings.modeHeight = setup.height;
  slot.settings.visibleWidth = turned ? setup.height : setup.width;
  slot.settings.visibleHeight = turned ? setup.width : setup.height;
  slot.settings.rotation = setup.rotation;
  if (!slot.client->StartUpdates()) return false;
  // The pattern goes out as a post of the whole desktop, not only with the
  // worker's idle refresh.
  slot.client->Post({0, 0, static_cast<std::int32_t>(slot.client->Width()),
                     static_cast<std::int32_t>(slot.client->Height())});
  return WaitForWorkerPasses(Machine(k), Extension(k), slot.file);
}

void AdapterSet::Stream(std::size_t k, std::uint32_t seed, int count, Drawing drawing) {
  constexpr int kBatch = 10;
  sim::KernelDisplayClient& client = *slots_[k]->client;
  std::mt19937 random(seed);
  const auto width = static_cast<std::int32_t>(client.Width());
  const auto height = static_cast<std::int32_t>(client.Height());
  std::vector<UpdateRectangle> batch;
  for (int i = 0; i < count; ++i) {
    // Right is drawn from left + 1 up to width, so a rectangle is never empty: at width 800 a left
    // of 799 forces a right of 800.
    const std::int32_t left = std::uniform_int_distribution<std::int32_t>(0, width - 1)(random);
    const std::int32_t top = std::uniform_int_distribution<std::int32_t>(0, height - 1)(random);
    const std::int32_t right = std::uniform_int_distribution<std::int32_t>(left + 1, width)(random);
    const std::int32_t bottom = std::uniform_int_distribution<std::int32_t>(top + 1, height)(random);
    // Drawn even when nothing is filled, so one seed gives the same rectangles in both drawing
    // modes.
    const auto colour = static_cast<std::uint32_t>(random());
    batch.push_back({left, top, right, bottom});
    if (drawing == Drawing::Fill) {
      client.Fill(batch.back(), sim::Colour{static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                            static_cast<std::uint8_t>(colour >> 16)});
    }
    // Goes on when the batch is full or the last rectangle is in: a count of 25 is posted as 10,
    // 10 and 5.
    if (batch.size() < kBatch && i + 1 < count) continue;
    for (const UpdateRectangle& area : batch) client.Post(area);
    batch.clear();
    if (drawing == Drawing::Fill) {
      EXPECT_TRUE(WaitForWorkerPasses(Machine(k), Extension(k), slots_[k]->file)) << "adapter " << k;
    }
  }
}

bool AdapterSet::Unplug(std::size_t k) {
  sim::Machine& machine = Machine(k);
  if (slots_[k]->file != nullptr) machine.Io().Close(slots_[k]->file);
  // Cleared so that neither the destructor nor a second Unplug closes the same handle again.
  slots_[k]->file = nullptr;
  const sim::RequestResult removed = machine.SurpriseRemove();
  return removed.completed && plat::NtSuccess(removed.status) && machine.FunctionDevice() == nullptr;
}

plat::NtStatus AdapterSet::Replug(std::size_t k) {
  sim::Machine& machine = Machine(k);
  // Unplugged, the adapter lost its power: it comes back in its power-on
  // state, a rectangle cut by the unplug forgotten.
  slots_[k]->adapter.Reset();
  machine.Bus().Replug();
  const plat::NtStatus status = machine.Boot();
  // After a failed boot the handle stays null and no new client is connected.
  if (!plat::NtSuccess(status)) return status;
  const plat::NtStatus opened = machine.Io().Open(u"", plat::host::Caller::Administrator, &slots_[k]->file);
  OpenAndConnect(k);
  return opened;
}

// Starts from black, so parts of the screen the desktop does not cover are compared as well.
FramePicture AdapterSet::Expected(std::size_t k) const {
  const Slot& slot = *slots_[k];
  FramePicture expected = BlackFrame(slot.settings);
  const std::vector<std::uint8_t>& desktop = slot.client->FrameBuffer();
  EXPECT_TRUE(PaintDesktop(expected, slot.settings, {desktop.data(), desktop.size(), slot.client->BitsPerPixel()}));
  return expected;
}

std::string AdapterSet::CompareAfterWork(std::size_t k) {
  // Callers take an empty string as equal, so a wait that runs out must return text and not pass
  // for a match.
  if (!WaitForWorkerPasses(Machine(k), Extension(k), slots_[k]->file)) return "the worker never finished";
  return CompareFrames(Expected(k), ReadFrame(k));
}

std::string AdapterSet::CompareWhenIdle(std::size_t k) {
  if (!WaitForIdleWorker(Machine(k), Extension(k))) return "the worker never went idle";
  return CompareFrames(Expected(k), ReadFrame(k));
}

FramePicture AdapterSet::ReadFrame(std::size_t k) const {
  const ScreenSettings& settings = slots_[k]->settings;
  FramePicture frame;
  frame.width = settings.modeWidth;
  frame.height = settings.modeHeight;
  // Frame memory is read from address 0 at three bytes a pixel, in the mode's own orientation and
  // not the turned one. The product is formed in size_t: 1920x1080 gives 6,220,800 bytes.
  frame.bytes = slots_[k]->adapter.FrameMemory(0, std::size_t{frame.width} * frame.height * 3);
  return frame;
}

}  // namespace usbdisp::testing
