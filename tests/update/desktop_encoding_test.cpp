// The encoded desktop sends on the emulated adapter: with UpdateEncoding 1
// only boxes of changed lines go out, with 2 runs of flat lines go out as a
// small source the adapter stretches; the frame shows the desktop either way.
// Each post is followed by a wait for the worker's passes (register reads
// handed to it), so the headers counted are exactly the post's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "device/registry_settings.h"
#include "hw/mode_set.h"
#include "platform/registry.h"
#include "tests/support/endpoints.h"
#include "tests/support/worker_idle.h"
#include "tests/update/worker_machine.h"
#include "update/update_queue.h"

namespace usbdisp {
namespace {

constexpr std::uint32_t kMode1024x768x32 = 22;
constexpr std::int32_t kWidth = 1024;
constexpr std::int32_t kHeight = 768;

struct Change {
  std::int32_t x, y, width, height;
  std::uint32_t colour;  // 0: the pattern inverted, else this flat colour
};

struct ExpectedRectangle {
  std::uint32_t x, y, width, height;
  std::uint32_t byteCount;
};

class DesktopEncoding : public testing::WorkerMachine {
 protected:
  // The default clock: the idle refresh comes 350 ms after the last work, long
  // after a post has settled, so it never sends a change before its post.
  DesktopEncoding() = default;

  void Start(std::uint32_t encoding) {
    SetDisplayMode(Device(), kMode1024x768x32);
    __atomic_store_n(&extension_->UpdateEncoding, encoding, __ATOMIC_RELEASE);
    desktop_.resize(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < desktop_.size(); ++i) desktop_[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    ASSERT_TRUE(StartUpdateWorker(Device(), desktop_.data()));
    PostAndSettle({0, 0, kWidth, kHeight});
    ASSERT_TRUE(FrameShowsDesktop());
    machine_->Bus().ClearTransfers();
  }

  void Apply(const Change& c) {
    for (std::int32_t y = c.y; y < c.y + c.height; ++y) {
      for (std::int32_t x = c.x; x < c.x + c.width; ++x) {
        std::uint8_t* p = &desktop_[(std::size_t(y) * kWidth + x) * 4];
        for (int b = 0; b < 3; ++b) {
          p[b] = c.colour == 0 ? static_cast<std::uint8_t>(~p[b]) : static_cast<std::uint8_t>(c.colour >> (8 * b));
        }
      }
    }
  }

  // Posts a rectangle and waits until the worker has sent what it took.
  void PostAndSettle(const UpdateRectangle& r) {
    PostUpdateRectangle(Device(), &r);
    ASSERT_TRUE(testing::WaitForWorkerPasses(*machine_, extension_, harness_->ToolHandle()));
  }

  bool FrameShowsDesktop() const {
    const std::vector<std::uint8_t> frame = adapter_.FrameMemory(0, std::size_t{kWidth} * kHeight * 3);
    for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i) {
      if (std::memcmp(&frame[i * 3], &desktop_[i * 4], 3) != 0) return false;
    }
    return true;
  }


  std::vector<std::uint8_t> desktop_;
};

struct SkipCase {
  const char* name;
  std::vector<Change> changes;
  UpdateRectangle post;
  std::vector<ExpectedRectangle> expected;
};

TEST_F(DesktopEncoding, SkipSendsOnlyTheBoxesOfChangedLines) {
  const SkipCase cases[] = {
      {"NothingChanged", {}, {0, 0, kWidth, kHeight}, {}},
      // One pixel: 28 wide, two lines (the line below joins it).
      {"OnePixel", {{100, 50, 1, 1, 0}}, {0, 0, kWidth, kHeight}, {{100, 50, 28, 2, 168}}},
      // Far apart: a box each; two lines apart: one box over both.
      {"TwoFarPixels", {{10, 10, 1, 1, 0}, {500, 700, 1, 1, 0}}, {0, 0, kWidth, kHeight},
       {{10, 10, 28, 2, 168}, {500, 700, 28, 2, 168}}},
      {"NearLinesMerge", {{10, 10, 1, 1, 0}, {20, 12, 1, 1, 0}}, {0, 0, kWidth, kHeight}, {{10, 10, 28, 3, 252}}},
      // A run of 30 goes out 32 wide; one across a 64-pixel strip boundary
      // as a box on each side; at the right edge the box ends there.
      {"RunWidenedToFour", {{4, 20, 30, 4, 0}}, {0, 0, kWidth, kHeight}, {{4, 20, 32, 4, 384}}},
      {"RunAcrossStrips", {{40, 20, 30, 4, 0}}, {0, 0, kWidth, kHeight}, {{40, 20, 28, 4, 336}, {64, 20, 28, 4, 336}}},
      // Whole strips changed on the same lines go out as one box.
      {"WholeStripsJoin", {{64, 30, 192, 3, 0}}, {0, 0, kWidth, kHeight}, {{64, 30, 192, 3, 1728}}},
      {"RightEdge", {{1020, 5, 2, 1, 0}}, {0, 0, kWidth, kHeight}, {{996, 5, 28, 2, 168}}},
      {"LastLine", {{0, 700, 1, 1, 0}}, {0, 0, kWidth, 701}, {{0, 699, 28, 2, 168}}},
      // Only the posted rectangle is compared: a change outside waits.
      {"ChangeOutsideThePost", {{300, 300, 4, 4, 0}, {600, 100, 1, 1, 0}}, {256, 256, 512, 512},
       {{300, 300, 28, 4, 336}}},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    StopUpdateWorker(Device());
    Start(kUpdateEncodingSkip);
    for (const Change& change : c.changes) Apply(change);
    PostAndSettle(c.post);
    const std::vector<testing::SentRectangle> sent = SentRectangles();
    ASSERT_EQ(sent.size(), c.expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].x, c.expected[i].x) << i;
      EXPECT_EQ(sent[i].y, c.expected[i].y) << i;
      EXPECT_EQ(sent[i].width, c.expected[i].width) << i;
      EXPECT_EQ(sent[i].height, c.expected[i].height) << i;
      EXPECT_EQ(sent[i].byteCount, c.expected[i].byteCount) << i;
      EXPECT_EQ(sent[i].formatCode, 0) << i;
    }
    // A change left outside the post shows once it is posted.
    PostAndSettle({0, 0, kWidth, kHeight});
    EXPECT_TRUE(FrameShowsDesktop());
    EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
  }
}

