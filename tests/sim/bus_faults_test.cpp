// Faults injected by the bus, from a table of armed rules.
#include <numeric>

#include "bus_fixture.h"
#include "chunked_sender.h"
#include "sim/bus_faults.h"

namespace simtest {
namespace {

// Checks how armed fault rules end transfers, first through the bus and then on the rule table
// alone. A bus test arms a rule, submits requests and compares the request status, the URB status
// and the byte count with what the rule should cause. A one-shot rule is spent when it fires, so
// later transfers in the same case show whether the bus recovers. Bus tests that loop over cases
// call Rebuild first, so that no armed rule, unplugged state or recorded transfer carries over.
class BusFaults : public BusFixture {};

// One bulk transfer with its expected outcome. Bit 7 of the endpoint gives the direction, so 0x81
// is an IN while 0x02 and 0x03 are OUTs.
struct Step {
  std::uint8_t endpoint;
  std::uint32_t length;
  plat::NtStatus status;
  plat::UsbdStatus usbdStatus;
  std::uint32_t actual;  // count reported back
};

constexpr plat::NtStatus kOk = plat::kStatusSuccess;
constexpr plat::UsbdStatus kUsbdOk = plat::kUsbdStatusSuccess;

// With the defaults the rule matches any endpoint, fires on the first transfer and is then spent.
// The cases below use length as the number of bytes that still move before a short transfer or an
// unplug takes effect.
sim::FaultRule Rule(sim::FaultKind kind, std::optional<std::uint8_t> endpoint = std::nullopt,
                    std::uint32_t nth = 1, bool repeat = false, std::uint32_t length = 0) {
  sim::FaultRule rule;
  rule.kind = kind;
  rule.endpoint = endpoint;
  rule.nthTransfer = nth;
  rule.repeat = repeat;
  rule.length = length;
  return rule;
}

TEST_F(BusFaults, EachKindEndsItsTransferAsARealBusWould) {
  using sim::FaultKind;
  struct Case {
    const char* name;
    sim::FaultRule rule;
    std::vector<Step> steps;  // transfers in order, with their outcome
  };
  const auto gone = plat::kUsbdStatusDeviceGone;
  // Steps after the failing one show the aftermath: a one-shot stall lets the next transfer pass,
  // a repeating rule goes on failing, and an unplug fails the other endpoints too. In the unplug
  // case nth is 2 and length is 5, so the first transfer moves all 8 bytes, the second reports 5
  // and the rest report 0.
  const Case cases[] = {
      {"stall", Rule(FaultKind::Stall),
       {{0x03, 4, plat::kStatusUnsuccessful, plat::kUsbdStatusStallPid, 0}, {0x03, 4, kOk, kUsbdOk, 4}}},
      {"device not connected", Rule(FaultKind::DeviceNotConnected),
       {{0x02, 4, plat::kStatusDeviceNotConnected, gone, 0}, {0x02, 4, kOk, kUsbdOk, 4}}},
      {"no such device", Rule(FaultKind::NoSuchDevice), {{0x02, 4, plat::kStatusNoSuchDevice, gone, 0}}},
      {"URB status device gone", Rule(FaultKind::DeviceGone), {{0x03, 4, plat::kStatusUnsuccessful, gone, 0}}},
      {"short OUT", Rule(FaultKind::ShortTransfer, std::nullopt, 1, false, 3), {{0x02, 8, kOk, kUsbdOk, 3}}},
      {"short IN", Rule(FaultKind::ShortTransfer, std::nullopt, 1, false, 2), {{0x81, 8, kOk, kUsbdOk, 2}}},
      {"only its endpoint", Rule(FaultKind::Stall, 0x02),
       {{0x03, 4, kOk, kUsbdOk, 4}, {0x81, 4, kOk, kUsbdOk, 4}, {0x02, 4, plat::kStatusUnsuccessful, plat::kUsbdStatusStallPid, 0}}},
      {"third transfer", Rule(FaultKind::Stall, std::nullopt, 3),
       {{0x03, 1, kOk, kUsbdOk, 1}, {0x03, 1, kOk, kUsbdOk, 1}, {0x03, 1, plat::kStatusUnsuccessful, plat::kUsbdStatusStallPid, 0},
        {0x03, 1, kOk, kUsbdOk, 1}}},
      {"second and later", Rule(FaultKind::DeviceGone, std::nullopt, 2, true),
       {{0x03, 1, kOk, kUsbdOk, 1}, {0x03, 1, plat::kStatusUnsuccessful, gone, 0}, {0x02, 1, plat::kStatusUnsuccessful, gone, 0}}},
      {"unplug in the middle", Rule(FaultKind::Unplug, std::nullopt, 2, false, 5),
       {{0x02, 8, kOk, kUsbdOk, 8}, {0x02, 8, plat::kStatusDeviceNotConnected, gone, 5},
        {0x03, 1, plat::kStatusDeviceNotConnected, gone, 0}, {0x81, 1, plat::kStatusDeviceNotConnected, gone, 0}}},
  };
  for (const Case& c : cases) {
    Rebuild();
    Configured configured(Bus().PhysicalDevice());
    ASSERT_EQ(configured.Status(), plat::kStatusSuccess) << c.name;
    // Armed only once the device is configured, so the first step is also the first bulk transfer
    // the rule can count.
    Bus().ArmFault(c.rule);
    std::size_t expectedAtDevice = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const bool in = (step.endpoint & 0x80) != 0;
      // The device gets a reply of exactly the requested length, so a shorter IN was cut by the
      // rule and not by the device: in the short IN case 8 bytes are queued and 2 are reported.
      if (in) Dev().QueueIn(step.endpoint, std::vector<std::uint8_t>(step.length, 0x5A));
      std::vector<std::uint8_t> buffer(step.length, static_cast<std::uint8_t>(i));
      auto urb = BulkUrb(configured.Pipe(step.endpoint), in, buffer.data(), step.length);
      EXPECT_EQ(SubmitAndWait(Pdo(), urb.get()), step.status) << c.name << " step " << i;
      EXPECT_EQ(urb->Hdr.Status, step.usbdStatus) << c.name << " step " << i;
      EXPECT_EQ(urb->TransferBufferLength, step.actual) << c.name << " step " << i;
      // Only bytes reported as moved may have reached the device. The unplug case expects 8 + 5 +
      // 0 = 13, its IN step not counting.
      if (!in) expectedAtDevice += step.actual;
    }
    std::size_t atDevice = 0;
    for (const auto& out : Dev().OutTransfers()) atDevice += out.data.size();
    EXPECT_EQ(atDevice, expectedAtDevice) << c.name << ": bytes the device took";
  }
}

TEST_F(BusFaults, NoAnswerHoldsTheTransferUntilItIsCancelled) {
  Configured configured(Pdo());
  Bus().ArmFault(Rule(sim::FaultKind::NoAnswer, 0x03));
  std::uint8_t out[2] = {1, 2};
  auto urb = BulkUrb(configured.Pipe(0x03), false, out, sizeof out);
  Submission submission(Pdo(), urb.get());
  ASSERT_TRUE(Bus().WaitForHeldRequests(1, Soon()));
  // A kick must not free the transfer either. No event can say that a request will never complete,
  // so a short wait of 20 ms has to do.
  Bus().Kick();
  EXPECT_FALSE(submission.Wait(Clock::now() + std::chrono::milliseconds(20)));
  EXPECT_TRUE(Dev().OutTransfers().empty());
  submission.Cancel();
  ASSERT_TRUE(submission.Wait(Soon()));
  EXPECT_EQ(submission.Result().status, plat::kStatusCancelled);
  EXPECT_EQ(urb->Hdr.Status, plat::kUsbdStatusCanceled);
}

TEST_F(BusFaults, UnplugFailsHeldAndLaterRequests) {
  Configured configured(Pdo());
  // Nothing is queued for 0x81, so this IN stays held and the unplug meets a request already in
  // the bus, not just new ones.
  std::uint8_t in[1] = {};
  auto held = BulkUrb(configured.Pipe(0x81), true, in, 1);
  Submission submission(Pdo(), held.get());
  ASSERT_TRUE(Bus().WaitForHeldRequests(1, Soon()));
  Bus().Unplug();
  ASSERT_TRUE(submission.Wait(Soon()));
  EXPECT_EQ(submission.Result().status, plat::kStatusDeviceNotConnected);
  std::uint8_t buffer[18] = {};
  auto read = DescriptorUrb(plat::kUsbDeviceDescriptorType, 0, buffer, sizeof buffer);
  EXPECT_EQ(SubmitAndWait(Pdo(), read.get()), plat::kStatusDeviceNotConnected);
  Bus().Replug();
  // The same URB is sent again, so only the state of the bus differs between the failure above and
  // the success here.
  EXPECT_EQ(SubmitAndWait(Pdo(), read.get()), plat::kStatusSuccess);
}

TEST_F(BusFaults, NthChunkOfOneTransferFailsAndEndsIt) {
  struct Case {
    const char* name;
    sim::FaultKind kind;
    plat::NtStatus status;
    bool unplugged;
  };
  const Case cases[] = {
      {"stall on chunk 2", sim::FaultKind::Stall, plat::kStatusUnsuccessful, false},
      {"unplug on chunk 2", sim::FaultKind::Unplug, plat::kStatusDeviceNotConnected, true},
  };
  for (const Case& c : cases) {
    Rebuild();
    Configured configured(Bus().PhysicalDevice());
    sim::FaultRule rule;
    rule.kind = c.kind;
    // The chunk number counts submissions within one sender, not transfers on the bus. The
    // 100-byte send fits into one 1000-byte chunk and so leaves the rule armed.
    rule.chunk = 2;
    Bus().ArmFault(rule);
    // A single-chunk transfer is no second chunk: it passes.
    ChunkedSender single(Pdo(), configured.Pipe(0x02), std::vector<std::uint8_t>(100, 1), 1000);
    ASSERT_TRUE(single.Wait(Soon())) << c.name;
    EXPECT_EQ(single.Status(), plat::kStatusSuccess) << c.name;

    // 3000 bytes would need three chunks. The first moves 1000, the second meets the rule and the
    // third is not submitted, hence 2 submitted and 1000 moved.
    ChunkedSender sender(Pdo(), configured.Pipe(0x02), std::vector<std::uint8_t>(3000, 2), 1000);
    ASSERT_TRUE(sender.Wait(Soon())) << c.name;
    EXPECT_EQ(sender.Status(), c.status) << c.name;
    EXPECT_EQ(sender.Submitted(), 2u) << c.name << ": the failed chunk ends the transfer";
    EXPECT_EQ(sender.Moved(), 1000u) << c.name;
    EXPECT_EQ(Bus().Unplugged(), c.unplugged) << c.name;
    EXPECT_EQ(Bus().ArmedFaults(), 0u) << c.name;
  }
}

// Match both counts and consumes, so the order of the calls matters. The calls for 0x03 leave the
// count alone, the first for 0x02 raises it to one, and the second reaches nthTransfer, fires and
// removes the rule, so a third finds nothing.
TEST(FaultTable, CountsOnlyMatchingTransfersAndSpendsOneShotRules) {
  sim::FaultTable table;
  sim::FaultRule rule;
  rule.kind = sim::FaultKind::Stall;
  rule.endpoint = 0x02;
  rule.nthTransfer = 2;
  table.Arm(rule);
  EXPECT_FALSE(table.Match(0x03, 1));
  EXPECT_FALSE(table.Match(0x02, 1));
  EXPECT_FALSE(table.Match(0x03, 1));
  const auto fired = table.Match(0x02, 1);
  ASSERT_TRUE(fired);
  EXPECT_EQ(fired->kind, sim::FaultKind::Stall);
  EXPECT_EQ(table.Armed(), 0u);
  EXPECT_FALSE(table.Match(0x02, 1));
}

// NoAnswer has a status pair as well, that of a cancelled request, because cancellation is how
// such a held transfer ends in the bus test above.
TEST(FaultTable, StatusesOfTheFailingKinds) {
  struct Case {
    sim::FaultKind kind;
    plat::NtStatus status;
    plat::UsbdStatus usbdStatus;
  };
  const Case cases[] = {
      {sim::FaultKind::Stall, plat::kStatusUnsuccessful, plat::kUsbdStatusStallPid},
      {sim::FaultKind::DeviceNotConnected, plat::kStatusDeviceNotConnected, plat::kUsbdStatusDeviceGone},
      {sim::FaultKind::NoSuchDevice, plat::kStatusNoSuchDevice, plat::kUsbdStatusDeviceGone},
      {sim::FaultKind::DeviceGone, plat::kStatusUnsuccessful, plat::kUsbdStatusDeviceGone},
      {sim::FaultKind::NoAnswer, plat::kStatusCancelled, plat::kUsbdStatusCanceled},
  };
  for (const Case& c : cases) {
    const sim::FaultStatus status = sim::StatusOfFault(c.kind);
    EXPECT_EQ(status.status, c.status) << sim::FaultKindName(c.kind);
    EXPECT_EQ(status.usbdStatus, c.usbdStatus) << sim::FaultKindName(c.kind);
  }
}

}  // namespace
}  // namespace simtest
