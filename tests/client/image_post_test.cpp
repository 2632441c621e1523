// Slot 14: images copied into the staging buffer, their checks, the mirror
// modes and the wait for the worker to finish with the previous image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "client/client_tables.h"
#include "client/image_post.h"
#include "platform/sync.h"
#include "public/image_request.h"
#include "public/ioctl_codes.h"
#include "tests/client/client_machine.h"
#include "public/byte_order.h"

namespace usbdisp::testing {
namespace {

// No byte of the test bitmap has this value (they run from 1 to 32), so a staging byte still equal
// to it was not written by a copy.
constexpr std::uint8_t kUntouched = 0xEE;
constexpr std::size_t kWatchedBytes = 64;

struct ImageFields {
  const void* pixels;
  std::uint32_t pitch;
  UpdateRectangle source;
  UpdateRectangle destination;
  std::uint32_t format;
  std::uint32_t bytesPerPixel;
};

// The record starts zeroed, so bytes that no field below covers reach the driver as zero. The
// pixel address is written as two little-endian words, low half first.
std::array<std::uint8_t, kImageRequestSize> Record(const ImageFields& f) {
  std::array<std::uint8_t, kImageRequestSize> record{};
  const auto address = reinterpret_cast<std::uintptr_t>(f.pixels);
  PutLe32(record.data() + kImageSourcePixelsOffset, static_cast<std::uint32_t>(address));
  PutLe32(record.data() + kImageSourcePixelsOffset + 4, static_cast<std::uint32_t>(address >> 32));
  PutLe32(record.data() + kImageSourcePitchOffset, f.pitch);
  const std::int32_t values[] = {f.source.Left,      f.source.Top,      f.source.Right,      f.source.Bottom,
                                 f.destination.Left, f.destination.Top, f.destination.Right, f.destination.Bottom};
  // The eight edges lie four bytes apart from the source's left edge: source right (index 2) at
  // +8, destination left (index 4) at +16. The cast keeps the bit pattern, so -2 is stored as
  // 0xFFFFFFFE.
  for (std::uint32_t i = 0; i < 8; ++i) {
    PutLe32(record.data() + kImageSourceLeftOffset + 4 * i, static_cast<std::uint32_t>(values[i]));
  }
  PutLe32(record.data() + kImageFormatOffset, f.format);
  PutLe32(record.data() + kImageBytesPerPixelOffset, f.bytesPerPixel);
  return record;
}

class ImagePost : public ClientMachine {
 protected:
  // The base class goes first because Staging() needs the device extension. With a 16-byte pitch,
  // the pixel at row r, column c begins with the value 16r + 4c + 1, so row 1 starts at 17.
  void SetUp() override {
    ClientMachine::SetUp();
    std::memset(Staging(), kUntouched, kWatchedBytes);
    // A 4x2 32-bit bitmap whose pixel bytes count up from 1.
    for (std::size_t i = 0; i < bitmap_.size(); ++i) bitmap_[i] = static_cast<std::uint8_t>(i + 1);
  }
  std::uint8_t* Staging() { return Extension()->SourceStagingBuffer; }
  std::vector<std::uint8_t> StagedBytes(std::size_t count) { return {Staging(), Staging() + count}; }
  // The guard is held until the return value has been read, so the flag is never read outside
  // WorkerRequestLock.
  bool Pending() {
    plat::SpinLockGuard guard(&Extension()->WorkerRequestLock);
    return Extension()->ImageRequestPending;
  }
  // The result can't tell an accepted image from a refused one: the tests expect false for both.
  // They look at Pending() and the staged bytes instead.
  bool Post(const ClientFunctionTable& table, const ImageFields& fields) {
    const auto record = Record(fields);
    return table.PostImageRequest(Device(), record.data());
  }
  // Three of the bitmap's four columns. The odd width makes the driver round down to two, so the
  // third pixel of a row (9 to 12 in row 0) should never be staged.
  ImageFields ThreeWide() { return {bitmap_.data(), 16, {0, 0, 3, 2}, {0, 0, 30, 20}, kImageFormatBgrx32, 4}; }

