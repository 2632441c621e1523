// A pipe write whose stage the adapter takes only in part: the write ends
// there with a failure and the count of bytes that went, and no later stage
// carries bytes that would land after the gap.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "sim/bus_faults.h"
#include "started_adapter.h"
#include "tests/support/endpoints.h"
#include "tests/support/protocol_error_oracle.h"

namespace usbdisp {
namespace {

using usbdisp::testing::kDataEndpoint;
// The emulated interface lists its pipes as 0x81, 0x02, 0x03.
constexpr char16_t kDataPipeName[] = u"\\PIPE01";
constexpr std::uint32_t kStage = 0x100000;
constexpr std::uint32_t kShortBy = 16;

struct ShortCase {
  const char* name;
  std::uint32_t length;
  std::uint32_t shortStage;  // 0: none
  plat::NtStatus status;
  std::uintptr_t information;
  std::size_t stagesSent;
};

void PrintTo(const ShortCase& c, std::ostream* out) { *out << c.name; }

const ShortCase kCases[] = {
    {"NoShortStage", 0x280000, 0, plat::kStatusSuccess, 0x280000, 3},
    {"FirstOfThreeShort", 0x280000, 1, plat::kStatusUnsuccessful, kShortBy, 1},
    {"SecondOfThreeShort", 0x280000, 2, plat::kStatusUnsuccessful, kStage + kShortBy, 2},
    {"LastOfThreeShort", 0x280000, 3, plat::kStatusUnsuccessful, 2 * kStage + kShortBy, 3},
    {"OnlyStageShort", 0x1000, 1, plat::kStatusUnsuccessful, kShortBy, 1},
};

class PipeWriteShortTest : public testing::StartedAdapter, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(PipeWriteShortTest, EndsAtTheShortStage) {
  const ShortCase& c = GetParam();
  const testing::BadBytesOnPurpose rawBytes;  // the write carries raw bytes, not rectangles
  plat::FileObject* pipe = nullptr;
  ASSERT_EQ(machine_->Io().Open(kDataPipeName, plat::host::Caller::Administrator, &pipe), plat::kStatusSuccess);
  if (c.shortStage != 0) {
    machine_->Bus().ArmFault(
        sim::FaultRule{sim::FaultKind::ShortTransfer, kDataEndpoint, 1, c.shortStage, false, kShortBy});
  }
  machine_->Bus().ClearTransfers();
  std::vector<std::uint8_t> bytes(c.length);
  std::iota(bytes.begin(), bytes.end(), 0);
  const sim::RequestResult result = machine_->Io().Write(pipe, bytes);
  ASSERT_TRUE(result.completed);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.information, c.information);
  std::size_t stages = 0;
  for (const auto& t : machine_->Bus().Transfers()) stages += t.endpoint == kDataEndpoint ? 1 : 0;
  EXPECT_EQ(stages, c.stagesSent);
  EXPECT_EQ(machine_->Io().Close(pipe), plat::kStatusSuccess);
  EXPECT_EQ(extension_->OutstandingIo, 1);
}

INSTANTIATE_TEST_SUITE_P(Stages, PipeWriteShortTest, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace usbdisp
