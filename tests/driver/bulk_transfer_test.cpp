// Blocking bulk transfers: chunking on one request, failures, the 10-second
// limit on the scaled clock, cancellation and the adapter-gone rule.
#include <chrono>
#include <numeric>
#include <string>

#include "driver_fixture.h"
#include "sim/bus_faults.h"
#include "tests/support/endpoints.h"
#include "transport/bulk_transfer.h"

namespace usbdisp::testing {
namespace {

using BulkTransferTest = DriverFixture;
using sim::FaultKind;
using sim::FaultRule;


// Lists, in sending order, the length asked for by each bulk transfer recorded on one endpoint. It
// reads what was requested, not what was moved, so a chunk that failed still has its entry.
std::vector<std::uint32_t> OutLengths(sim::UsbBus& bus, std::uint8_t endpoint) {
  std::vector<std::uint32_t> lengths;
  for (const sim::TransferRecord& t : bus.Transfers()) {
    if (t.type == sim::TransferType::Bulk && t.endpoint == endpoint) lengths.push_back(t.requested);
  }
  return lengths;
}

// Compares whole lines, so the expected text must match the log to the character, tabs, double
// spaces and the closing newline included.
bool Logged(const std::string& text) {
  for (const plat::host::DebugLine& line : plat::host::DebugLog()) {
    if (line.text == text) return true;
  }
  return false;
}

// With a limit of 0x100000 bytes, 0x280000 bytes go out as two full chunks and a remainder of
// 0x80000.
TEST_F(BulkTransferTest, DataTransferSendsChunksOfMaxTransferSizeOnOneRequest) {
  ConfigureAndWork();
  machine_->Bus().ClearTransfers();
  std::vector<std::uint8_t> frame(0x280000);
  // The byte values wrap every 256 bytes, so a lost or repeated byte shifts the pattern and the
  // comparison below fails.
  std::iota(frame.begin(), frame.end(), 0);
  EXPECT_EQ(UsbDoDataTransfer(extension_, extension_->DataPipe, frame.data(), static_cast<std::uint32_t>(frame.size())),
            plat::kStatusSuccess);
  EXPECT_EQ(OutLengths(machine_->Bus(), kDataEndpoint), (std::vector<std::uint32_t>{0x100000, 0x100000, 0x80000}));
  std::vector<std::uint8_t> received;
  // Nothing is filtered by endpoint here, so the comparison also requires that the device recorded
  // no other outgoing data.
  for (const auto& out : device_.OutTransfers()) received.insert(received.end(), out.data.begin(), out.data.end());
  EXPECT_EQ(received, frame);
  // The count rests at 1, the device's own reference; a higher value would mean the transfer kept
  // a reference it took.
  EXPECT_EQ(extension_->OutstandingIo, 1);
}

TEST_F(BulkTransferTest, AFailingChunkStopsTheDataTransfer) {
  ConfigureAndWork();
  // The closing 2 picks the second transfer on the endpoint: the first chunk passes and the second
  // stalls.
  machine_->Bus().ArmFault(FaultRule{FaultKind::Stall, kDataEndpoint, 1, 2});
  machine_->Bus().ClearTransfers();
  std::vector<std::uint8_t> frame(0x280000);
  EXPECT_EQ(UsbDoDataTransfer(extension_, extension_->DataPipe, frame.data(), static_cast<std::uint32_t>(frame.size())),
            plat::kStatusUnsuccessful);
  // The stalled chunk is still recorded, so two entries mean the last 0x80000 bytes were never
  // submitted.
  EXPECT_EQ(OutLengths(machine_->Bus(), kDataEndpoint).size(), 2u);
  EXPECT_FALSE(extension_->DeviceGone);
}

TEST_F(BulkTransferTest, StallIsReportedByNameAndDoesNotMarkTheAdapterGone) {
  ConfigureAndWork();
  machine_->Bus().ArmFault(FaultRule{FaultKind::Stall, kCommandEndpoint});
  std::uint8_t packet[] = {0x26, 0, 0, 0};
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->CommandPipe, packet, sizeof packet, 0),
            plat::kStatusUnsuccessful);
  EXPECT_TRUE(Logged("UsbDoBulkTransfer: Comes to  Unsuccessful Xfr\t\n"));
  EXPECT_TRUE(Logged("Status : USBD_STATUS_STALL_PID\n"));
  EXPECT_FALSE(extension_->DeviceGone);
  // The rule is used up by one transfer, and a stall leaves DeviceGone clear, so the same packet
  // now goes through.
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->CommandPipe, packet, sizeof packet, 0), plat::kStatusSuccess);
}

// One way of losing the adapter, with the status each routine returns for it and the exact line
// UsbDoBulkTransfer logs.
struct GoneCase {
  const char* name;
  FaultKind fault;
  plat::NtStatus bulkResult;
  plat::NtStatus dataResult;
  const char* bulkMessage;
};

class DeviceGoneTest : public DriverFixture, public ::testing::WithParamInterface<GoneCase> {};

