// Overlay frames and images as the adapter receives them: the pixel-
// rectangle header and the overlay register list, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "client/image_post.h"
#include "device/shared_field.h"
#include "hw/mode_set.h"
#include "platform/host/host.h"
#include "platform/sync.h"
#include "tests/support/endpoints.h"
#include "tests/support/worker_idle.h"
#include "tests/update/worker_machine.h"
#include "transport/pixel_rectangle.h"
#include "update/overlay_image_send.h"

namespace usbdisp {
namespace {

using usbdisp::testing::kCommandEndpoint;
constexpr std::uint32_t kMode1024x768x32 = 22;
// A 24-bit desktop of 1024 x 768 ends at byte 2,359,296, and the first overlay buffer starts
// there; the second follows one such frame later.
constexpr std::uint32_t kBufferA = 1024 * 768 * 3;
constexpr std::uint32_t kBufferB = 2 * kBufferA;

// Stores the value low byte first whatever the host's byte order, so 0xF81F becomes 1F F8 00 00.
void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Builds a complete, enabled overlay request that a test then bends at one point. The record holds
// the raw address of the surface, so the object has to outlive the SendOverlay call, and a copy
// would still point at the first object's pixels.
struct Overlay {
  std::vector<std::uint8_t> surface;
  std::uint8_t record[kOverlayRequestSize] = {};

