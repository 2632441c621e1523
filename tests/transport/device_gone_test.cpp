/*
 * Runs a table of request status and URB status pairs through ClassifyDeviceGone and checks which
 * GoneReason, if any, comes back.
 */
#include <gtest/gtest.h>

#include "transport/bulk_transfer.h"

namespace usbdisp {
namespace {

TEST(ClassifyDeviceGone, OnlyUnplugNoAnswerAndTheBusVerdictMeanGone) {
  struct Case {
    const char* name;
    plat::NtStatus result;
    plat::UsbdStatus urbStatus;
    GoneReason expected;
  };
  // The two Unplugged rows differ in URB status, one of them being success, so the request status
  // has to decide there. The last three rows are failures that must still give None: a stall, a
  // silent device and a rejected parameter do not count as the device having gone.
  const Case cases[] = {
      {"success", plat::kStatusSuccess, plat::kUsbdStatusSuccess, GoneReason::None},
      {"not connected", plat::kStatusDeviceNotConnected, plat::kUsbdStatusSuccess, GoneReason::Unplugged},
      {"no such device", plat::kStatusNoSuchDevice, plat::kUsbdStatusRequestFailed, GoneReason::Unplugged},
      {"cancelled after the time limit", plat::kStatusCancelled, plat::kUsbdStatusCanceled, GoneReason::NoAnswer},
      {"bus reports gone", plat::kStatusUnsuccessful, plat::kUsbdStatusDeviceGone, GoneReason::BusSaysGone},
      {"stall is not gone", plat::kStatusUnsuccessful, plat::kUsbdStatusStallPid, GoneReason::None},
      {"not responding is not gone", plat::kStatusUnsuccessful, plat::kUsbdStatusDevNotResponding, GoneReason::None},
      {"invalid parameter is not gone", plat::kStatusInvalidParameter, plat::kUsbdStatusInvalidParameter,
       GoneReason::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyDeviceGone(c.result, c.urbStatus), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace usbdisp
