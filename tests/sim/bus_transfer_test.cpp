// Bulk transfers through the bus: asynchronous completion, NAKs, order on
// an endpoint, cancellation, MDL buffers, chunks and records.
#include <numeric>

#include "bus_fixture.h"
#include "chunked_sender.h"

namespace simtest {
namespace {

// Exercises bulk transfers from submission to completion and checks them from several sides: the
// URB handed back, the data the scripted device saw or supplied, and the record the bus keeps.
// With default options a request is returned as pending and completed on another thread, so
// results are read only after a wait. An IN with nothing queued is held until data arrives or a
// cancel ends it. Tests that need other options must pass them on the first Bus call, before
// anything creates a default bus.
class BusTransfer : public BusFixture {};

TEST_F(BusTransfer, CompletesFromTheBusThreadAtTheConfiguredLevel) {
  struct Case {
    const char* name;
    bool dispatchLevel;
  };
  for (const Case& c : {Case{"dispatch level", true}, Case{"passive level", false}}) {
    // Only the bus is rebuilt for the new options. The device stays and still holds the earlier
    // round's transfer, which is why just the last one is compared below.
    bus_.reset();
    sim::UsbBusOptions options;
    options.completeAtDispatchLevel = c.dispatchLevel;
    Configured configured(Bus(options).PhysicalDevice());
    ASSERT_EQ(configured.Status(), plat::kStatusSuccess) << c.name;

    std::vector<std::uint8_t> out = {0x90, 0x04, 0x04, 0x00, 0x7F, 0xFF};
    auto urb = BulkUrb(configured.Pipe(0x03), false, out.data(), static_cast<std::uint32_t>(out.size()));
    Submission submission(Pdo(), urb.get());
    // Pending is the required answer even if the bus thread finishes before the dispatch call
    // returns, and pendingReturned below must agree with it.
    EXPECT_EQ(submission.DispatchStatus(), plat::kStatusPending) << c.name;
    ASSERT_TRUE(submission.Wait(Soon())) << c.name;
    const Completion done = submission.Result();
    EXPECT_EQ(done.status, plat::kStatusSuccess) << c.name;
    EXPECT_NE(done.thread, std::this_thread::get_id()) << c.name;
    EXPECT_EQ(done.irql, c.dispatchLevel ? plat::Irql::Dispatch : plat::Irql::Passive) << c.name;
    EXPECT_TRUE(done.pendingReturned) << c.name;
    EXPECT_EQ(urb->TransferBufferLength, out.size()) << c.name;
    const auto seen = Dev().OutTransfers();
    ASSERT_FALSE(seen.empty()) << c.name;
    EXPECT_EQ(seen.back().endpoint, 0x03) << c.name;
    EXPECT_EQ(seen.back().data, out) << c.name;
  }
}

TEST_F(BusTransfer, InGetsTheReplyAndItsCountAndTheRecordsSayWhatHappened) {
  Configured configured(Pdo());
  ASSERT_EQ(configured.Status(), plat::kStatusSuccess);
  // Drops whatever configuring may have recorded, so that indexes 0 and 1 below are the two bulk
  // transfers.
  Bus().ClearTransfers();
  const std::vector<std::uint8_t> reply = {1, 2, 3};
  Dev().QueueIn(0x81, reply);
  std::vector<std::uint8_t> out(5, 0xAB);
  std::vector<std::uint8_t> in(16, 0);
  auto send = BulkUrb(configured.Pipe(0x03), false, out.data(), static_cast<std::uint32_t>(out.size()));
  auto receive = BulkUrb(configured.Pipe(0x81), true, in.data(), static_cast<std::uint32_t>(in.size()));
  ASSERT_EQ(SubmitAndWait(Pdo(), send.get()), plat::kStatusSuccess);
  ASSERT_EQ(SubmitAndWait(Pdo(), receive.get()), plat::kStatusSuccess);
  // The buffer holds 16 bytes but the reply has 3, so the length field is rewritten from 16 to 3.
  // This still succeeds because BulkUrb allows short transfers unless told otherwise.
  EXPECT_EQ(receive->TransferBufferLength, reply.size());
  EXPECT_TRUE(std::equal(reply.begin(), reply.end(), in.begin()));

  const auto records = Bus().Transfers();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Bus().TransferCount(), 2u);
  EXPECT_LT(records[0].sequence, records[1].sequence);
  // Two transfers may fall on the same clock tick, so times may be equal; only the sequence number
  // has to rise.
  EXPECT_LE(records[0].time100ns, records[1].time100ns);
  EXPECT_LE(records[1].submitTime100ns, records[1].time100ns);
  EXPECT_EQ(records[0].direction, sim::TransferDirection::Out);
  EXPECT_EQ(records[0].endpoint, 0x03);
  EXPECT_EQ(records[0].requested, out.size());
  EXPECT_EQ(records[0].actual, out.size());
  EXPECT_EQ(records[0].data, out);
  EXPECT_EQ(records[1].direction, sim::TransferDirection::In);
  EXPECT_EQ(records[1].endpoint, 0x81);
  EXPECT_EQ(records[1].requested, in.size());
  EXPECT_EQ(records[1].actual, reply.size());
  EXPECT_EQ(records[1].data, reply);
  EXPECT_EQ(records[1].status, plat::kStatusSuccess);
  EXPECT_EQ(records[1].usbdStatus, plat::kUsbdStatusSuccess);
  EXPECT_FALSE(records[1].events.empty()) << "the device's words reach the record";
}

TEST_F(BusTransfer, ShortInWithoutShortTransferOkFails) {
  Configured configured(Pdo());
  Dev().QueueIn(0x81, {7});
  std::uint8_t in[4] = {};
  // One byte arrives for a request of four. The transfer counts as failed, yet the length field
  // still reports the byte that came.
  auto urb = BulkUrb(configured.Pipe(0x81), true, in, sizeof in, /*shortOk=*/false);
  EXPECT_EQ(SubmitAndWait(Pdo(), urb.get()), plat::kStatusUnsuccessful);
  EXPECT_EQ(urb->Hdr.Status, plat::kUsbdStatusErrorShortTransfer);
  EXPECT_EQ(urb->TransferBufferLength, 1u);
}

TEST_F(BusTransfer, InWaitsWhileTheDeviceNaksThenTakesTheData) {
  Configured configured(Pdo());
  std::uint8_t in[4] = {};
  auto urb = BulkUrb(configured.Pipe(0x81), true, in, sizeof in);
  Submission submission(Pdo(), urb.get());
  ASSERT_TRUE(Bus().WaitForHeldRequests(1, Soon()));
  // The host keeps asking: wait until the device has NAKed a few times.
  const auto deadline = Soon();
  while (Dev().InCalls() < 3 && Clock::now() < deadline) std::this_thread::yield();
  // Three IN calls before any kick show that the bus polls a NAKing device by itself.
  ASSERT_GE(Dev().InCalls(), 3);
  EXPECT_FALSE(submission.Done());

  Dev().QueueIn(0x81, {9, 8});
  Bus().Kick();
  ASSERT_TRUE(submission.Wait(Soon()));
  EXPECT_EQ(submission.Result().status, plat::kStatusSuccess);
  EXPECT_EQ(urb->TransferBufferLength, 2u);
  EXPECT_EQ(in[0], 9);
}

TEST_F(BusTransfer, CancelEndsANakedInAndOtherEndpointsGoOn) {
  Configured configured(Pdo());
  std::uint8_t in[4] = {};
  auto receive = BulkUrb(configured.Pipe(0x81), true, in, sizeof in);
  Submission held(Pdo(), receive.get());
  // The IN has to be held before the OUT is sent; otherwise the OUT could simply have been served
  // first and would prove nothing about blocking.
  ASSERT_TRUE(Bus().WaitForHeldRequests(1, Soon()));

  std::uint8_t out[3] = {1, 2, 3};
  auto send = BulkUrb(configured.Pipe(0x02), false, out, sizeof out);
  EXPECT_EQ(SubmitAndWait(Pdo(), send.get()), plat::kStatusSuccess) << "a NAKing IN holds back only its endpoint";
  EXPECT_FALSE(held.Done());

  held.Cancel();
  ASSERT_TRUE(held.Wait(Soon()));
  EXPECT_EQ(held.Result().status, plat::kStatusCancelled);
  EXPECT_EQ(receive->Hdr.Status, plat::kUsbdStatusCanceled);
  // The field held the requested 4 on the way in, so it must be reset: a cancelled IN that moved
  // nothing reports 0.
  EXPECT_EQ(receive->TransferBufferLength, 0u);
  const auto records = Bus().Transfers();
  ASSERT_FALSE(records.empty());
  // The OUT completed before the cancel, so the cancelled IN is the newest record.
  EXPECT_EQ(records.back().status, plat::kStatusCancelled);
  EXPECT_EQ(records.back().usbdStatus, plat::kUsbdStatusCanceled);
  EXPECT_EQ(Bus().HeldRequests(), 0u);
}

TEST_F(BusTransfer, TransfersOnOneEndpointKeepTheirOrder) {
  Configured configured(Pdo());
  std::uint8_t first[1] = {};
  std::uint8_t second[1] = {};
  auto a = BulkUrb(configured.Pipe(0x81), true, first, 1);
  auto b = BulkUrb(configured.Pipe(0x81), true, second, 1);
  Submission sa(Pdo(), a.get());
  Submission sb(Pdo(), b.get());
  // Both INs are waiting before any data is queued, so only the order of submission can decide
  // which of them gets 0x11.
  ASSERT_TRUE(Bus().WaitForHeldRequests(2, Soon()));
  Dev().QueueIn(0x81, {0x11});
  Dev().QueueIn(0x81, {0x22});
  Bus().Kick();
  ASSERT_TRUE(sa.Wait(Soon()));
  ASSERT_TRUE(sb.Wait(Soon()));
  EXPECT_EQ(first[0], 0x11);
  EXPECT_EQ(second[0], 0x22);
}

TEST_F(BusTransfer, BufferDescribedByAnMdlIsUsed) {
  Configured configured(Pdo());
  std::vector<std::uint8_t> out(300);
  // The pattern wraps after 255, so byte 256 is 0 again; 300 bytes therefore cover each byte value
  // at least once.
  std::iota(out.begin(), out.end(), 0);
  plat::Mdl* mdl = plat::AllocateMdl(out.data(), static_cast<std::uint32_t>(out.size()));
  ASSERT_TRUE(plat::ProbeAndLockPages(mdl));
  // The URB carries a null buffer and just the length, so the data can come only from the MDL. The
  // pages must stay locked until the transfer has completed, which is why unlocking and freeing
  // follow SubmitAndWait.
  auto urb = BulkUrb(configured.Pipe(0x02), false, nullptr, static_cast<std::uint32_t>(out.size()));
  urb->TransferBufferMDL = mdl;
  EXPECT_EQ(SubmitAndWait(Pdo(), urb.get()), plat::kStatusSuccess);
  plat::UnlockPages(mdl);
  plat::FreeMdl(mdl);
  const auto seen = Dev().OutTransfers();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].data, out);
}