// Each outcome that reveals an unplugged or hung adapter marks it gone; from
// then on both routines refuse at once without sending.
TEST_P(DeviceGoneTest, MarksTheAdapterGoneAndRefusesLaterTransfers) {
  const GoneCase& c = GetParam();
  ConfigureAndWork();
  std::uint8_t packet[] = {0x26, 0, 0, 0};
  machine_->Bus().ArmFault(FaultRule{c.fault, kCommandEndpoint});
  // NoAnswer ends only at the ten-second limit, so finishing within five real seconds shows that
  // the limit follows the scaled clock.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->CommandPipe, packet, sizeof packet, 0), c.bulkResult);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "time-out ran on the real clock";
  EXPECT_TRUE(extension_->DeviceGone);
  EXPECT_TRUE(Logged(c.bulkMessage));

  // Forgets the failed send, so the zero count below speaks only for the two refused calls.
  machine_->Bus().ClearTransfers();
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->CommandPipe, packet, sizeof packet, 0),
            plat::kStatusInvalidDeviceState);
  EXPECT_EQ(UsbDoDataTransfer(extension_, extension_->DataPipe, packet, sizeof packet),
            plat::kStatusInvalidDeviceState);
  EXPECT_EQ(machine_->Bus().TransferCount(), 0u);
  EXPECT_EQ(extension_->OutstandingIo, 1);
  (void)c.dataResult;
}

// 0x180000 bytes make two chunks, and the fault hits the second, so the loss is noticed after part
// of the frame has already gone out.
TEST_P(DeviceGoneTest, DataTransferMarksTheAdapterGoneToo) {
  const GoneCase& c = GetParam();
  ConfigureAndWork();
  std::vector<std::uint8_t> frame(0x180000);
  machine_->Bus().ArmFault(FaultRule{c.fault, kDataEndpoint, 1, 2});
  EXPECT_EQ(UsbDoDataTransfer(extension_, extension_->DataPipe, frame.data(), static_cast<std::uint32_t>(frame.size())),
            c.dataResult);
  EXPECT_TRUE(extension_->DeviceGone);
}

// The time-out surfaces as a cancelled request. UsbdDeviceGone returns the same plain failure as a
// stall, so the status alone cannot tell them apart; the flag and the logged line do.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeviceGoneTest,
    ::testing::Values(GoneCase{"NoAnswer", FaultKind::NoAnswer, plat::kStatusCancelled, plat::kStatusCancelled,
                               "UsbDoBulkTransfer: STATUS_CANCELLED\n"},
                      GoneCase{"NotConnected", FaultKind::DeviceNotConnected, plat::kStatusDeviceNotConnected,
                               plat::kStatusDeviceNotConnected, "UsbDoBulkTransfer: STATUS_DEVICE_NOT_CONNECTED\n"},
                      GoneCase{"NoSuchDevice", FaultKind::NoSuchDevice, plat::kStatusNoSuchDevice,
                               plat::kStatusNoSuchDevice, "UsbDoBulkTransfer: STATUS_DEVICE_NOT_CONNECTED\n"},
                      GoneCase{"UsbdDeviceGone", FaultKind::DeviceGone, plat::kStatusUnsuccessful,
                               plat::kStatusUnsuccessful, "UsbDoBulkTransfer: USBD_STATUS_DEVICE_GONE\n"}),
    [](const auto& testInfo) { return testInfo.param.name; });

// Bad arguments give an invalid-parameter status and a stopped device plain failure; none of the
// four calls reaches the bus or leaves the count changed.
TEST_F(BulkTransferTest, BadArgumentsAndStatesAreRefusedBeforeTheCount) {
  ConfigureAndWork();
  std::uint8_t byte = 0;
  machine_->Bus().ClearTransfers();
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->CommandPipe, &byte, 0, 0), plat::kStatusInvalidParameter);
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->CommandPipe, nullptr, 1, 0), plat::kStatusInvalidParameter);
  // The state is written directly, without a stop request, and is put back before the test ends.
  extension_->DeviceState = Stopped;
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->CommandPipe, &byte, 1, 0), plat::kStatusUnsuccessful);
  EXPECT_EQ(UsbDoDataTransfer(extension_, extension_->DataPipe, &byte, 1), plat::kStatusUnsuccessful);
  extension_->DeviceState = Working;
  EXPECT_EQ(machine_->Bus().TransferCount(), 0u);
  EXPECT_EQ(extension_->OutstandingIo, 1);
}

// A reply shorter than the buffer is a failed read; the adapter is not
// taken for gone, and a whole reply afterwards succeeds.
TEST_F(BulkTransferTest, ShortReplyFailsAndAWholeOneSucceeds) {
  ConfigureAndWork();
  // One byte is queued for a read of eight.
  device_.QueueIn(0x81, {0x42});
  std::uint8_t reply[8] = {};
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->ReplyPipe, reply, sizeof reply, plat::kUsbdTransferDirectionIn),
            plat::kStatusUnsuccessful);
  EXPECT_FALSE(extension_->DeviceGone);
  device_.QueueIn(0x81, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(UsbDoBulkTransfer(extension_, extension_->ReplyPipe, reply, sizeof reply, plat::kUsbdTransferDirectionIn),
            plat::kStatusSuccess);
  // The last byte is checked because the short reply could not have filled it.
  EXPECT_EQ(reply[7], 8);
}

}  // namespace
}  // namespace usbdisp::testing