TEST_F(DesktopEncoding, FlatLinesGoOutAsAStretchedSource) {
  Start(kUpdateEncodingStretch);
  // Lines 100..299 one colour over the whole width, with a patterned box
  // changed above them.
  Apply({0, 100, kWidth, 200, 0x3A6EA5});
  Apply({64, 40, 8, 4, 0});
  PostAndSettle({0, 0, kWidth, kHeight});
  // The header of the stretched run, byte for byte: 28 x 2 source pixels at
  // (0, 100), stretched to 1024 x 200 with scales 28/1024 and 2/200.
  const std::uint8_t expectedHeader[21] = {0x11, 0x00, 0xB0, 0x04, 0x00, 0x1C, 0x00, 0x02, 0x00, 0x00, 0x04,
                                           0xC8, 0x00, 0xC0, 0x01, 0xA3, 0x00, 0x00, 0xA8, 0x00, 0x00};
  std::vector<std::vector<std::uint8_t>> headers;
  std::vector<std::uint8_t> stretchedPixels;
  const auto transfers = machine_->Bus().Transfers();
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const auto& d = transfers[i].data;
    if (transfers[i].endpoint != testing::kDataEndpoint || d.size() != 21 || d[0] != 0x11) continue;
    headers.push_back(d);
    if (std::memcmp(d.data(), expectedHeader, 21) == 0 && i + 1 < transfers.size()) {
      stretchedPixels = transfers[i + 1].data;
    }
  }
  // The patterned lines 40..43 as one box, then the run.
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(headers[1].begin(), headers[1].end()),
            std::vector<std::uint8_t>(std::begin(expectedHeader), std::end(expectedHeader)));
  std::vector<std::uint8_t> source;
  for (int i = 0; i < 56; ++i) source.insert(source.end(), {0xA5, 0x6E, 0x3A});
  EXPECT_EQ(stretchedPixels, source);
  EXPECT_TRUE(FrameShowsDesktop());
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

// Frame memory written behind the shadow (a mode set's clear, a DataPipe
// write, a wake) is never taken for the desktop: the next post sends all.
TEST_F(DesktopEncoding, AClearBehindTheShadowMakesTheNextPostWhole) {
  Start(kUpdateEncodingStretch);
  SetDisplayMode(Device(), kMode1024x768x32);  // the same mode: the frame is black again
  machine_->Bus().ClearTransfers();
  PostAndSettle({0, 0, kWidth, kHeight});
  EXPECT_TRUE(FrameShowsDesktop());
  std::uint64_t bytes = 0;
  for (const testing::SentRectangle& sent : SentRectangles()) bytes += sent.byteCount;
  EXPECT_EQ(bytes, std::uint64_t{kWidth} * kHeight * 3);
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

// The setting is read at the start and again at every wake; anything but a
// 4-byte value of 0 to 2 leaves the plain encoding.
TEST(UpdateEncodingSetting, ReadAtTheStartAndAtAWake) {
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"Skip", plat::kRegDword, {1, 0, 0, 0}, kUpdateEncodingSkip},
      {"Stretch", plat::kRegDword, {2, 0, 0, 0}, kUpdateEncodingStretch},
      {"Plain", plat::kRegDword, {0, 0, 0, 0}, kUpdateEncodingPlain},
      {"UnknownValue", plat::kRegDword, {3, 0, 0, 0}, kUpdateEncodingPlain},
      {"HighBitsSet", plat::kRegDword, {1, 0, 0, 1}, kUpdateEncodingPlain},
      {"OneByte", plat::kRegBinary, {2}, kUpdateEncodingPlain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu::Adapter adapter;
    sim::EmulatorDevice device{adapter};
    testing::MachineHarness harness(device, testing::DriverOnly());
    harness.Machine().SetSetting(u"UpdateEncoding", c.type, c.data);
    ASSERT_EQ(harness.Boot(), plat::kStatusSuccess);
    EXPECT_EQ(harness.Extension()->UpdateEncoding, c.expected);
    // Changed while running: taken at the next wake.
    harness.Machine().SetDwordSetting(u"UpdateEncoding", kUpdateEncodingStretch);
    EXPECT_EQ(harness.Extension()->UpdateEncoding, c.expected);
    ASSERT_TRUE(plat::NtSuccess(harness.Machine().Power().SetDevicePower(plat::kPowerDeviceD2).status));
    ASSERT_TRUE(plat::NtSuccess(harness.Machine().Power().SetDevicePower(plat::kPowerDeviceD0).status));
    EXPECT_EQ(harness.Extension()->UpdateEncoding, kUpdateEncodingStretch);
    harness.Shutdown();
  }
}

}  // namespace
}  // namespace usbdisp