TEST_F(BusTransfer, ResubmissionsFromCompletionAreChunksOfOneTransfer) {
  Configured configured(Pdo());
  Bus().ClearTransfers();
  std::vector<std::uint8_t> data(2500);
  std::iota(data.begin(), data.end(), 0);
  // 2500 bytes go out as 1000, 1000 and 500. Each completion submits the same request again, and
  // the bus numbers these submissions from 1, so the records read 1, 2, 3.
  ChunkedSender sender(Pdo(), configured.Pipe(0x02), data, 1000);
  ASSERT_TRUE(sender.Wait(Soon()));
  EXPECT_EQ(sender.Status(), plat::kStatusSuccess);
  EXPECT_EQ(sender.Moved(), data.size());
  const auto records = Bus().Transfers();
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].chunk, i + 1);
  EXPECT_EQ(records[2].requested, 500u);
  std::vector<std::uint8_t> joined;
  for (const auto& out : Dev().OutTransfers()) joined.insert(joined.end(), out.data.begin(), out.data.end());
  EXPECT_EQ(joined, data);

  // A new request starts again at chunk 1.
  ChunkedSender next(Pdo(), configured.Pipe(0x02), {1, 2}, 1000);
  ASSERT_TRUE(next.Wait(Soon()));
  EXPECT_EQ(Bus().Transfers().back().chunk, 1u);
}

