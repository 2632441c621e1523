// The pcap writer: record layout, and a capture of real bus traffic that
// tshark reads back (when tshark is installed).
#include "sim/pcap_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bus_fixture.h"
#include "sim/little_endian.h"

namespace simtest {
namespace {

// The times are in units of 100 ns and differ, so a test can tell which one a record used.
// 25,000,010 units are 2 s and 500,001 us; 31,234,567 units are 3 s and 123,456.7 us, of which the
// last digit is cut off. The id has eight different bytes, which exposes swapped halves. The NT
// status and the USBD status differ too, as only the latter belongs in the capture.
sim::TransferRecord BulkRecord(sim::TransferDirection direction, std::uint8_t endpoint) {
  sim::TransferRecord record;
  record.id = 0x0102030405060708ull;
  record.submitTime100ns = 25'000'010;  // 2.500001 s
  record.time100ns = 31'234'567;        // 3.1234567 s
  record.direction = direction;
  record.endpoint = endpoint;
  record.urbFunction = plat::kUrbFunctionBulkOrInterruptTransfer;
  record.requested = 4;
  record.actual = 4;
  record.status = plat::kStatusUnsuccessful;
  record.usbdStatus = plat::kUsbdStatusStallPid;
  return record;
}

// The USBPcap header fields of one pcap record, read at their offsets.
struct Decoded {
  std::uint32_t seconds, microseconds, captured, original;
  std::uint16_t headerLength;
  std::uint64_t irpId;
  std::uint32_t status;
  std::uint16_t function;
  std::uint8_t info;
  std::uint16_t bus, device;
  std::uint8_t endpoint, transfer;
  std::uint32_t dataLength;
  std::vector<std::uint8_t> payload;
};

// Reads field by field because the header is packed: the status at offset 10 and the length at
// offset 23 are not aligned for a 32-bit load. The last field ends at 27, the header length the
// tests expect. The payload is whatever follows headerLength up to the end, so it shows the bytes
// really stored, while dataLength shows what the header claims. The input must hold at least both
// headers.
Decoded Decode(const std::vector<std::uint8_t>& bytes) {
  Decoded d{};
  const std::uint8_t* p = bytes.data();
  d.seconds = sim::GetLe32(p);
  d.microseconds = sim::GetLe32(p + 4);
  d.captured = sim::GetLe32(p + 8);
  d.original = sim::GetLe32(p + 12);
  p += sim::kPcapRecordHeaderLength;
  d.headerLength = sim::GetLe16(p);
  d.irpId = sim::GetLe32(p + 2) | std::uint64_t{sim::GetLe32(p + 6)} << 32;
  d.status = sim::GetLe32(p + 10);
  d.function = sim::GetLe16(p + 14);
  d.info = p[16];
  d.bus = sim::GetLe16(p + 17);
  d.device = sim::GetLe16(p + 19);
  d.endpoint = p[21];
  d.transfer = p[22];
  d.dataLength = sim::GetLe32(p + 23);
  d.payload.assign(p + d.headerLength, bytes.data() + bytes.size());
  return d;
}

// Pins the fields a reader needs to accept the file: the magic number for microsecond time stamps,
// format version 2.4, the snap length and link type 249, which is USBPcap.
TEST(Pcap, FileHeaderNamesTheUsbPcapLinkType) {
  const auto header = sim::PcapFileHeader(sim::PcapOptions{});
  ASSERT_EQ(header.size(), 24u);
  EXPECT_EQ(sim::GetLe32(header.data()), 0xA1B2C3D4u);
  EXPECT_EQ(sim::GetLe16(header.data() + 4), 2);
  EXPECT_EQ(sim::GetLe16(header.data() + 6), 4);
  EXPECT_EQ(sim::GetLe32(header.data() + 16), sim::kUsbPcapMaxSnapLength);
  EXPECT_EQ(sim::GetLe32(header.data() + 20), 249u);
}

// The same transfer is written twice. The submit uses submitTime100ns, status 0 and the 4 data
// bytes, so 27 + 4 = 31 bytes are captured; the completion uses time100ns and the stall status and
// has no data. The options 3 and 9 must come back as bus and device.
TEST(Pcap, OutDataTravelsWithTheSubmitAndTheStatusWithTheCompletion) {
  const std::vector<std::uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF};
  const sim::PcapOptions options{3, 9, 65535};
  const auto record = BulkRecord(sim::TransferDirection::Out, 0x02);

