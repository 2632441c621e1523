// Runs the seed inputs and every kept regression input of one harness
// through its entry function, compiled without libFuzzer: a finding aborts
// the test program, as it did the fuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/client_calls_target.h"
#include "fuzz/control_code_target.h"
#include "fuzz/lying_device_target.h"
#include "fuzz/seed_inputs.h"
#include "tests/support/protocol_error_oracle.h"

namespace usbdisp::fuzz {
namespace {

// Regression inputs live under fuzz/regressions/<harness>/.
std::vector<std::filesystem::path> RegressionFiles() {
  const std::filesystem::path folder = std::filesystem::path(USBDISP_FUZZ_REGRESSIONS) / USBDISP_FUZZ_HARNESS;
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int RunInput(const std::vector<std::uint8_t>& bytes) {
  return USBDISP_FUZZ_ENTRY(bytes.data(), bytes.size());
}

std::vector<NamedInput> Seeds() { return USBDISP_FUZZ_SEEDS(); }

#if USBDISP_FUZZ_SENDS_BAD_BYTES
// The harness sends raw packets or answers with lies on purpose: what the
// adapter makes of them is its point, not a finding.
const testing::BadBytesOnPurpose kHarnessSendsBadBytes;
#endif

// The harness's machine outlives every test; it is taken down with its checks
// after the last one, while the program's statics are still alive.
class ReleaseMachineAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { USBDISP_FUZZ_RELEASE(); }
};
const ::testing::Environment* const kReleaseMachine = ::testing::AddGlobalTestEnvironment(new ReleaseMachineAtEnd);

TEST(FuzzReplay, SeedInputsRunClean) {
  const std::vector<NamedInput> seeds = Seeds();
  ASSERT_FALSE(seeds.empty());
  for (const NamedInput& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(RunInput(seed.bytes), 0);
  }
}

TEST(FuzzReplay, RegressionInputsRunClean) {
  for (const auto& path : RegressionFiles()) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_EQ(RunInput(ReadFile(path)), 0);
  }
}

TEST(FuzzReplay, EmptyAndTruncatedInputsRunClean) {
  EXPECT_EQ(RunInput({}), 0);
  const std::vector<NamedInput> seeds = Seeds();
  for (const NamedInput& seed : seeds) {
    const std::vector<std::uint8_t> half(seed.bytes.begin(), seed.bytes.begin() + seed.bytes.size() / 2);
    EXPECT_EQ(RunInput(half), 0) << seed.name;
  }
}

}  // namespace
}  // namespace usbdisp::fuzz