  std::array<std::uint8_t, 32> bitmap_{};
};

TEST_F(ImagePost, DoneEventStartsSignalled) { EXPECT_TRUE(plat::ReadEventState(&Extension()->ImageDoneEvent)); }

TEST_F(ImagePost, OddWidthCopiesAnEvenNumberOfPixels) {
  EXPECT_FALSE(Post(PrimaryTable, ThreeWide()));
  ASSERT_TRUE(Pending());
  // Posting clears the event, which stays clear while the image waits to be sent.
  EXPECT_FALSE(plat::ReadEventState(&Extension()->ImageDoneEvent));
  // Two rows of two pixels, packed; the rest untouched.
  std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 19, 20, 21, 22, 23, 24};
  // Two rows of 2 * 4 bytes make 16; the last four expected bytes keep the fill value and show
  // that the copy ends there.
  expected.resize(20, kUntouched);
  EXPECT_EQ(StagedBytes(20), expected);
  // The stored request must carry the rounded right edge, 2 instead of 3, so that it matches the
  // pixels actually staged.
  EXPECT_EQ(GetLe32(Extension()->ImageRequest + kImageSourceRightOffset), 2u);
}

struct MirrorCase {
  const char* name;
  std::uint32_t mirror;
  std::vector<std::uint8_t> staged;
};

// Left-right reverses the pixels of a row but not the bytes inside a pixel: 1-4, 5-8 becomes 5-8,
// 1-4. The width is rounded to two before turning, otherwise the row would begin with 9. Each case
// overwrites the still pending image of the one before.
TEST_F(ImagePost, MirrorModesOfTheSecondClientTurnTheCopy) {
  const MirrorCase kCases[] = {
      {"normal", kMirrorNormal, {1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 19, 20, 21, 22, 23, 24}},
      {"left-right", kMirrorLeftRight, {5, 6, 7, 8, 1, 2, 3, 4, 21, 22, 23, 24, 17, 18, 19, 20}},
      {"top-bottom", kMirrorTopBottom, {17, 18, 19, 20, 21, 22, 23, 24, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  ASSERT_EQ(SetValue(kIoctlSetActiveClient, 1).status, plat::kStatusSuccess);
  for (const MirrorCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetValue(kIoctlSetMirrorMode, c.mirror).status, plat::kStatusSuccess);
    Post(SecondaryTable, ThreeWide());
    EXPECT_EQ(StagedBytes(16), c.staged);
  }
}

struct RefusedCase {
  const char* name;
  UpdateRectangle source;
  UpdateRectangle destination;
  std::uint32_t format;
  std::uint32_t bytesPerPixel;
};

// The wrapping case needs 65536 * 32768 * 4 = 2^33 bytes, which is 0 in 32 bits and would pass a
// size check done in that width. The one-pixel case is refused because rounding its width down to
// even leaves 0.
TEST_F(ImagePost, UnsoundRecordsAreNeitherCopiedNorPosted) {
  const RefusedCase kCases[] = {
      {"destination of zero width", {0, 0, 2, 2}, {5, 0, 5, 20}, kImageFormatBgrx32, 4},
      {"destination upside down", {0, 0, 2, 2}, {0, 20, 30, 0}, kImageFormatBgrx32, 4},
      {"one pixel wide becomes empty", {0, 0, 1, 2}, {0, 0, 30, 20}, kImageFormatBgrx32, 4},
      {"24-bit format with 4 bytes per pixel", {0, 0, 2, 2}, {0, 0, 30, 20}, kImageFormatBgr24, 4},
      {"unknown format", {0, 0, 2, 2}, {0, 0, 30, 20}, 7, 4},
      {"negative left", {-2, 0, 2, 2}, {0, 0, 30, 20}, kImageFormatBgrx32, 4},
      {"negative top", {0, -1, 2, 2}, {0, 0, 30, 20}, kImageFormatBgrx32, 4},
      {"size that wraps 32 bits", {0, 0, 65536, 32768}, {0, 0, 30, 20}, kImageFormatBgrx32, 4},
      {"larger than the staging buffer", {0, 0, 2048, 1100}, {0, 0, 30, 20}, kImageFormatBgrx32, 4},
      // An odd, reversed width whose right edge cannot step down further.
      {"right edge at the smallest value", {1, 0, INT32_MIN, 2}, {0, 0, 30, 20}, kImageFormatBgrx32, 4},
  };
  // Nothing is reset between cases, so each refusal must leave the flag, the staged bytes and the
  // event as it found them; the event staying signalled means the next post need not wait.
  for (const RefusedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Post(PrimaryTable, {bitmap_.data(), 16, c.source, c.destination, c.format, c.bytesPerPixel}));
    EXPECT_FALSE(Pending());
    EXPECT_EQ(StagedBytes(kWatchedBytes), std::vector<std::uint8_t>(kWatchedBytes, kUntouched));
    EXPECT_TRUE(plat::ReadEventState(&Extension()->ImageDoneEvent));
  }
}

// The second source is columns 2 and 3 of row 0, bytes 9 to 16. Had the second post been dropped,
// the staged bytes would start at 1.
TEST_F(ImagePost, AnImageNotYetTakenIsReplaced) {
  Post(PrimaryTable, ThreeWide());
  ImageFields second = ThreeWide();
  second.source = {2, 0, 4, 1};
  Post(PrimaryTable, second);
  ASSERT_TRUE(Pending());
  EXPECT_EQ(StagedBytes(8), (std::vector<std::uint8_t>{9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST_F(ImagePost, AnImageInTheWorkersHandsIsNeverOverwritten) {
  // The worker took the image and is sending it: not pending, not done.
  plat::ClearEvent(&Extension()->ImageDoneEvent);
  // Nobody signals the cleared event, so the post has to wait out its whole time-out and then give
  // the image up. One clock increment is allowed for, since the platform time advances in steps.
  const std::int64_t start = PlatformNow100ns();
  Post(PrimaryTable, ThreeWide());
  EXPECT_GE(PlatformNow100ns() - start, kImageDoneTimeout100ns - plat::QueryTimeIncrement());
  EXPECT_FALSE(Pending());
  EXPECT_EQ(StagedBytes(kWatchedBytes), std::vector<std::uint8_t>(kWatchedBytes, kUntouched));
}

// An image posted while no worker runs waits in the source staging buffer.
// A stop frees that buffer and the next start takes a new, uninitialised
// one, so the stop forgets the image: the worker started afterwards must
// never send it (it would show the new buffer's pool bytes).
TEST_F(ImagePost, AStopForgetsAPendingImage) {
  constexpr std::uint32_t kMode = 22;  // 1024 x 768, 32 bits
  PrimaryTable.SetMode(Device(), kMode);
  // Placed away from the corner, so that sending this image would give a header with an address
  // other than 0, distinct from the idle refresh.
  ImageFields placed = ThreeWide();
  placed.destination = {100, 100, 130, 120};
  Post(PrimaryTable, placed);
  ASSERT_TRUE(Pending());
  ASSERT_TRUE(Machine().Stop().completed);
  ASSERT_TRUE(Machine().Start().completed);
  EXPECT_FALSE(Pending());

  PrimaryTable.SetMode(Device(), kMode);
  // Cleared after the mode set and before the worker starts, so the list holds only what is sent
  // from here on.
  Harness().ClearTransfers();
  std::vector<std::uint8_t> desktop(1024 * 768 * 4, 0);
  ASSERT_TRUE(PrimaryTable.StartUpdates(Device(), desktop.data(), 0, 0, 0, 0));
  // The first pass takes whatever is pending; the idle refresh of the whole
  // desktop (a header for address 0) comes after it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Bytes 1 to 3 hold the address, lowest byte first: 0x34, 0x12, 0x00 gives 0x1234.
  auto headers = [&] {
    std::vector<std::uint32_t> addresses;
    for (const std::vector<std::uint8_t>& data : Harness().OutTransfers(kDataEndpoint)) {
      if (data.size() >= 21 && data[0] == 0x11) addresses.push_back(data[1] | data[2] << 8 | data[3] << 16);
    }
    return addresses;
  };
  // Ends at the first header for address 0 or at the deadline; a time-out is not reported here but
  // makes the last comparison fail.
  for (std::vector<std::uint32_t> sent = headers();
       std::find(sent.begin(), sent.end(), 0u) == sent.end() && std::chrono::steady_clock::now() < deadline;
       sent = headers()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Stopped before the final comparison and before desktop goes out of scope, because the worker
  // reads that buffer while it runs.
  EXPECT_TRUE(PrimaryTable.StopUpdates(Device()));
  EXPECT_EQ(headers(), std::vector<std::uint32_t>{0}) << "only the idle refresh of the desktop may go out";
}

}  // namespace
}  // namespace usbdisp::testing
