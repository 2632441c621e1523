// The chunked data transfer when a lower driver completes chunks at once,
// inside the call that submitted them, and when a chunk moves fewer bytes
// than it carried: each ends with the true status and nothing left behind.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "between_device.h"
#include "driver_fixture.h"
#include "platform/usb.h"
#include "sim/bus_faults.h"
#include "tests/support/endpoints.h"
#include "transport/bulk_transfer.h"

namespace usbdisp::testing {
namespace {

constexpr std::uint32_t kChunk = 0x100000;

// What the device in between does with the nth URB it sees (from 1).
enum class Answer : std::uint8_t { PassDown, Whole, Short, Stall };

struct InlineCase {
  const char* name;
  std::uint32_t length;
  std::vector<Answer> answers;  // by URB; URBs past the end pass down
  std::optional<sim::FaultRule> busFault;
  plat::NtStatus status;
  std::uint32_t urbsSeen;       // URBs the device in between received
};

// Answers the data URBs in order as the case says, inside the submitting
// call; URBs past the case's list go on to the bus.
class InlineAnswers {
 public:
  explicit InlineAnswers(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  std::optional<plat::NtStatus> operator()(plat::Irp* irp) {
    auto* urb = static_cast<plat::UrbBulkOrInterruptTransfer*>(plat::IrpArgument1(irp));
    const std::size_t index = seen_++;
    const Answer answer = index < answers_.size() ? answers_[index] : Answer::PassDown;
    if (answer == Answer::PassDown) return std::nullopt;
    if (answer == Answer::Stall) {
      urb->Hdr.Status = plat::kUsbdStatusStallPid;
      urb->TransferBufferLength = 0;
      return plat::kStatusUnsuccessful;
    }
    if (answer == Answer::Short) urb->TransferBufferLength /= 2;
    const auto* bytes = static_cast<const std::uint8_t*>(urb->TransferBuffer);
    received_.insert(received_.end(), bytes, bytes + urb->TransferBufferLength);
    urb->Hdr.Status = plat::kUsbdStatusSuccess;
    return plat::kStatusSuccess;
  }

  std::uint32_t Seen() const { return seen_; }
  const std::vector<std::uint8_t>& Received() const { return received_; }

 private:
  std::vector<Answer> answers_;
  std::uint32_t seen_ = 0;
  std::vector<std::uint8_t> received_;
};

const InlineCase kCases[] = {
    {"FirstOfThreeAtOnce", 0x280000, {Answer::Whole}, std::nullopt, plat::kStatusSuccess, 3},
    {"AllThreeAtOnce", 0x280000, {Answer::Whole, Answer::Whole, Answer::Whole}, std::nullopt, plat::kStatusSuccess,
     3},
    {"OnlyChunkAtOnce", 0x1000, {Answer::Whole}, std::nullopt, plat::kStatusSuccess, 1},
    {"FirstFailsAtOnce", 0x280000, {Answer::Stall}, std::nullopt, plat::kStatusUnsuccessful, 1},
    {"FirstShortAtOnce", 0x280000, {Answer::Short}, std::nullopt, plat::kStatusUnsuccessful, 1},
    {"LastShortAtOnce", 0x280000, {Answer::Whole, Answer::Whole, Answer::Short}, std::nullopt,
     plat::kStatusUnsuccessful, 3},
    {"SecondShortOnTheBus", 0x280000, {}, sim::FaultRule{sim::FaultKind::ShortTransfer, kDataEndpoint, 1, 2, false, 16},
     plat::kStatusUnsuccessful, 2},
    {"OnlyChunkShortOnTheBus", 0x1000, {}, sim::FaultRule{sim::FaultKind::ShortTransfer, kDataEndpoint, 1, 1, false, 16},
     plat::kStatusUnsuccessful, 1},
};

void PrintTo(const InlineCase& c, std::ostream* out) { *out << c.name; }

class DataTransferInlineTest : public DriverFixture, public ::testing::WithParamInterface<InlineCase> {};

TEST_P(DataTransferInlineTest, EndsWithTheTrueStatus) {
  const InlineCase& c = GetParam();
  ConfigureAndWork();
  ASSERT_EQ(extension_->MaxTransferSize, kChunk);
  if (c.busFault.has_value()) machine_->Bus().ArmFault(*c.busFault);
  std::vector<std::uint8_t> frame(c.length);
  std::iota(frame.begin(), frame.end(), 0);
  InlineAnswers answers(c.answers);
  plat::NtStatus status = plat::kStatusPending;
  {
    BetweenDevice between(machine_->PhysicalDevice(), &extension_->LowerDeviceObject,
                          [&answers](plat::Irp* irp) { return answers(irp); });
    status = UsbDoDataTransfer(extension_, extension_->DataPipe, frame.data(), c.length);
  }
  const std::uint32_t seen = answers.Seen();
  std::vector<std::uint8_t> received = answers.Received();
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(seen, c.urbsSeen) << "chunks sent after the transfer had failed, or too few";
  EXPECT_EQ(extension_->OutstandingIo, 1);
  EXPECT_FALSE(extension_->DeviceGone);
  if (c.status != plat::kStatusSuccess) return;
  // Chunks at once and chunks on the bus together carry the frame in order.
  for (const auto& out : device_.OutTransfers()) received.insert(received.end(), out.data.begin(), out.data.end());
  EXPECT_TRUE(received == frame);
}

INSTANTIATE_TEST_SUITE_P(Answers, DataTransferInlineTest, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A command packet the adapter took only in part is no command: the send
// fails, and the adapter is not taken for gone.
TEST_F(DriverFixture, CommandTakenInPartFails) {
  ConfigureAndWork();
  machine_->Bus().ArmFault(sim::FaultRule{sim::FaultKind::ShortTransfer, kCommandEndpoint, 1, 0, false, 3});
  std::uint8_t packet[] = {0x02, 0x00, 0x01, 0xFC, 0x6F, 0x00};
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->CommandPipe, packet, sizeof packet, 0),
            plat::kStatusUnsuccessful);
  EXPECT_FALSE(extension_->DeviceGone);
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->CommandPipe, packet, sizeof packet, 0), plat::kStatusSuccess);
  EXPECT_EQ(extension_->OutstandingIo, 1);
}

}  // namespace
}  // namespace usbdisp::testing
