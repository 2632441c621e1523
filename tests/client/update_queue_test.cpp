// The ring of changed rectangles on a bare device record: clamping,
// normalising, merging, folding and the full ring, then a property over
// random sequences.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "tests/control/bare_device.h"
#include "update/update_queue.h"

namespace usbdisp::testing {
namespace {

using Slot = std::optional<UpdateRectangle>;

// The tests post rectangles to the queue on a device record without a worker thread, so entries
// stay in the ring until the test discards them. A table of cases checks the exact slots from head
// to tail, null ones included, while a random property checks only what must hold for any
// sequence: no posted pixel is lost and no entry leaves the frame. Both read the ring through the
// same fixture walk, and the text form of the slots is for failure messages.
std::string Describe(const std::vector<Slot>& slots) {
  std::string text;
  for (const Slot& slot : slots) {
    text += slot ? "(" + std::to_string(slot->Left) + "," + std::to_string(slot->Top) + "," +
                       std::to_string(slot->Right) + "," + std::to_string(slot->Bottom) + ") "
                 : "null ";
  }
  return text;
}

constexpr std::int32_t kFrameWidth = 1024;
constexpr std::int32_t kFrameHeight = 768;
// One slot stays free, because equal head and tail indices mean an empty ring; filling every slot
// would look the same as none.
constexpr std::uint32_t kRingCapacity = kUpdateQueueSlots - 1;

class UpdateQueue : public BareDevice {
 protected:
  void SetUp() override {
    BareDevice::SetUp();
    plat::InitializeSpinLock(&Extension()->UpdateQueueLock);
    plat::InitializeEvent(&Extension()->WorkerWakeEvent, plat::EventType::Notification, false);
    // Only the flag is set and no thread is started. Posts are ignored while it is zero, so every
    // test that expects entries depends on it.
    Extension()->WorkerRunning = 1;
    Extension()->VisibleWidth = kFrameWidth;
    Extension()->VisibleHeight = kFrameHeight;
  }
  void TearDown() override {
    // The ring must be emptied first, since the base TearDown deletes the device whose record
    // holds it.
    Empty();
    BareDevice::TearDown();
  }

  void Empty() {
    // DiscardUpdateRectangles is called with the queue lock already held, so taking it is the
    // caller's part.
    plat::SpinLockGuard guard(&Extension()->UpdateQueueLock);
    DiscardUpdateRectangles(Extension());
  }

  // The slots from head to tail.
  std::vector<Slot> Ring() {
    std::vector<Slot> slots;
    // The index wraps from the last slot to 0, so the walk also works when the tail has gone round
    // and lies below the head.
    for (std::uint32_t slot = Extension()->UpdateQueueHead; slot != Extension()->UpdateQueueTail;
         slot = (slot + 1) % kUpdateQueueSlots) {
      const UpdateRectangle* entry = Extension()->UpdateQueue[slot];
      // A null entry is a slot whose rectangle was folded into another; it still counts between
      // head and tail. The others are copied by value, so the result stays valid after the ring is
      // emptied.
      slots.push_back(entry != nullptr ? Slot(*entry) : std::nullopt);
    }
    return slots;
  }
};

struct QueueCase {
  const char* name;
  bool workerRunning;
  std::vector<UpdateRectangle> posts;
  std::vector<Slot> expected;  // head to tail
};

// 127 small rectangles far apart, none touching another.
std::vector<UpdateRectangle> SeparateRectangles() {
  std::vector<UpdateRectangle> rectangles;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(kRingCapacity); ++i) {
    // Cells are 32 pixels apart and the rectangles 2 pixels wide, leaving gaps of 30 so that no
    // two merge. The last, i = 126, falls in column 30 of row 3, at (960, 96).
    const std::int32_t x = (i % 32) * 32;
    const std::int32_t y = (i / 32) * 32;
    rectangles.push_back({x, y, x + 2, y + 2});
  }
  return rectangles;
}

QueueCase FullRingCase() {
  QueueCase c{"full ring folds into the newest entry", true, SeparateRectangles(), {}};
  // The expected slots are copied before the extra post is added, so there are 127 of them for 128
  // posts.
  for (const UpdateRectangle& r : c.posts) c.expected.push_back(r);
  // The newest (960, 96, 962, 98) grows to hold the new rectangle; no slot is taken.
  c.expected.back() = UpdateRectangle{960, 96, 1002, 702};
  c.posts.push_back({1000, 700, 1002, 702});
  return c;
}

std::vector<QueueCase> QueueCases() {
  // In the folding case, (5, 0, 55, 10) first joins the newest (50, 0, 60, 10) into (5, 0, 60,
  // 10). That now overlaps the oldest (0, 0, 10, 10), so the two become (0, 0, 60, 10) in the
  // newest slot and the oldest slot turns null. In the case right of the frame, both 1100 and 1200
  // clamp to 1024, which leaves no width.
  return {
      {"reversed edges are put in order", true, {{100, 50, 20, 10}}, {UpdateRectangle{20, 10, 100, 50}}},
      {"negative values clamp to zero", true, {{-5, -5, 10, 10}}, {UpdateRectangle{0, 0, 10, 10}}},
      {"right edge clamps to the frame", true, {{1000, 0, 2000, 10}}, {UpdateRectangle{1000, 0, 1024, 10}}},
      {"bottom edge clamps to the frame", true, {{0, 700, 10, 900}}, {UpdateRectangle{0, 700, 10, 768}}},
      {"wholly right of the frame is dropped", true, {{1100, 0, 1200, 10}}, {}},
      {"all zero is dropped", true, {{0, 0, 0, 0}}, {}},
      {"zero width is dropped", true, {{0, 0, 0, 5}}, {}},
      {"touching edges merge", true, {{0, 0, 10, 10}, {10, 0, 20, 10}}, {UpdateRectangle{0, 0, 20, 10}}},
      {"overlapping rectangles merge", true, {{0, 0, 10, 10}, {5, 5, 15, 15}}, {UpdateRectangle{0, 0, 15, 15}}},
      {"apart rectangles keep their slots",
       true,
       {{0, 0, 10, 10}, {20, 0, 30, 10}},
       {UpdateRectangle{0, 0, 10, 10}, UpdateRectangle{20, 0, 30, 10}}},
      {"merge into the newest, fold the oldest, leave a null slot",
       true,
       {{0, 0, 10, 10}, {100, 100, 110, 110}, {50, 0, 60, 10}, {5, 0, 55, 10}},
       {std::nullopt, UpdateRectangle{100, 100, 110, 110}, UpdateRectangle{0, 0, 60, 10}}},
      FullRingCase(),
      {"no worker queues nothing", false, {{0, 0, 10, 10}, {20, 20, 30, 30}}, {}},
  };
}

TEST_F(UpdateQueue, PostsAreClampedNormalisedMergedAndFolded) {
  for (const QueueCase& c : QueueCases()) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so whatever the previous one queued has to go before the next
    // is posted.
    Empty();
    Extension()->WorkerRunning = c.workerRunning ? 1 : 0;
    for (const UpdateRectangle& r : c.posts) PostUpdateRectangle(Device(), &r);
    const std::vector<Slot> ring = Ring();
    EXPECT_EQ(ring, c.expected) << "queued: " << Describe(ring);
  }
}

