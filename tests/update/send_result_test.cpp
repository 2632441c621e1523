// Every desktop sender tells the truth about its transfers: true when each
// band arrived whole, false when one did not, and no band follows a failed
// one (its bytes would be read as the missing pixels).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hw/mode_set.h"
#include "public/ioctl_codes.h"
#include "sim/bus_faults.h"
#include "tests/support/endpoints.h"
#include "tests/update/worker_machine.h"
#include "update/frame_send.h"
#include "update/rectangle_preparation.h"
#include "update/transformed_send.h"

namespace usbdisp {
namespace {

using testing::kDataEndpoint;

constexpr std::uint32_t kMode1366x768x32 = 67;
// Only the Window sender uses it, at 283, 84, which centres it in the mode: (1366 - 800) / 2 = 283
// and (768 - 600) / 2 = 84.
const UpdateRectangle kWindow = {0, 0, 800, 600};

struct SenderCase {
  const char* name;
  std::uint32_t rotation;
  std::uint32_t mirror;
  // A std::function, so that senders needing a preparation step or extra arguments fit the same
  // call as SendRotatedRectangle, which is stored as it is.
  std::function<bool(DeviceExtension*, const UpdateRectangle&)> send;
  std::size_t bands;  // for the whole 1366 x 768 desktop
};

// The rectangle comes by value because PrepareRectangle gets a pointer to it and may change it. A
// refusal there also gives false, and then nothing is sent.
bool Prepared(DeviceExtension* e, UpdateRectangle r, bool (*send)(DeviceExtension*, const UpdateRectangle&)) {
  return PrepareRectangle(&r, e->VisibleWidth, e->VisibleHeight) && send(e, r);
}

// The widened 1368-wide desktop of a 1366 mode sends its last two lines as
// a band of their own (plain, mirrored, flipped).
const SenderCase kSenders[] = {
    {"Plain", 0, kMirrorNormal, [](DeviceExtension* e, const UpdateRectangle& r) { return Prepared(e, r, SendPlainRectangle); }, 2},
    {"Mirrored", 0, kMirrorLeftRight,
     [](DeviceExtension* e, const UpdateRectangle& r) { return Prepared(e, r, SendMirroredRectangle); }, 2},
    {"Flipped", 0, kMirrorTopBottom,
     [](DeviceExtension* e, const UpdateRectangle& r) { return Prepared(e, r, SendFlippedRectangle); }, 2},
    {"Rotated", 1, kMirrorNormal, SendRotatedRectangle, 1},
    {"Window", 0, kMirrorNormal,
     [](DeviceExtension* e, const UpdateRectangle& r) { return SendWindowRectangle(e, kWindow, 283, 84, r); }, 1},
};

class SendResult : public testing::WorkerMachine {
 protected:
  // Rotation, client and mirror are set ahead of SetDisplayMode, and the visible size is read only
  // after it, so the buffer fits the mode and turn under test.
  void Configure(const SenderCase& c) {
    extension_->Rotation = c.rotation;
    extension_->ActiveClient = 1;
    extension_->MirrorMode = c.mirror;
    SetDisplayMode(Device(), kMode1366x768x32);
    desktop_.assign(std::size_t{extension_->VisibleWidth} * extension_->VisibleHeight * 4, 0x5A);
    // A raw pointer into desktop_, so it has to be taken again after each assign, which may move
    // the storage.
    extension_->ClientFrameBuffer = desktop_.data();
    // Drops the traffic of the mode set, so that DataTransfers sees only what the send under test
    // put on the bus.
    machine_->Bus().ClearTransfers();
  }

  UpdateRectangle Whole() const {
    return {0, 0, static_cast<std::int32_t>(extension_->VisibleWidth),
            static_cast<std::int32_t>(extension_->VisibleHeight)};
  }

  std::vector<sim::TransferRecord> DataTransfers() const {
    std::vector<sim::TransferRecord> data;
    for (const sim::TransferRecord& record : machine_->Bus().Transfers()) {
      if (record.endpoint == kDataEndpoint) data.push_back(record);
    }
    return data;
  }

  std::vector<std::uint8_t> desktop_;
};

TEST_F(SendResult, EverySenderReportsItsBandsArrivingWhole) {
  for (const SenderCase& c : kSenders) {
    SCOPED_TRACE(c.name);
    Configure(c);
    EXPECT_TRUE(c.send(extension_, Whole()));
    // The band count is checked besides the result: a sender that returned true after one band of
    // two would pass the line above.
    EXPECT_EQ(SentRectangles().size(), c.bands);
    for (const sim::TransferRecord& record : DataTransfers()) EXPECT_TRUE(plat::NtSuccess(record.status));
  }
}

TEST_F(SendResult, AFailedHeaderFailsTheSendAndNoLaterBandFollows) {
  for (const SenderCase& c : kSenders) {
    SCOPED_TRACE(c.name);
    Configure(c);
    // Armed after Configure, so the mode set cannot use up the fault, and cleared before the next
    // sender is set up.
    machine_->Bus().ArmFault({sim::FaultKind::Stall, kDataEndpoint, 1});
    EXPECT_FALSE(c.send(extension_, Whole()));
    machine_->Bus().ClearFaults();
    EXPECT_EQ(DataTransfers().size(), 1u) << "only the failed header went to the bus";
  }
}

TEST_F(SendResult, NothingToShowIsNoFailure) {
  // Picked by position, so the Window entry must stay fifth in kSenders.
  const SenderCase& window = kSenders[4];
  Configure(window);
  // Its left edge 900 lies beyond 800 and its top 700 beyond 600, so no pixel overlaps kWindow;
  // the send must still return true.
  EXPECT_TRUE(window.send(extension_, {900, 700, 1000, 760}));  // outside the window
  EXPECT_TRUE(DataTransfers().empty());
}

}  // namespace
}  // namespace usbdisp
