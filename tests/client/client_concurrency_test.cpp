// Several client threads posting rectangles while the worker runs and a
// tool changes the settings; run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/client_tables.h"
#include "platform/sync.h"
#include "public/ioctl_codes.h"
#include "tests/client/client_machine.h"

namespace usbdisp::testing {
namespace {

using sim::ClientRole;

class ClientConcurrency : public ClientMachine {};

constexpr int kPosters = 3;
constexpr int kPostsPerThread = 400;
constexpr int kSettingRounds = 40;

TEST_F(ClientConcurrency, PostsSettingsAndTheWorkerRunTogether) {
  // Both clients are made before any thread starts, because Client() fills its members on first
  // use without a lock.
  sim::KernelDisplayClient& primary = Client(ClientRole::Primary);
  sim::KernelDisplayClient& secondary = Client(ClientRole::Secondary);
  ASSERT_TRUE(primary.SetMode(ModeNumberOf(1024, 768, 32)));
  ASSERT_TRUE(primary.StartUpdates());

  std::vector<std::thread> threads;
  for (int t = 0; t < kPosters; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPostsPerThread; ++i) {
        // At most x is 999 and y is 739, so the widest poster (t = 2) ends at right 1009 and
        // bottom 743. Each rectangle posted therefore lies inside the 1024x768 mode, as the queue
        // check below expects.
        const std::int32_t x = (i * 37 + t * 300) % 1000;
        const std::int32_t y = (i * 53 + t * 200) % 740;
        const UpdateRectangle area{x, y, x + 8 + t, y + 4};
        // Posting through both tables drives the accepted and the refused path while the settings
        // thread flips the active client.
        PrimaryTable.PostUpdateRectangle(Device(), &area);
        SecondaryTable.PostUpdateRectangle(Device(), &area);
        PrimaryTable.IsActive(Device());
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < kSettingRounds; ++round) {
      SetValue(kIoctlSetRotation, round % 4);
      SetValue(kIoctlSetMirrorMode, 1 + round % 3);
      SetValue(kIoctlSetClientOption, round);
      SetValue(kIoctlSetActiveClient, round % 2);
      GetValue(kIoctlIsSecondaryRegistered);
    }
    // The last round, 39, leaves client 1 active (39 % 2), so the value is put back to 0 for the
    // check after the join.
    SetValue(kIoctlSetActiveClient, 0);
  });
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(secondary.Record().ActiveClient, 0u);
  EXPECT_EQ(primary.Record().Option, static_cast<std::uint32_t>(kSettingRounds - 1));
  // The rectangles queued meanwhile all lie in the frame.
  {
    // The worker still runs here and may take entries, so the walk from head to tail holds the
    // queue's lock. A slot in that range can be null and is skipped.
    plat::SpinLockGuard guard(&Extension()->UpdateQueueLock);
    for (std::uint32_t slot = Extension()->UpdateQueueHead; slot != Extension()->UpdateQueueTail;
         slot = (slot + 1) % kUpdateQueueSlots) {
      const UpdateRectangle* entry = Extension()->UpdateQueue[slot];
      if (entry == nullptr) continue;
      EXPECT_GE(entry->Left, 0);
      EXPECT_LE(entry->Right, 1024);
      EXPECT_LE(entry->Bottom, 768);
    }
  }
  EXPECT_TRUE(primary.StopUpdates());
}

}  // namespace
}  // namespace usbdisp::testing
