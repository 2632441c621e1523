// Overlay requests whose window edges sit at the limits of their signed
// fields, through the worker's deferral and the overlay send, on every
// rotation: sizes wrap instead of overflowing (checked under the
// undefined-behaviour sanitizer) and the worker goes on serving the desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/worker_requests.h"
#include "device/shared_field.h"
#include "hw/mode_set.h"
#include "public/byte_order.h"
#include "tests/update/worker_machine.h"
#include "update/update_queue.h"

namespace usbdisp {
namespace {

constexpr std::uint32_t kMode1024x768x32 = 22;

struct ExtremeWindow {
  const char* name;
  UpdateRectangle window;
};

const ExtremeWindow kWindows[] = {
    {"widest", {INT_MIN, 0, INT_MAX, 100}},
    {"tallest", {0, INT_MIN, 100, INT_MAX}},
    {"right edge at the largest value", {INT_MAX - 3, 0, INT_MAX, 3}},
    {"left edge at the smallest value", {INT_MIN, INT_MIN, INT_MIN + 3, INT_MIN + 5}},
};

class ExtremeSizes : public testing::WorkerMachine {
 protected:
  void SetUp() override {
    WorkerMachine::SetUp();
    SetDisplayMode(Device(), kMode1024x768x32);
  }

  // A 32-bit 64 x 48 overlay frame shown in `window`.
  void PostOverlay(const UpdateRectangle& window) {
    std::uint8_t record[kOverlayRequestSize] = {};
    record[0] = 1;
    const std::int32_t edges[] = {window.Left, window.Top, window.Right, window.Bottom, 0, 0, 64, 48};
    for (std::uint32_t i = 0; i < 8; ++i) PutLe32(record + 4 + 4 * i, static_cast<std::uint32_t>(edges[i]));
    const auto bits = reinterpret_cast<std::uintptr_t>(surface_.data());
    PutLe32(record + 40, static_cast<std::uint32_t>(bits));
    PutLe32(record + 44, static_cast<std::uint32_t>(static_cast<std::uint64_t>(bits) >> 32));
    PutLe32(record + 48, 32);
    PutLe32(record + 52, 64);
    PutLe32(record + 56, 48);
    PutLe32(record + 60, 64 * 4);
    PutLe32(record + 76, 4);
    ASSERT_TRUE(PostOverlayRequest(Device(), record));
  }

  std::vector<std::uint8_t> surface_ = std::vector<std::uint8_t>(64 * 48 * 4, 0x3C);
  std::vector<std::uint8_t> desktop_ = std::vector<std::uint8_t>(std::size_t{1024} * 768 * 4, 0x77);
};

TEST_F(ExtremeSizes, OverlayWindowsAtTheLimitsOfTheirFieldsLeaveTheWorkerServing) {
  ASSERT_TRUE(StartUpdateWorker(Device(), desktop_.data()));
  std::size_t expected = SentRectangles().size();
  for (std::uint32_t rotation = 0; rotation < 4; ++rotation) {
    StoreShared(extension_->Rotation, rotation);
    for (const ExtremeWindow& w : kWindows) {
      SCOPED_TRACE(std::string(w.name) + ", rotation " + std::to_string(rotation));
      // Deferred behind a desktop rectangle first (its limit is worked out
      // from the window's size), then sent on its own.
      const UpdateRectangle area = {0, 0, 64, 8};
      PostUpdateRectangle(Device(), &area);
      PostOverlay(w.window);
      expected += 1;
      ASSERT_GE(WaitForRectangles(expected).size(), expected);
      expected = SentRectangles().size();
    }
  }
  // The desktop still goes out as posted.
  StoreShared(extension_->Rotation, 0u);
  const UpdateRectangle last = {100, 100, 228, 110};
  PostUpdateRectangle(Device(), &last);
  bool found = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    for (const testing::SentRectangle& sent : SentRectangles()) {
      found = found || (sent.x == 100 && sent.y == 100 && sent.width == 128 && sent.height == 10);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace usbdisp