// The posted area as the queue must cover it: clamped and in order.
UpdateRectangle ClampedToFrame(UpdateRectangle r) {
  // The limit itself is allowed, because right and bottom edges are exclusive: 1024 is a valid
  // right edge although the last column is 1023.
  const auto clamp = [](std::int32_t v, std::int32_t limit) { return v < 0 ? 0 : v > limit ? limit : v; };
  r = {clamp(r.Left, kFrameWidth), clamp(r.Top, kFrameHeight), clamp(r.Right, kFrameWidth),
       clamp(r.Bottom, kFrameHeight)};
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  return r;
}

// The upper bound of inRange is exclusive, so sizes run from -6 to 6 and include reversed and
// empty rectangles. Starting points reach 40 pixels outside the frame on either side to exercise
// the clamping.
rc::Gen<UpdateRectangle> SmallRectangle() {
  return rc::gen::exec([] {
    const std::int32_t left = *rc::gen::inRange(-40, kFrameWidth + 40);
    const std::int32_t top = *rc::gen::inRange(-40, kFrameHeight + 40);
    return UpdateRectangle{left, top, left + *rc::gen::inRange(-6, 7), top + *rc::gen::inRange(-6, 7)};
  });
}

TEST_F(UpdateQueue, QueuedRectanglesCoverEveryPostedPixelAndStayInTheFrame) {
  const bool held = rc::check("queue covers the posts", [this] {
    // SetUp runs once for the whole property, not once per generated sequence, so each run has to
    // clear the ring itself.
    Empty();
    // Up to 299 posts, well beyond the 127 entries the ring can hold, so long sequences can reach
    // the full ring.
    const std::size_t count = *rc::gen::inRange<std::size_t>(0, 300);
    const auto posts = *rc::gen::container<std::vector<UpdateRectangle>>(count, SmallRectangle());
    for (const UpdateRectangle& r : posts) PostUpdateRectangle(Device(), &r);

    // One flag per frame pixel, row by row. Merging may cover more than was posted, so the check
    // goes one way only: posted pixels must be covered, but extra covered pixels are fine.
    std::vector<bool> covered(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
    const std::vector<Slot> ring = Ring();
    RC_ASSERT(ring.size() <= kRingCapacity);
    for (const Slot& slot : ring) {
      if (!slot) continue;
      RC_ASSERT(slot->Left >= 0 && slot->Top >= 0 && slot->Right <= kFrameWidth && slot->Bottom <= kFrameHeight);
      RC_ASSERT(slot->Left < slot->Right && slot->Top < slot->Bottom);
      for (std::int32_t y = slot->Top; y < slot->Bottom; ++y) {
        for (std::int32_t x = slot->Left; x < slot->Right; ++x) covered[y * kFrameWidth + x] = true;
      }
    }
    for (const UpdateRectangle& posted : posts) {
      const UpdateRectangle area = ClampedToFrame(posted);
      // A post that is empty after clamping runs through no pixels here, so the queue is free to
      // drop it.
      for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
        for (std::int32_t x = area.Left; x < area.Right; ++x) RC_ASSERT(covered[y * kFrameWidth + x]);
      }
    }
  });
  // rapidcheck reports a failed property through its return value; without this line GoogleTest
  // would count the test as passed.
  EXPECT_TRUE(held);
}

}  // namespace
}  // namespace usbdisp::testing