  const Decoded submit = Decode(sim::PcapTransferRecord(record, false, data, options));
  EXPECT_EQ(submit.seconds, 2u);
  EXPECT_EQ(submit.microseconds, 500001u);
  EXPECT_EQ(submit.headerLength, 27);
  EXPECT_EQ(submit.captured, 27u + data.size());
  EXPECT_EQ(submit.original, submit.captured);
  EXPECT_EQ(submit.irpId, record.id);
  EXPECT_EQ(submit.status, 0u);
  EXPECT_EQ(submit.function, plat::kUrbFunctionBulkOrInterruptTransfer);
  EXPECT_EQ(submit.info, 0);
  EXPECT_EQ(submit.bus, 3);
  EXPECT_EQ(submit.device, 9);
  EXPECT_EQ(submit.endpoint, 0x02);
  EXPECT_EQ(submit.transfer, 3) << "bulk";
  EXPECT_EQ(submit.dataLength, data.size());
  EXPECT_EQ(submit.payload, data);

  const Decoded completion = Decode(sim::PcapTransferRecord(record, true, {}, options));
  EXPECT_EQ(completion.seconds, 3u);
  EXPECT_EQ(completion.microseconds, 123456u);
  EXPECT_EQ(completion.info, 1);
  EXPECT_EQ(completion.status, static_cast<std::uint32_t>(plat::kUsbdStatusStallPid));
  EXPECT_EQ(completion.dataLength, 0u);
  EXPECT_TRUE(completion.payload.empty());
}

// The snap length of 100 covers the 27-byte header as well, which leaves 73 of the 1000 data
// bytes. The original length stays 1027, so a reader can tell that the record was cut.
TEST(Pcap, InDataTravelsWithTheCompletionAndLongDataIsCutToTheSnapLength) {
  std::vector<std::uint8_t> data(1000, 0x77);
  const sim::PcapOptions options{1, 1, 100};
  const auto record = BulkRecord(sim::TransferDirection::In, 0x81);
  const Decoded submit = Decode(sim::PcapTransferRecord(record, false, {}, options));
  EXPECT_EQ(submit.dataLength, 0u);
  EXPECT_EQ(submit.endpoint, 0x81);
  const Decoded completion = Decode(sim::PcapTransferRecord(record, true, data, options));
  EXPECT_EQ(completion.dataLength, data.size()) << "the whole length stays in the header";
  EXPECT_EQ(completion.original, 27u + data.size());
  EXPECT_EQ(completion.captured, 100u);
  EXPECT_EQ(completion.payload.size(), 100u - 27u);
}

bool HaveTshark() { return std::system("command -v tshark > /dev/null 2>&1") == 0; }

// Reads until the pipe ends. A command that can't be started gives an empty string, and the exit
// status is dropped, so callers must judge by the output.
std::string RunCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
    pclose(pipe);
  }
  return output;
}

// Two lowercase digits a byte without separators, the form compared with tshark's data column:
// 0x5A, 0xA5 gives "5aa5".
std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  char byte[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    text += byte;
  }
  return text;
}

class BusPcap : public BusFixture {};

