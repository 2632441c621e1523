// Seeded scenarios and sweeps under GoogleTest. The scenario count and first
// seed come from the command line (--seed=N --count=M) or the environment
// (USBDISP_SCENARIO_SEED, USBDISP_SCENARIO_COUNT); a failing seed prints the
// command that replays exactly that seed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/scenarios.h"
#include "tests/support/protocol_error_oracle.h"

namespace usbdisp::fuzz {
namespace {

// Both defaults are replaced in main before the tests run. The tests read them while running, so
// they must not be used for anything fixed at static initialisation.
std::uint64_t gFirstSeed = 1;
std::uint64_t gSeedCount = 20;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// GoogleTest allows only letters, digits and underscores in parameter names. Two operations whose
// names differ only in punctuation would get the same name here.
std::string TestName(SweptOperation operation) {
  std::string name = SweptOperationName(operation);
  for (char& c : name) {
    // isalnum is undefined for negative values, which a plain char may hold.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

TEST(SeededScenarios, RandomPnpPowerAndRequestStormsEndClean) {
  // Unplugs and short transfers cut packets short, and tools write raw bytes.
  const testing::BadBytesOnPurpose cutPackets;
  std::uint32_t steps = 0;
  for (std::uint64_t seed = gFirstSeed; seed < gFirstSeed + gSeedCount; ++seed) {
    const RunReport report = RunRandomScenario(seed);
    steps += report.points;
    EXPECT_TRUE(report.Clean()) << "scenario seed " << seed << " failed; replay with\n"
                                << "  fuzz_scenario_tests --gtest_filter='SeededScenarios.*' --seed=" << seed
                                << " --count=1\nsteps:\n"
                                << report.log << "failures:\n"
                                << Joined(report.failures);
  }
  EXPECT_EQ(steps, gSeedCount * kScenarioSteps) << "a scenario stopped before its steps";
  std::printf("scenarios: %llu seeds from %llu, %u steps\n", static_cast<unsigned long long>(gSeedCount),
              static_cast<unsigned long long>(gFirstSeed), steps);
}

void ExpectCleanUnplugSweep(SweptOperation operation, Neighbours neighbours) {
  const testing::BadBytesOnPurpose cutPackets;  // an unplug cuts the packet in flight
  const RunReport report = RunUnplugSweep(operation, neighbours);
  EXPECT_TRUE(report.Clean()) << Joined(report.failures);
  std::printf("unplug points: %s %u\n", SweptOperationName(operation), report.points);
  EXPECT_GT(report.points, 0u) << "the operation made no transfer";
}

class UnplugSweep : public ::testing::TestWithParam<SweptOperation> {};

TEST_P(UnplugSweep, EveryTransferIndexEndsClean) { ExpectCleanUnplugSweep(GetParam(), Neighbours::None); }

INSTANTIATE_TEST_SUITE_P(Operations, UnplugSweep, ::testing::ValuesIn(UnplugSweptOperations()),
                         [](const auto& param) { return TestName(param.param); });

// The same with a second adapter beside, which must keep its device and its
// screen through every point.
class UnplugSweepBesideAnotherAdapter : public ::testing::TestWithParam<SweptOperation> {};

TEST_P(UnplugSweepBesideAnotherAdapter, EveryTransferIndexEndsCleanAndLeavesTheOtherAlone) {
  ExpectCleanUnplugSweep(GetParam(), Neighbours::One);
}

INSTANTIATE_TEST_SUITE_P(Operations, UnplugSweepBesideAnotherAdapter, ::testing::ValuesIn(UnplugSweptOperations()),
                         [](const auto& param) { return TestName(param.param); });

class AllocationSweep : public ::testing::TestWithParam<SweptOperation> {};

// A failed allocation may leave the adapter a command it cannot take, when a
// sequence goes on after its set-up step failed to go out (an I2C command
// with the controller not enabled, a configuration write without the access
// bit). Any other complaint fails the sweep: pixel bytes whose header did
// not go out are never sent.
bool ExpectedAfterAFailedAllocation(const std::string& complaint) {
  return complaint.find("while the controller is disabled") != std::string::npos ||
         complaint.find("while the configuration access bit") != std::string::npos;
}

void ExpectCleanAllocationSweep(SweptOperation operation, Neighbours neighbours) {
  const testing::BadBytesOnPurpose failedSends;
  const RunReport report = RunAllocationSweep(operation, neighbours);
  EXPECT_TRUE(report.Clean()) << Joined(report.failures);
  for (const std::string& complaint : failedSends.Complaints()) {
    EXPECT_TRUE(ExpectedAfterAFailedAllocation(complaint)) << complaint;
  }
  std::printf("allocation points: %s %u\n", SweptOperationName(operation), report.points);
  EXPECT_GT(report.points, 0u) << "the operation allocated nothing";
}

TEST_P(AllocationSweep, EveryFailedAllocationEndsClean) { ExpectCleanAllocationSweep(GetParam(), Neighbours::None); }

INSTANTIATE_TEST_SUITE_P(Operations, AllocationSweep, ::testing::ValuesIn(AllocationSweptOperations()),
                         [](const auto& param) { return TestName(param.param); });

class AllocationSweepBesideAnotherAdapter : public ::testing::TestWithParam<SweptOperation> {};

TEST_P(AllocationSweepBesideAnotherAdapter, EveryFailedAllocationEndsCleanAndLeavesTheOtherAlone) {
  ExpectCleanAllocationSweep(GetParam(), Neighbours::One);
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationSweepBesideAnotherAdapter,
                         ::testing::ValuesIn(AllocationSweptOperations()),
                         [](const auto& param) { return TestName(param.param); });

// Returns the fallback unless arg starts with name: "--seed=42" gives 42. Text that is not a
// number gives 0.
std::uint64_t NumberArgument(const char* arg, const char* name, std::uint64_t fallback) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0) return fallback;
  return std::strtoull(arg + length, nullptr, 10);
}

}  // namespace
}  // namespace usbdisp::fuzz

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace usbdisp::fuzz;
  // The environment is read first and the arguments after it, so the command line wins and a
  // printed replay command works even with the variables set.
  if (const char* seed = std::getenv("USBDISP_SCENARIO_SEED")) gFirstSeed = std::strtoull(seed, nullptr, 10);
  if (const char* count = std::getenv("USBDISP_SCENARIO_COUNT")) gSeedCount = std::strtoull(count, nullptr, 10);
  // InitGoogleTest has already removed its own flags. Passing the current value as fallback keeps
  // it when an argument does not match; of repeated arguments the last one counts.
  for (int i = 1; i < argc; ++i) {
    gFirstSeed = NumberArgument(argv[i], "--seed=", gFirstSeed);
    gSeedCount = NumberArgument(argv[i], "--count=", gSeedCount);
  }
  return RUN_ALL_TESTS();
}
