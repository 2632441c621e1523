// Pool accounting per tag, the fresh-block pattern and both kinds of fault
// injection, including the pseudo-tags of system objects.
#include <algorithm>

#include "platform/host/host.h"
#include "platform/io.h"
#include "platform/pool.h"
#include "tests/platform/host_fixture.h"

namespace plat::test {
namespace {

// Two distinct tags let the tests show that accounting and injected failures for one leave the
// other alone.
constexpr std::uint32_t kTagA = PoolTag("200M");
constexpr std::uint32_t kTagB = PoolTag("PosU");

class PoolTest : public HostTest {};

// A tag missing from the list counts as zero blocks and bytes, so callers can compare with 0 after
// the last free without caring whether an entry remains.
host::PoolTagUsage UsageOf(std::uint32_t tag) {
  for (const host::PoolTagUsage& usage : host::PoolInUse()) {
    if (usage.tag == tag) return usage;
  }
  return {tag, 0, 0};
}

TEST_F(PoolTest, CountsBlocksAndBytesPerTag) {
  void* a1 = AllocatePool(PoolType::NonPaged, 100, kTagA);
  // Comes from the other pool type under the same tag. Usage is summed over both types, so the tag
  // shows 100 + 28 = 128 bytes.
  void* a2 = AllocatePool(PoolType::Paged, 28, kTagA);
  void* b1 = AllocatePool(PoolType::NonPaged, 7, kTagB);
  ASSERT_TRUE(a1 && a2 && b1);
  EXPECT_EQ(UsageOf(kTagA).blocks, 2u);
  EXPECT_EQ(UsageOf(kTagA).bytes, 128u);
  EXPECT_EQ(UsageOf(kTagB).blocks, 1u);
  EXPECT_EQ(UsageOf(kTagB).bytes, 7u);
  // Measured against the count the fixture holds from the start, and covering both tags: two
  // blocks of one and one of the other.
  EXPECT_EQ(host::PoolBlocksInUse(), poolBlocksAtStart_ + 3);

  const auto* bytes = static_cast<const std::uint8_t*>(a1);
  // Fresh blocks are filled with 0xCD, not zeros, so code that relies on zeroed memory shows up.
  // The check has to precede the free.
  EXPECT_TRUE(std::all_of(bytes, bytes + 100, [](std::uint8_t b) { return b == 0xCD; }));

  FreePool(a1);
  EXPECT_EQ(UsageOf(kTagA).blocks, 1u);
  EXPECT_EQ(UsageOf(kTagA).bytes, 28u);
  FreePool(a2);
  FreePool(b1);
  EXPECT_EQ(UsageOf(kTagA).blocks, 0u);
  EXPECT_EQ(host::PoolBlocksInUse(), poolBlocksAtStart_);
  EXPECT_EQ(host::TagText(kTagA), "200M");
  EXPECT_TRUE(Faults().empty());
}

TEST_F(PoolTest, TagFaultFailsExactlyTheCountedAllocationsOfThatTag) {
  host::FailAllocationsWithTag(kTagA, 2);
  // An allocation with another tag neither fails nor uses up one of the two armed failures.
  void* other = AllocatePool(PoolType::NonPaged, 8, kTagB);
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(AllocatePool(PoolType::NonPaged, 8, kTagA), nullptr);
  EXPECT_EQ(AllocatePool(PoolType::NonPaged, 8, kTagA), nullptr);
  void* third = AllocatePool(PoolType::NonPaged, 8, kTagA);
  EXPECT_NE(third, nullptr);
  FreePool(other);
  FreePool(third);
}

TEST_F(PoolTest, NthAllocationFailsWhateverItsTag) {
  // Counting starts here: first is 1, second is 2, third is 3 and fails. The fourth succeeds
  // because the failure fires once.
  host::FailNthAllocation(3);
  void* first = AllocatePool(PoolType::NonPaged, 8, kTagA);
  Irp* irp = AllocateIrp(1);  // system objects are not counted
  void* second = AllocatePool(PoolType::NonPaged, 8, kTagB);
  void* third = AllocatePool(PoolType::NonPaged, 8, kTagB);
  void* fourth = AllocatePool(PoolType::NonPaged, 8, kTagA);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(irp, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(third, nullptr);
  EXPECT_NE(fourth, nullptr);
  FreePool(first);
  FreePool(second);
  FreePool(fourth);
  FreeIrp(irp);

  // Armed for the very next allocation, then cleared before one is made, so the block below must
  // be granted.
  host::FailNthAllocation(1);
  host::ClearAllocationFaults();
  void* cleared = AllocatePool(PoolType::NonPaged, 8, kTagA);
  EXPECT_NE(cleared, nullptr);
  FreePool(cleared);
}

TEST_F(PoolTest, PseudoTagsFailSystemObjectsAndLiveOnesAreReported) {
  // Without a count one failure is armed, so the second attempt at each object below succeeds. The
  // trailing space fills the tag to four characters.
  host::FailAllocationsWithTag(PoolTag("Irp "));
  host::FailAllocationsWithTag(PoolTag("Mdl "));
  std::uint8_t buffer[16];
  EXPECT_EQ(AllocateIrp(2), nullptr);
  EXPECT_EQ(AllocateMdl(buffer, sizeof buffer), nullptr);

  Irp* irp = AllocateIrp(2);
  Mdl* mdl = AllocateMdl(buffer, sizeof buffer);
  ASSERT_NE(irp, nullptr);
  ASSERT_NE(mdl, nullptr);
  // The failed attempt left nothing behind in the accounting, so there is 1 block here, not 2.
  EXPECT_EQ(UsageOf(PoolTag("Irp ")).blocks, 1u);
  EXPECT_EQ(UsageOf(PoolTag("Mdl ")).blocks, 1u);
  FreeIrp(irp);
  FreeMdl(mdl);
  EXPECT_EQ(UsageOf(PoolTag("Irp ")).blocks, 0u);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(PoolTest, CheckNoPoolInUseListsTagSizeAndCount) {
  host::CheckNoPoolInUse("at start");
  EXPECT_TRUE(Faults().empty());
  void* a = AllocatePool(PoolType::NonPaged, 10, kTagA);
  void* b = AllocatePool(PoolType::NonPaged, 20, kTagA);
  // Both blocks share a tag, so they are reported in a single fault as 2 blocks and 10 + 20 = 30
  // bytes.
  host::CheckNoPoolInUse("after removal");
  ASSERT_EQ(Faults().size(), 1u);
  const std::string fault = Faults()[0];
  EXPECT_NE(fault.find("after removal"), std::string::npos) << fault;
  EXPECT_NE(fault.find("200M"), std::string::npos) << fault;
  EXPECT_NE(fault.find("2 block"), std::string::npos) << fault;
  EXPECT_NE(fault.find("30 bytes"), std::string::npos) << fault;
  FreePool(a);
  FreePool(b);
}

}  // namespace
}  // namespace plat::test
