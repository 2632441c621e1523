/*
 * Checks the text that the trace formatter makes from transfer records and the numbering done by
 * the trace writer. A helper builds a successful bulk record, and the tests alter single fields to
 * reach the failure, chunk, event and control forms. The formatter is compared with literal lines,
 * then the writer's output is compared with the formatter's.
 */
#include "sim/hex_trace.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The number of captured bytes is given apart from the requested and actual counts, because a
// record may hold less data than the transfer moved. The data counts up from 00, so a misplaced
// byte is visible.
sim::TransferRecord Record(sim::TransferDirection direction, std::uint8_t endpoint, std::uint32_t requested,
                           std::uint32_t actual, std::size_t dataBytes) {
  sim::TransferRecord record;
  record.sequence = 7;
  record.time100ns = 12'345'678;  // 1.2345678 s
  record.direction = direction;
  record.endpoint = endpoint;
  record.requested = requested;
  record.actual = actual;
  record.status = plat::kStatusSuccess;
  record.usbdStatus = plat::kUsbdStatusSuccess;
  for (std::size_t i = 0; i < dataBytes; ++i) record.data.push_back(static_cast<std::uint8_t>(i));
  return record;
}

TEST(HexTrace, LinesReadAsDocumented) {
  struct Case {
    const char* name;
    sim::TransferRecord record;
    std::string line;
  };
  auto failed = Record(sim::TransferDirection::Out, 0x02, 4, 0, 4);
  failed.status = plat::kStatusDeviceNotConnected;
  failed.usbdStatus = plat::kUsbdStatusDeviceGone;
  failed.chunk = 3;
  auto described = Record(sim::TransferDirection::In, 0x81, 512, 1, 1);
  described.events = {"reply 1 byte", "queue empty"};
  auto control = Record(sim::TransferDirection::In, 0x00, 18, 2, 2);
  control.type = sim::TransferType::Control;
  // A standard request to read the device descriptor. Its last two bytes, 12 00, are the length
  // 18, matching the requested count above.
  control.setup = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  auto stalled = Record(sim::TransferDirection::Out, 0x03, 2, 0, 2);
  stalled.status = plat::kStatusUnsuccessful;
  stalled.usbdStatus = plat::kUsbdStatusStallPid;

  std::string longHex;
  for (int i = 0; i < 64; ++i) {
    // Room for a space, two hex digits and the terminator.
    char byte[4];
    std::snprintf(byte, sizeof byte, " %02x", i);
    longHex += byte;
  }
  const Case cases[] = {
      {"short OUT", Record(sim::TransferDirection::Out, 0x03, 3, 3, 3),
       "    1.2345678 #7 OUT bulk ep 0x03 len 3/3: 00 01 02"},
      {"long OUT keeps its whole length", Record(sim::TransferDirection::Out, 0x02, 100000, 100000, 1024),
       "    1.2345678 #7 OUT bulk ep 0x02 len 100000/100000:" + longHex + " ..."},
      {"IN with the device's words", described,
       "    1.2345678 #7 IN  bulk ep 0x81 len 1/512: 00 -- reply 1 byte; queue empty"},
      {"failure by name", failed,
       "    1.2345678 #7 OUT bulk ep 0x02 len 0/4 chunk 3: 00 01 02 03 !! STATUS_DEVICE_NOT_CONNECTED "
       "USBD_STATUS_DEVICE_GONE"},
      {"stall", stalled, "    1.2345678 #7 OUT bulk ep 0x03 len 0/2: 00 01 !! STATUS_UNSUCCESSFUL USBD_STATUS_STALL_PID"},
      {"control with its setup", control,
       "    1.2345678 #7 IN  ctrl ep 0x00 len 2/18 setup 80 06 00 01 00 00 12 00: 00 01"},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::FormatTraceLine(c.record), c.line) << c.name;
}

TEST(HexTrace, WriterNumbersTheTransfersInTheOrderTheyComplete) {
  std::ostringstream out;
  sim::HexTraceWriter writer(out);
  auto record = Record(sim::TransferDirection::Out, 0x03, 1, 1, 1);
  record.sequence = 40;  // the bus counts its Plug and Play requests too
  // Submitting writes nothing and uses up no number: the output below is exactly the two
  // completion lines.
  writer.OnSubmit(record, {});
  writer.OnComplete(record, {});
  writer.OnComplete(record, {});
  EXPECT_EQ(out.str(), sim::FormatTraceLine(record, 1) + "\n" + sim::FormatTraceLine(record, 2) + "\n");
  // The comparison above uses the formatter on both sides, so this literal makes sure that the
  // given number replaces the record's 40.
  EXPECT_NE(out.str().find(" #1 OUT"), std::string::npos) << out.str();
}

}  // namespace