TEST_F(BusPcap, TsharkReadsTheBusTrafficBackAsUsbTransfers) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("sim_pcap_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                     std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pcap");
  {
    // The inner scope closes the file, and so flushes it, before tshark opens it. The writer is
    // taken off the bus before it is destroyed.
    std::ofstream file(path, std::ios::binary);
    sim::PcapWriter writer(file, sim::PcapOptions{});
    Bus().AddObserver(&writer);
    {
      // Makes the three control transfers counted below: two descriptor reads and the select
      // configuration.
      Configured configured(Pdo());
      ASSERT_EQ(configured.Status(), plat::kStatusSuccess);
      std::vector<std::uint8_t> command = {0x90, 0x04, 0x04, 0x00};
      auto ok = BulkUrb(configured.Pipe(0x03), false, command.data(), 4);
      EXPECT_EQ(SubmitAndWait(Pdo(), ok.get()), plat::kStatusSuccess);
      // Two bytes answer an 8-byte request, so the capture also holds a short transfer.
      Dev().QueueIn(0x81, {0x5A, 0xA5});
      std::uint8_t reply[8] = {};
      auto in = BulkUrb(configured.Pipe(0x81), true, reply, sizeof reply);
      EXPECT_EQ(SubmitAndWait(Pdo(), in.get()), plat::kStatusSuccess);
      Bus().ArmFault(sim::FaultRule{sim::FaultKind::Stall, 0x03, 1, 0, false, 0});
      // The URB can be sent again because SubmitAndWait returned after its first transfer had
      // completed.
      EXPECT_EQ(SubmitAndWait(Pdo(), ok.get()), plat::kStatusUnsuccessful);
      Bus().ArmFault(sim::FaultRule{sim::FaultKind::DeviceNotConnected, 0x02, 1, 0, false, 0});
      auto data = BulkUrb(configured.Pipe(0x02), false, command.data(), 4);
      EXPECT_EQ(SubmitAndWait(Pdo(), data.get()), plat::kStatusDeviceNotConnected);
      // A time-out as a driver meets it: no answer, then cancel.
      auto hung = BulkUrb(configured.Pipe(0x81), true, reply, sizeof reply);
      Submission waiting(Pdo(), hung.get());
      // Cancelling only once the bus holds the request makes sure that a waiting transfer is
      // cancelled, not one still on its way.
      ASSERT_TRUE(Bus().WaitForHeldRequests(1, Soon()));
      waiting.Cancel();
      ASSERT_TRUE(waiting.Wait(Soon()));
    }
    Bus().RemoveObserver(&writer);
  }
  const auto records = Bus().Transfers();
  ASSERT_EQ(records.size(), 8u) << "three control, five bulk";

  // The transfer count above is checked even without tshark. The file is removed first because
  // GTEST_SKIP leaves the test.
  if (!HaveTshark()) {
    std::filesystem::remove(path);
    GTEST_SKIP() << "tshark not on PATH";
  }
  // The order of the -e options fixes the columns that the expected lines below are built from.
  const std::string output = RunCommand(
      "tshark -r '" + path.string() +
      "' -T fields -E separator=, -e usb.irp_id -e usb.irp_info.direction -e usb.transfer_type "
      "-e usb.endpoint_address -e usb.usbd_status -e usb.capdata 2>/dev/null");
  std::filesystem::remove(path);

  // Two lines per transfer (submit, completion), in the order they happened.
  std::istringstream lines(output);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), records.size() * 2) << output;

  std::size_t bulk = 0;
  // Builds both expected lines for each bulk transfer. The queued reply, for instance, gives the
  // id followed by ",0x00,0x03,0x81,0x00000000," for the submit and by
  // ",0x01,0x03,0x81,0x00000000,5aa5" for the completion. Control transfers count only towards the
  // number of lines.
  for (const auto& record : records) {
    if (record.type != sim::TransferType::Bulk) continue;
    ++bulk;
    char irp[32];
    std::snprintf(irp, sizeof irp, "0x%016llx", static_cast<unsigned long long>(record.id));
    char status[16];
    std::snprintf(status, sizeof status, "0x%08x", static_cast<unsigned>(record.usbdStatus));
    char endpoint[8];
    std::snprintf(endpoint, sizeof endpoint, "0x%02x", record.endpoint);
    const bool in = record.direction == sim::TransferDirection::In;
    const std::string submitData = in ? "" : Hex(record.data);
    const std::string completeData = in ? Hex(record.data) : "";
    const std::string submit = std::string(irp) + ",0x00,0x03," + endpoint + ",0x00000000," + submitData;
    const std::string completion = std::string(irp) + ",0x01,0x03," + endpoint + "," + status + "," + completeData;
    // Looks for the line anywhere in the output, so the order of the records is not checked here.
    EXPECT_NE(std::find(got.begin(), got.end(), submit), got.end()) << submit << "\n" << output;
    EXPECT_NE(std::find(got.begin(), got.end(), completion), got.end()) << completion << "\n" << output;
  }
  EXPECT_EQ(bulk, 5u);
}

}  // namespace
}  // namespace simtest