TEST_F(BusTransfer, WaitForTransfersEndsAtItsDeadline) {
  Configured configured(Pdo());
  Bus().ClearTransfers();
  EXPECT_EQ(Bus().TransferCount(), 0u);
  // Nothing is in flight, so the wait must give up after 20 ms and return false, not block.
  EXPECT_FALSE(Bus().WaitForTransfers(1, Clock::now() + std::chrono::milliseconds(20)));
  std::uint8_t byte = 0;
  auto urb = BulkUrb(configured.Pipe(0x03), false, &byte, 1);
  Submission submission(Pdo(), urb.get());
  EXPECT_TRUE(Bus().WaitForTransfers(1, Soon()));
}

TEST_F(BusTransfer, ServedOnTheSubmittingThreadWhenTheDeviceAnswersAtOnce) {
  sim::UsbBusOptions options;
  options.serveOnSubmittingThread = true;
  Configured configured(Bus(options).PhysicalDevice());
  ASSERT_EQ(configured.Status(), plat::kStatusSuccess);

  // An answer the device has now completes inside the dispatch call, still
  // at dispatch level and still returned as pending.
  std::uint8_t out[3] = {1, 2, 3};
  auto send = BulkUrb(configured.Pipe(0x03), false, out, sizeof out);
  {
    Submission submission(Pdo(), send.get());
    // Checked without any wait: the completion must already have run while the Submission was
    // being constructed.
    EXPECT_TRUE(submission.Done());
    const Completion done = submission.Result();
    EXPECT_EQ(done.status, plat::kStatusSuccess);
    EXPECT_EQ(done.thread, std::this_thread::get_id());
    EXPECT_EQ(done.irql, plat::Irql::Dispatch);
    EXPECT_EQ(submission.DispatchStatus(), plat::kStatusPending);
    EXPECT_TRUE(done.pendingReturned);
  }

  // A NAKed IN is left to the bus thread, and holds back only its endpoint.
  std::uint8_t in[2] = {};
  auto receive = BulkUrb(configured.Pipe(0x81), true, in, sizeof in);
  Submission held(Pdo(), receive.get());
  EXPECT_FALSE(held.Done());
  // Sent while the IN is still held, to show that a waiting request on one endpoint does not push
  // the others over to the bus thread.
  auto again = BulkUrb(configured.Pipe(0x03), false, out, sizeof out);
  {
    Submission submission(Pdo(), again.get());
    EXPECT_TRUE(submission.Done());
  }
  Dev().QueueIn(0x81, {5, 6});
  Bus().Kick();
  ASSERT_TRUE(held.Wait(Soon()));
  EXPECT_EQ(held.Result().status, plat::kStatusSuccess);
  // The data was queued and the bus kicked from this thread, yet completion must come from another
  // one: only an answer ready at submission is served inline.
  EXPECT_NE(held.Result().thread, std::this_thread::get_id());
  EXPECT_EQ(in[1], 6);

  // Chunks re-submitted from the completion routine are all served before
  // the first dispatch call returns.
  Bus().ClearTransfers();
  std::vector<std::uint8_t> data(2500);
  std::iota(data.begin(), data.end(), 0);
  ChunkedSender sender(Pdo(), configured.Pipe(0x02), data, 1000);
  // The deadline has already passed when the wait starts, so it succeeds only if all three chunks
  // were finished inside the constructor.
  ASSERT_TRUE(sender.Wait(Clock::now()));
  EXPECT_EQ(sender.Moved(), data.size());
  const auto records = Bus().Transfers();
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].chunk, i + 1);
}

}  // namespace
}  // namespace simtest
