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
  EXPECT_EQ(MapLockedPages(partial), buffer + 1000);
  EXPECT_TRUE(MdlPartialHasBeenMapped(partial));

  // The next stage: unmap, then rebuild, as a write path does.
  UnmapLockedPages(buffer + 1000, partial);
  EXPECT_FALSE(MdlPartialHasBeenMapped(partial));
  BuildPartialMdl(source, partial, buffer + 1500, 0);  // zero length: the rest
  EXPECT_EQ(MdlByteCount(partial), sizeof buffer - 1500);

  // Mapping a full MDL does not count as a partial mapping.
  EXPECT_EQ(MapLockedPages(source), buffer);
  EXPECT_FALSE(MdlPartialHasBeenMapped(source));
  UnmapLockedPages(buffer, source);

  FreeMdl(partial);
  UnlockPages(source);
  FreeMdl(source);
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
