/*
 * Brings up the emulated machine with a primary and a secondary display client, and judges the
 * adapter's frame memory against pictures made by the screen model. Settings and waits go through
 * harness_, drawing goes straight into a client's frame buffer, and ReadFrame takes the result
 * from adapter_. Both comparisons wait first, read the frame afterwards and return an empty string
 * for a match.
 */
#include "tests/support/screen_rig.h"

#include <gtest/gtest.h>

#include "public/byte_order.h"
#include "tests/support/worker_idle.h"

namespace usbdisp::testing {

ScreenRig::ScreenRig(double clockScale) {
  harness_ = std::make_unique<MachineHarness>(device_, clockScale);
  primary_ = std::make_unique<sim::KernelDisplayClient>(Machine(), sim::ClientRole::Primary);
  secondary_ = std::make_unique<sim::KernelDisplayClient>(Machine(), sim::ClientRole::Secondary);
  for (sim::KernelDisplayClient* client : {primary_.get(), secondary_.get()}) {
    EXPECT_EQ(client->Connect(), plat::kStatusSuccess);
    EXPECT_TRUE(client->Register());
  }
}

ScreenRig::~ScreenRig() {
  // The clients are still alive while the device is removed, and they go before the harness whose
  // machine they were built on.
  harness_->Shutdown();
  primary_.reset();
  secondary_.reset();
  harness_.reset();
}

plat::NtStatus ScreenRig::SetValue(std::uint32_t code, std::uint32_t value) {
  std::vector<std::uint8_t> input(sizeof value);
  PutLe32(input.data(), value);
  return harness_->Control(code, input, 0).status;
}

void ScreenRig::DrawPattern(sim::KernelDisplayClient& client, std::uint32_t seed) {
  std::uint8_t* pixels = client.Pixels();
  FillPattern(pixels, client.FrameBuffer().size(), seed);
}

bool ScreenRig::WaitForIdleWorker() { return testing::WaitForIdleWorker(Machine(), Extension()); }

bool ScreenRig::WaitForWorkerPasses() {
  return testing::WaitForWorkerPasses(Machine(), Extension(), harness_->ToolHandle());
}

std::string ScreenRig::CompareAfterWork(const FramePicture& expected, const std::vector<FramePicture>& refreshed,
                                        const std::vector<bool>& slack) {
  constexpr std::int64_t kQuiet100ns = 10'000'000;  // one second of platform time
  std::string difference = "the worker never finished";
  // A failed wait uses up an attempt too. If the second wait fails, the difference found by the
  // first attempt is what gets reported.
  for (int attempt = 0; attempt < 2 && !difference.empty(); ++attempt) {
    if (!WaitForWorkerPasses() ||
        !testing::WaitForIdleWorker(Machine(), Extension(), std::chrono::seconds(30), kQuiet100ns)) {
      continue;
    }
    // One reading serves `expected` and every alternative, so all are judged against the same
    // moment.
    const FramePicture actual = ReadFrame(expected.width, expected.height);
    FramePicture plain = expected;
    IgnoreSlack(plain, actual, slack);
    difference = CompareFrames(plain, actual);
    for (const FramePicture& alternative : refreshed) {
      FramePicture repainted = alternative;
      IgnoreSlack(repainted, actual, slack);
      // An alternative can only clear the difference. When none matches, the text still describes
      // the mismatch with `expected`.
      if (!difference.empty() && CompareFrames(repainted, actual).empty()) difference.clear();
    }
  }
  return difference;
}

std::string ScreenRig::CompareWhenIdle(const FramePicture& expected, const std::vector<bool>& mask) {
  std::string difference = "the worker never went idle";
  for (int attempt = 0; attempt < 2 && !difference.empty(); ++attempt) {
    if (!WaitForIdleWorker()) continue;
    difference = CompareFrames(expected, ReadFrame(expected.width, expected.height), mask);
  }
  return difference;
}

FramePicture ScreenRig::ReadFrame(std::uint32_t width, std::uint32_t height) const {
  FramePicture frame;
  frame.width = width;
  frame.height = height;
  frame.bytes = adapter_.FrameMemory(0, std::size_t{width} * height * 3);
  return frame;
}

DesktopPixels DesktopOf(const sim::KernelDisplayClient& client) {
  // The result holds a bare pointer, so it must not outlive the client's frame buffer.
  return {client.FrameBuffer().data(), client.FrameBuffer().size(), client.BitsPerPixel()};
}

}  // namespace usbdisp::testing
