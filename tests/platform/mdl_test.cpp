// MDLs: locking, partial MDLs over a locked source, mapping and the
// injected probe failure.
#include "platform/host/host.h"
#include "platform/io.h"
#include "tests/platform/host_fixture.h"

namespace plat::test {
namespace {

class MdlTest : public HostTest {};

TEST_F(MdlTest, PartialMdlDescribesItsStageAndTracksMapping) {
  std::uint8_t buffer[4096];
  Mdl* source = AllocateMdl(buffer, sizeof buffer);
  Mdl* partial = AllocateMdl(buffer, sizeof buffer);
  ASSERT_TRUE(source && partial);
  EXPECT_EQ(MdlVirtualAddress(source), buffer);
  EXPECT_EQ(MdlByteCount(source), sizeof buffer);
  ASSERT_TRUE(ProbeAndLockPages(source));

  BuildPartialMdl(source, partial, buffer + 1000, 500);
  EXPECT_EQ(MdlVirtualAddress(partial), buffer + 1000);
  EXPECT_EQ(MdlByteCount(partial), 500u);
  EXPECT_FALSE(MdlPartialHasBeenMapped(partial));
  // A mapping lives at an address of its own, as a system mapping does.
  auto* mapped = static_cast<std::uint8_t*>(MapLockedPages(partial));
  ASSERT_NE(mapped, nullptr);
  EXPECT_NE(mapped, buffer + 1000);
  EXPECT_TRUE(MdlPartialHasBeenMapped(partial));

  // The next stage: undo the mapping, then rebuild, as a write path does.
  PrepareMdlForReuse(partial);
  EXPECT_FALSE(MdlPartialHasBeenMapped(partial));
  BuildPartialMdl(source, partial, buffer + 1500, 0);  // zero length: the rest
  EXPECT_EQ(MdlByteCount(partial), sizeof buffer - 1500);

  // Mapping a full MDL does not count as a partial mapping.
  void* whole = MapLockedPages(source);
  EXPECT_FALSE(MdlPartialHasBeenMapped(source));
  UnmapLockedPages(whole, source);

  FreeMdl(partial);
  UnlockPages(source);
  FreeMdl(source);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(MdlTest, SystemAddressIsReusedAndReachesTheMemory) {
  std::uint8_t buffer[16] = {1, 2, 3};
  Mdl* mdl = AllocateMdl(buffer, sizeof buffer);
  ASSERT_TRUE(ProbeAndLockPages(mdl));
  auto* system = static_cast<std::uint8_t*>(MdlSystemAddress(mdl));
  ASSERT_NE(system, nullptr);
  EXPECT_NE(system, buffer);
  EXPECT_EQ(system[2], 3);
  EXPECT_EQ(MdlSystemAddress(mdl), system);  // already mapped: the same address
  system[0] = 9;
  buffer[5] = 7;  // written meanwhile through the caller's address: kept
  UnlockPages(mdl);  // undoes the mapping, writing back what changed through it
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(buffer[5], 7);
  FreeMdl(mdl);

  // Non-paged memory needs no mapping: its system address is its own.
  Mdl* nonPaged = AllocateMdl(buffer, sizeof buffer);
  host::BuildMdlForNonPagedPool(nonPaged);
  EXPECT_EQ(MdlSystemAddress(nonPaged), buffer);
  FreeMdl(nonPaged);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(MdlTest, RebuildingAMappedPartialMdlIsAFault) {
  std::uint8_t buffer[64];
  Mdl* source = AllocateMdl(buffer, sizeof buffer);
  Mdl* partial = AllocateMdl(buffer, sizeof buffer);
  ASSERT_TRUE(ProbeAndLockPages(source));
  BuildPartialMdl(source, partial, buffer, 16);
  MapLockedPages(partial);
  BuildPartialMdl(source, partial, buffer + 16, 16);
  EXPECT_TRUE(OneFaultMentioning("still mapped"));
  FreeMdl(partial);  // a mapped partial MDL may be freed
  UnlockPages(source);
  FreeMdl(source);
}

TEST_F(MdlTest, InjectedProbeFailureFailsOnlyTheNextLock) {
  std::uint8_t buffer[64];
  Mdl* mdl = AllocateMdl(buffer, sizeof buffer);
  host::FailNextProbeAndLock();
  EXPECT_FALSE(ProbeAndLockPages(mdl));
  EXPECT_EQ(MapLockedPages(mdl), nullptr);  // unlocked pages cannot be mapped
  EXPECT_TRUE(OneFaultMentioning("not locked"));
  ClearFaults();
  EXPECT_TRUE(ProbeAndLockPages(mdl));
  UnlockPages(mdl);
  FreeMdl(mdl);
  EXPECT_TRUE(Faults().empty());
}

}  // namespace
}  // namespace plat::test