  // A surface of width x height pixels of the format's size.
  Overlay(std::uint32_t format, std::uint32_t width, std::uint32_t height, UpdateRectangle window) {
    const std::uint32_t bytes = format == 4 ? 4 : format == 3 ? 3 : 2;
    surface.resize(static_cast<std::size_t>(width) * height * bytes);
    // i * 7 alone repeats after 256 bytes; adding i / 251 shifts the pattern along, so that pixels
    // taken from a wrong line or column are likely to differ.
    for (std::size_t i = 0; i < surface.size(); ++i) surface[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    record[0] = 1;
    SetWindow(window);
    SetSource({0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
    const auto bits = reinterpret_cast<std::uintptr_t>(surface.data());
    Put32(record + 40, static_cast<std::uint32_t>(bits));
    // Widened to 64 bits before the shift because shifting a 32-bit uintptr_t by 32 is undefined;
    // on such a host the high half becomes zero.
    Put32(record + 44, static_cast<std::uint32_t>(static_cast<std::uint64_t>(bits) >> 32));
    Put32(record + 48, bytes * 8);
    Put32(record + 52, width);
    Put32(record + 56, height);
    Put32(record + 60, width * bytes);
    Put32(record + 76, format);
  }
  void SetWindow(UpdateRectangle r) { PutRectangle(4, r); }
  void SetSource(UpdateRectangle r) { PutRectangle(20, r); }
  void SetKeys(bool source, bool destination, std::uint32_t sourceKey, std::uint32_t destinationKey) {
    record[64] = source;
    record[65] = destination;
    Put32(record + 68, sourceKey);
    Put32(record + 72, destinationKey);
  }
  // Four consecutive words in the order left, top, right, bottom. A negative edge keeps its two's
  // complement bits, -2 becoming FE FF FF FF, which is how the out-of-surface test gets one into
  // the record.
  void PutRectangle(std::uint32_t offset, UpdateRectangle r) {
    Put32(record + offset, static_cast<std::uint32_t>(r.Left));
    Put32(record + offset + 4, static_cast<std::uint32_t>(r.Top));
    Put32(record + offset + 8, static_cast<std::uint32_t>(r.Right));
    Put32(record + offset + 12, static_cast<std::uint32_t>(r.Bottom));
  }
};

class OverlayAndImage : public testing::WorkerMachine {
 protected:
  // The base class has to run first, and clearing after the mode set leaves only what a test
  // itself sends in the transfer log.
  void SetUp() override {
    WorkerMachine::SetUp();
    SetDisplayMode(Device(), kMode1024x768x32);
    machine_->Bus().ClearTransfers();
  }

  // Every command packet since the last clear.
  std::vector<std::vector<std::uint8_t>> Commands() const {
    std::vector<std::vector<std::uint8_t>> commands;
    for (const sim::TransferRecord& record : machine_->Bus().Transfers()) {
      if (record.endpoint == kCommandEndpoint) commands.push_back(record.data);
    }
    return commands;
  }

  // The register list of the last overlay frame, as (address, value) pairs.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> RegisterList() const {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> list;
    for (const auto& command : Commands()) {
      // Only packets starting with 0x22 carry a register list; the second byte counts the triples,
      // each being address high byte, address low byte, value. FB 60 01 reads as 0xFB60 = 1.
      // Clearing on each match leaves the last list standing.
      if (command.empty() || command[0] != 0x22) continue;
      list.clear();
      EXPECT_EQ(command.size(), 2u + 3u * command[1]);
      for (std::size_t i = 2; i + 2 < command.size(); i += 3) {
        list.push_back({static_cast<std::uint16_t>(command[i] << 8 | command[i + 1]), command[i + 2]});
      }
    }
    return list;
  }

  static std::uint8_t ValueOf(const std::vector<std::pair<std::uint16_t, std::uint8_t>>& list, std::uint16_t address) {
    for (const auto& [reg, value] : list) {
      if (reg == address) return value;
    }
    return 0xEE;  // not in the list
  }

  // The last header with its address unsplit.
  std::vector<std::uint8_t> LastHeader() const {
    // A header is recognised by its requested length of 21 bytes on the data endpoint. The result
    // stays empty when none was sent, which the tests read as a dropped frame; the helpers below
    // index without checking, so they need a header that exists.
    std::vector<std::uint8_t> header;
    for (const sim::TransferRecord& record : machine_->Bus().Transfers()) {
      if (record.endpoint == testing::kDataEndpoint && record.requested == 21) header = record.data;
    }
    return header;
  }

  // The address and the byte count take three bytes, low byte first: 1E F0 24 is 0x24F01E, the
  // place of pixel (10, 20) in the first buffer.
  static std::uint32_t Address(const std::vector<std::uint8_t>& h) { return h[1] | h[2] << 8 | h[3] << 16; }
  static std::uint32_t Word(const std::vector<std::uint8_t>& h, std::size_t at) { return h[at] | h[at + 1] << 8; }
  static std::uint32_t Count(const std::vector<std::uint8_t>& h) { return h[18] | h[19] << 8 | h[20] << 16; }

  // Fills the first 4 MiB of the source staging buffer with a ramp, then builds a request whose
  // bytes 0 to 11 stay zero and whose rectangles start at 12 and 28.
  void SendImageOf(std::uint32_t format, std::uint32_t bytesPerPixel, UpdateRectangle source, UpdateRectangle destination) {
    std::uint8_t record[kImageRequestSize] = {};
    for (std::size_t i = 0; i < 4u * 1024 * 1024; ++i) extension_->SourceStagingBuffer[i] = static_cast<std::uint8_t>(i);
    Put32(record + 12, static_cast<std::uint32_t>(source.Left));
    Put32(record + 16, static_cast<std::uint32_t>(source.Top));
    Put32(record + 20, static_cast<std::uint32_t>(source.Right));
    Put32(record + 24, static_cast<std::uint32_t>(source.Bottom));
    Put32(record + 28, static_cast<std::uint32_t>(destination.Left));
    Put32(record + 32, static_cast<std::uint32_t>(destination.Top));
    Put32(record + 36, static_cast<std::uint32_t>(destination.Right));
    Put32(record + 40, static_cast<std::uint32_t>(destination.Bottom));
    Put32(record + 44, format);
    Put32(record + 48, bytesPerPixel);
    SendImage(extension_, record);
  }
};

TEST_F(OverlayAndImage, EnableZeroWritesOnlyZeroToTheControlRegister) {
  Overlay overlay(4, 64, 48, {0, 0, 64, 48});
  // Apart from this flag the record is complete, so the flag alone must keep the frame from going
  // out.
  overlay.record[0] = 0;
  SendOverlay(extension_, overlay.record);
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], (std::vector<std::uint8_t>{0x02, 0x00, 0x01, 0xFB, 0x60, 0x00}));
  EXPECT_TRUE(LastHeader().empty());
}

TEST_F(OverlayAndImage, FramesAlternateBetweenTheTwoBuffersAcrossWorkerRestarts) {
  Overlay overlay(4, 64, 48, {10, 20, 74, 68});
  const std::uint32_t offset = (1024 * 20 + 10) * 3;
  const std::pair<std::uint32_t, std::uint8_t> expected[] = {
      {kBufferA, 0x10}, {kBufferB, 0x20}, {kBufferA, 0x10}, {kBufferB, 0x20}};
  for (const auto& [base, shown] : expected) {
    machine_->Bus().ClearTransfers();
    SendOverlay(extension_, overlay.record);
    EXPECT_EQ(Address(LastHeader()), base + offset);
    EXPECT_EQ(ValueOf(RegisterList(), 0xFB65), shown);
    // The toggle belongs to the device, not to a worker thread.
    ASSERT_TRUE(StartUpdateWorker(Device(), extension_->SourceStagingBuffer));
    StopUpdateWorker(Device());
  }
}

TEST_F(OverlayAndImage, TheDriverShrinksBelow52PercentAndLeavesTheRestToTheAdapter) {
  // 360 of 720 is 50 percent, so the header describes an already shrunk picture at 0x4000, the
  // one-to-one scale. The 400 x 300 window below is 56 and 62.5 percent of the source, so all 720
  // x 480 pixels travel and the scales 1.8 and 1.6 are left to the adapter.
  Overlay half(4, 720, 480, {0, 0, 360, 240});
  SendOverlay(extension_, half.record);
  auto header = LastHeader();
  EXPECT_EQ(Word(header, 5), 360u);
  EXPECT_EQ(Word(header, 7), 240u);
  EXPECT_EQ(Word(header, 13), 0x4000u);
  EXPECT_EQ(Word(header, 15), 0x4000u);
  EXPECT_EQ(header[17], 0x00);  // a shrunk 32-bit frame goes out as 24-bit
  EXPECT_EQ(Count(header), 360u * 240 * 3);

  Overlay larger(4, 720, 480, {0, 0, 400, 300});
  SendOverlay(extension_, larger.record);
  header = LastHeader();
  EXPECT_EQ(Word(header, 5), 720u);
  EXPECT_EQ(Word(header, 9), 400u);
  EXPECT_EQ(Word(header, 13), EncodeScale(720.0f / 400.0f));
  EXPECT_EQ(Word(header, 15), EncodeScale(480.0f / 300.0f));
  EXPECT_EQ(header[17], 0x0E);
  EXPECT_EQ(Count(header), 720u * 480 * 4);
}

TEST_F(OverlayAndImage, AnOddShrunkWindowLosesItsLastColumnInTheRegistersToo) {
  // The window is 301 wide and 42 percent of the source, so it is shrunk and cut to 300. Its last
  // column is then 100 + 300 - 1 = 399, or 0x018F, split into low byte 0x8F and high byte 0x01;
  // registers still set from the uncut window would show 400.
  Overlay overlay(4, 720, 480, {100, 0, 401, 200});
  SendOverlay(extension_, overlay.record);
  const auto header = LastHeader();
  EXPECT_EQ(Word(header, 5), 300u);
  EXPECT_EQ(Word(header, 9), 300u);
  EXPECT_EQ(header[17], 0x00);
  const auto list = RegisterList();
  EXPECT_EQ(ValueOf(list, 0xFB6C), (399 & 0xFF));
  EXPECT_EQ(ValueOf(list, 0xFB6D), 399 >> 8);
}

TEST_F(OverlayAndImage, AnOddYuvWindowIsShrunkToAnEvenWidth) {
  // Packed YUV shares its colour bytes between two neighbouring pixels, so an odd width would end
  // in half a pair.
  Overlay overlay(5, 720, 480, {0, 0, 301, 200});
  SendOverlay(extension_, overlay.record);
  EXPECT_EQ(Word(LastHeader(), 5), 300u);
  EXPECT_EQ(LastHeader()[17], 0x8A);
}

TEST_F(OverlayAndImage, AYuvSourceWithAnOddLeftEdgeStartsOnePixelFurther) {
  Overlay overlay(5, 64, 8, {0, 0, 62, 8});
  overlay.SetSource({3, 0, 63, 8});  // 60 wide: no shrink
  SendOverlay(extension_, overlay.record);
  const auto header = LastHeader();
  EXPECT_EQ(Word(header, 5), 58u);  // left 4, width 59 made even
  const std::uint8_t* staged = extension_->PixelStagingBuffer;
  EXPECT_EQ(std::memcmp(staged, overlay.surface.data() + 4 * 2, 58 * 2), 0);
}

TEST_F(OverlayAndImage, RegisterListsFollowTheKeys) {
  struct KeyCase {
    const char* name;
    std::uint32_t format;
    bool sourceKey;
    bool destinationKey;
    std::uint8_t control;
    std::size_t triples;
  };
  // Control starts at 1, a source key adds 4 and a destination key 2, giving 1, 5 and 7. Each key
  // also brings three triples on top of the 11, except that the YUV source key sets its bit and
  // adds none.
  const KeyCase cases[] = {
      {"NoKeys", 4, false, false, 1, 11},
      {"SourceKey", 4, true, false, 5, 14},
      {"BothKeys", 2, true, true, 7, 17},
      {"YuvSourceKeyWidensToNothing", 5, true, false, 5, 11},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    machine_->Bus().ClearTransfers();
    Overlay overlay(c.format, 64, 48, {0, 0, 64, 48});
    overlay.SetKeys(c.sourceKey, c.destinationKey, 0xF81F, 0x00FF00FF);
    SendOverlay(extension_, overlay.record);
    const auto list = RegisterList();
    EXPECT_EQ(list.size(), c.triples);
    EXPECT_EQ(list.back(), (std::pair<std::uint16_t, std::uint8_t>{0xFB60, c.control}));
    if (c.format == 2 && c.sourceKey) {
      // 0xF81F widened: red 0xF8, green 0x00, blue 0xF8.
      EXPECT_EQ(ValueOf(list, 0xFB74), 0xF8);
      EXPECT_EQ(ValueOf(list, 0xFB75), 0x00);
      EXPECT_EQ(ValueOf(list, 0xFB76), 0xF8);
    }
  }
  machine_->Bus().ClearTransfers();
  Overlay plain(4, 64, 48, {0, 0, 64, 48});
  SendOverlay(extension_, plain.record);
  std::vector<std::uint8_t> list;
  for (const auto& command : Commands()) {
    if (command[0] == 0x22) list = command;
  }
  EXPECT_EQ(list.size(), 35u);
}

// A full-screen 32-bit frame on 1920 x 1200 would stage 9,216,000 bytes:
// it goes out as 24-bit instead, never past the staging buffer.
TEST_F(OverlayAndImage, AFrameTooLargeFor32BitsGoesOutAs24) {
  SetDisplayMode(Device(), 91);
  Overlay overlay(4, 1920, 1200, {0, 0, 1920, 1200});
  SendOverlay(extension_, overlay.record);
  const auto header = LastHeader();
  ASSERT_EQ(header.size(), 21u);
  EXPECT_EQ(header[17], 0x00);
  EXPECT_EQ(Count(header), 1920u * 1200 * 3);
  EXPECT_EQ(Word(header, 5), 1920u);
}

TEST_F(OverlayAndImage, AFrameReadingOutsideItsSurfaceIsDropped) {
  Overlay overlay(4, 64, 48, {0, 0, 64, 48});
  // One column past the right edge of the 64-wide surface, then two before its left edge: the
  // whole frame is dropped, not clipped.
  overlay.SetSource({0, 0, 65, 48});
  SendOverlay(extension_, overlay.record);
  EXPECT_TRUE(LastHeader().empty());
  overlay.SetSource({-2, 0, 64, 48});
  SendOverlay(extension_, overlay.record);
  EXPECT_TRUE(LastHeader().empty());
}

// A window reaching past the mode is cut at its edges: only its part on
// the mode goes into the buffer, 1:1, and the registers show that part.
TEST_F(OverlayAndImage, AWindowPastTheModeIsCutToItsPartOnTheMode) {
  Overlay overlay(4, 64, 48, {1000, 740, 1064, 788});
  SendOverlay(extension_, overlay.record);
  const auto header = LastHeader();
  ASSERT_EQ(header.size(), 21u);
  EXPECT_EQ(Address(header), kBufferA + (1024 * 740 + 1000) * 3);
  EXPECT_EQ(Word(header, 5), 24u);
  EXPECT_EQ(Word(header, 7), 28u);
  EXPECT_EQ(Word(header, 9), 24u);
  EXPECT_EQ(Word(header, 11), 28u);
  EXPECT_EQ(Word(header, 13), 0x4000u);
  EXPECT_EQ(Word(header, 15), 0x4000u);
  EXPECT_EQ(header[17], 0x00);  // 32-bit pixels go out as 24-bit ones
  EXPECT_EQ(Count(header), 24u * 28 * 3);
  const auto list = RegisterList();
  EXPECT_EQ(ValueOf(list, 0xFB6A) | ValueOf(list, 0xFB6B) << 8, 767);
  EXPECT_EQ(ValueOf(list, 0xFB6C) | ValueOf(list, 0xFB6D) << 8, 1023);
  EXPECT_EQ(ValueOf(list, 0xFB68) | ValueOf(list, 0xFB69) << 8, 1000);
  EXPECT_EQ(ValueOf(list, 0xFB66) | ValueOf(list, 0xFB67) << 8, 740);
}

// A window with no part on the mode shows nothing: the overlay goes off.
TEST_F(OverlayAndImage, AWindowWhollyOffTheModeSwitchesTheOverlayOff) {
  const UpdateRectangle windows[] = {{1024, 0, 1088, 48}, {-64, 100, 0, 148}, {0, 768, 64, 816}};
  for (const UpdateRectangle& window : windows) {
    machine_->Bus().ClearTransfers();
    Overlay overlay(4, 64, 48, window);
    SendOverlay(extension_, overlay.record);
    EXPECT_TRUE(LastHeader().empty());
    EXPECT_EQ(Commands(), (std::vector<std::vector<std::uint8_t>>{{0x02, 0x00, 0x01, 0xFB, 0x60, 0x00}}));
  }
}

struct ImageCase {
  const char* name;
  std::uint32_t format;
  std::uint32_t bytesPerPixel;
  UpdateRectangle source;
  UpdateRectangle destination;
  std::uint32_t activeClient;
  std::uint32_t mirror;
  std::uint32_t rotation;
  bool sent;
  // Expected header fields, x and y being the place on the device after turning or mirroring. They
  // are not looked at when sent is false, hence the zeros.
  std::uint32_t x, y, sourceWidth, sourceHeight, destinationWidth, scale, code, bytes;
};

const ImageCase kImageCases[] = {
    {"ThirtyTwoBitsSameSize", 4, 4, {0, 0, 640, 480}, {0, 0, 640, 480}, 0, 1, 0, true, 0, 0, 640, 480, 640, 0x4000, 0x00, 921600},
    {"SixteenBitsEnlargedByTheAdapter", 2, 2, {0, 0, 320, 240}, {0, 0, 640, 480}, 0, 1, 0, true, 0, 0, 320, 240, 640, 0x2000, 0x04, 153600},
    {"ShrunkToAnEvenWidth", 3, 3, {0, 0, 800, 600}, {0, 0, 401, 300}, 0, 1, 0, true, 0, 0, 400, 300, 400, 0x4000, 0x00, 360000},
    {"MirroredLeftRight", 3, 3, {0, 0, 200, 200}, {100, 0, 300, 200}, 1, 2, 0, true, 724, 0, 200, 200, 200, 0x4000, 0x00, 120000},
    {"QuarterTurnHalfWidth", 3, 3, {0, 0, 200, 100}, {0, 0, 200, 100}, 0, 1, 1, true, 668, 0, 50, 200, 100, 0x2000, 0x00, 30000},
    {"FormatOneSendsNothing", 1, 1, {0, 0, 64, 64}, {0, 0, 64, 64}, 0, 1, 0, false, 0, 0, 0, 0, 0, 0, 0, 0},
    {"FormatAndPixelSizeDisagree", 3, 4, {0, 0, 64, 64}, {0, 0, 64, 64}, 0, 1, 0, false, 0, 0, 0, 0, 0, 0, 0, 0},
    // A 4000 x 2000 destination would stage 16,000,000 bytes: only its part
    // on the 1024 x 768 desktop goes out, sampled 1:1.
    {"CutToTheDesktop", 2, 2, {0, 0, 4002, 10}, {0, 0, 4000, 2000}, 0, 1, 0, true, 0, 0, 1024, 768, 1024, 0x4000, 0x04, 1572864},
};

TEST_F(OverlayAndImage, ImagesGoOutAtTheirOwnSizeOrShrunkToTheDestination) {
  for (const ImageCase& c : kImageCases) {
    SCOPED_TRACE(c.name);
    extension_->ActiveClient = c.activeClient;
    extension_->MirrorMode = c.mirror;
    extension_->Rotation = c.rotation;
    machine_->Bus().ClearTransfers();
    SendImageOf(c.format, c.bytesPerPixel, c.source, c.destination);
    const auto header = LastHeader();
    if (!c.sent) {
      EXPECT_TRUE(header.empty());
      continue;
    }
    ASSERT_EQ(header.size(), 21u);
    EXPECT_EQ(Address(header), (c.y * 1024 + c.x) * 3);
    EXPECT_EQ(Word(header, 5), c.sourceWidth);
    EXPECT_EQ(Word(header, 7), c.sourceHeight);
    EXPECT_EQ(Word(header, 9), c.destinationWidth);
    EXPECT_EQ(Word(header, 13), c.scale);
    EXPECT_EQ(header[17], c.code);
    EXPECT_EQ(Count(header), c.bytes);
  }
}

// A rectangle whose transfer cannot be set up leaves no stray bytes: its
// header goes out only with its pixels, and its pixels only after their
// header. Each pool allocation of a send fails in turn, and the same send
// follows whole: a header left waiting for its pixels would take that
// one's bytes, and pixels without a header would be read as one.
TEST_F(OverlayAndImage, AFailedAllocationLeavesNoStrayBytes) {
  Overlay overlay(4, 64, 48, {10, 20, 74, 68});
  Overlay cut(3, 64, 48, {1000, 740, 1064, 788});
  const std::pair<const char*, std::function<void()>> sends[] = {
      {"overlay frame", [&] { SendOverlay(extension_, overlay.record); }},
      {"overlay frame past the desktop", [&] { SendOverlay(extension_, cut.record); }},
      {"image", [&] { SendImageOf(3, 3, {0, 0, 64, 32}, {100, 100, 164, 132}); }},
      {"image past the desktop", [&] { SendImageOf(3, 3, {0, 0, 64, 32}, {1000, 740, 1064, 772}); }},
  };
  for (const auto& [name, send] : sends) {
    SCOPED_TRACE(name);
    std::uint32_t points = 0;
    for (int nth = 1; nth <= 16; ++nth) {
      plat::host::FailNthAllocation(nth);
      send();
      const bool fired = !plat::host::NthAllocationFaultPending();
      plat::host::ClearAllocationFaults();
      send();
      if (!fired) break;
      ++points;
    }
    EXPECT_GT(points, 0u);
  }
  EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
}

// An 8-bit desktop stores colour-table indices, which no image format is:
// the worker sends nothing for the image and still marks it dealt with.
TEST_F(OverlayAndImage, ImagesAreNotSentToAnEightBitDesktop) {
  constexpr std::uint32_t kMode1024x768x8 = 16;
  SetDisplayMode(Device(), kMode1024x768x8);
  std::vector<std::uint8_t> desktop(std::size_t{1024} * 768, 0);  // index 0, stored as zeros
  ASSERT_TRUE(StartUpdateWorker(Device(), desktop.data()));
  struct Format {
    std::uint32_t format;
    std::uint32_t bytesPerPixel;
  };
  for (const Format f : {Format{2, 2}, Format{3, 3}, Format{4, 4}}) {
    for (const std::uint32_t rotation : {0u, 1u}) {
      SCOPED_TRACE("format " + std::to_string(f.format) + ", rotation " + std::to_string(rotation));
      StoreShared(extension_->Rotation, rotation);
      ASSERT_TRUE(testing::WaitForIdleWorker(*machine_, extension_));
      std::vector<std::uint8_t> bitmap(std::size_t{64} * 32 * f.bytesPerPixel, 0x5A);
      std::uint8_t record[kImageRequestSize] = {};
      const auto bits = reinterpret_cast<std::uintptr_t>(bitmap.data());
      Put32(record, static_cast<std::uint32_t>(bits));
      Put32(record + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(bits) >> 32));
      Put32(record + 8, 64 * f.bytesPerPixel);
      const std::uint32_t edges[] = {0, 0, 64, 32, 100, 100, 164, 132, f.format, f.bytesPerPixel};
      for (std::uint32_t i = 0; i < 10; ++i) Put32(record + 12 + 4 * i, edges[i]);
      PostImageRequest(Device(), record);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!plat::ReadEventState(&extension_->ImageDoneEvent) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_TRUE(plat::ReadEventState(&extension_->ImageDoneEvent));
      const std::vector<std::uint8_t> memory = adapter_.FrameMemory(0, 16u << 20);
      EXPECT_EQ(std::count(memory.begin(), memory.end(), 0), static_cast<std::ptrdiff_t>(memory.size()))
          << "the image was written";
      EXPECT_EQ(adapter_.GetCounters().protocolErrors, 0u);
    }
  }
}

// Turned on 1920 x 1200, a 1202 x 1000 32-bit image shrunk to the whole
// desktop would stage 9,216,000 bytes: it is dropped instead.
TEST_F(OverlayAndImage, ATurnedImageTooLargeToStageIsDropped) {
  // Rotation has to be set before the mode for the visible width to come out as 1200, the short
  // side.
  extension_->Rotation = 1;
  SetDisplayMode(Device(), 91);
  ASSERT_EQ(extension_->VisibleWidth, 1200u);
  machine_->Bus().ClearTransfers();
  // Width 1202 shrinks to 1200, so the destination's 1200 x 1920 pixels would be staged. The
  // second image is no wider than its destination and is staged at its own 1200 x 1000, at most
  // 4,800,000 bytes.
  SendImageOf(4, 4, {0, 0, 1202, 1000}, {0, 0, 1200, 1920});
  EXPECT_TRUE(LastHeader().empty());
  SendImageOf(4, 4, {0, 0, 1200, 1000}, {0, 0, 1200, 1920});  // enlarged by the adapter: fits
  EXPECT_EQ(LastHeader().size(), 21u);
}

}  // namespace
}  // namespace usbdisp
