// The chunked data transfer when a lower driver completes chunks at once,
// inside the call that submitted them, and when a chunk moves fewer bytes
// than it carried: each ends with the true status and nothing left behind.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "platform/usb.h"
#include "sim/bus_faults.h"
#include "transport/bulk_transfer.h"

namespace usbdisp::testing {
namespace {

constexpr std::uint8_t kDataEndpoint = 0x02;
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

// A lower device between the driver and the bus that completes chosen URBs
// inside the submitting call and passes the others down, where the bus
// completes them later from its own thread.
class InlineLowerDevice {
 public:
  InlineLowerDevice(plat::DeviceObject* physicalDevice, std::vector<Answer> answers)
      : answers_(std::move(answers)), physicalDevice_(physicalDevice) {
    current_ = this;
    driver_ = plat::host::CreateDriverObject("inline");
    plat::SetDispatchRoutine(driver_, plat::kIrpMjInternalDeviceControl, Dispatch);
    plat::CreateDevice(driver_, 0, plat::kFileDeviceUnknown, plat::kNoDeviceCharacteristics, false,
                       plat::DeviceAccess::Everyone, &device_);
    // On top of the stack only for its depth: requests reach it by pointer.
    plat::AttachDeviceToDeviceStack(device_, physicalDevice);
    plat::ChangeDeviceFlags(device_, 0, plat::kDoDeviceInitializing);
  }
  ~InlineLowerDevice() {
    plat::DetachDevice(plat::host::LowerDeviceOf(device_));
    plat::DeleteDevice(device_);
    plat::host::DeleteDriverObject(driver_);
    current_ = nullptr;
  }

  plat::DeviceObject* Device() const { return device_; }
  std::uint32_t Seen() const { return seen_; }
  const std::vector<std::uint8_t>& Received() const { return received_; }

 private:
  static plat::NtStatus Dispatch(plat::DeviceObject*, plat::Irp* irp) { return current_->Serve(irp); }

  plat::NtStatus Serve(plat::Irp* irp) {
    auto* urb = static_cast<plat::UrbBulkOrInterruptTransfer*>(plat::IrpArgument1(irp));
    const std::size_t index = seen_++;
    const Answer answer = index < answers_.size() ? answers_[index] : Answer::PassDown;
    if (answer == Answer::PassDown) {
      plat::SkipCurrentStackLocation(irp);
      return plat::CallDriver(physicalDevice_, irp);
    }
    plat::NtStatus status = plat::kStatusSuccess;
    if (answer == Answer::Stall) {
      urb->Hdr.Status = plat::kUsbdStatusStallPid;
      urb->TransferBufferLength = 0;
      status = plat::kStatusUnsuccessful;
    } else {
      if (answer == Answer::Short) urb->TransferBufferLength /= 2;
      const auto* bytes = static_cast<const std::uint8_t*>(urb->TransferBuffer);
      received_.insert(received_.end(), bytes, bytes + urb->TransferBufferLength);
      urb->Hdr.Status = plat::kUsbdStatusSuccess;
    }
    plat::SetIrpStatus(irp, status);
    plat::SetIrpInformation(irp, 0);
    plat::CompleteRequest(irp);
    return status;
  }

  static inline InlineLowerDevice* current_ = nullptr;
  std::vector<Answer> answers_;
  plat::DeviceObject* physicalDevice_;
  plat::DriverObject* driver_ = nullptr;
  plat::DeviceObject* device_ = nullptr;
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
  plat::DeviceObject* lower = extension_->LowerDeviceObject;
  plat::NtStatus status = plat::kStatusPending;
  std::uint32_t seen = 0;
  std::vector<std::uint8_t> received;
  {
    InlineLowerDevice between(machine_->PhysicalDevice(), c.answers);
    extension_->LowerDeviceObject = between.Device();
    status = UsbDoDataTransfer(extension_, extension_->DataPipe, frame.data(), c.length);
    extension_->LowerDeviceObject = lower;
    seen = between.Seen();
    received = between.Received();
  }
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
  constexpr std::uint8_t kCommandEndpoint = 0x03;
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
