// What the program writes for other tools: a pcap capture that tshark reads
// back with the trace's bytes, and an EDID file that edid-decode accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "emulator/edid.h"
#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

struct Transfer {
  std::string endpoint;  // "0x03"
  unsigned length;       // bytes offered (OUT) or received (IN)
  std::string hex;       // the first bytes, without separators
};

constexpr std::size_t kTraceHexBytes = 64;  // the trace shows no more of a transfer

// Bulk lines of the trace: "... OUT bulk ep 0x03 len 3/3: 05 6c fc -- ...".
std::vector<Transfer> TraceTransfers(const std::string& trace) {
  std::vector<Transfer> transfers;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // Lines about anything but bulk transfers are skipped.
    const std::size_t bulk = line.find(" bulk ep ");
    if (bulk == std::string::npos) continue;
    const bool out = line.find(" OUT bulk") != std::string::npos;
    // The 9 is the length of " bulk ep ", so reading starts at the endpoint.
    std::istringstream rest(line.substr(bulk + 9));
    std::string endpoint, lenWord, lengths;
    rest >> endpoint >> lenWord >> lengths;  // "0x03" "len" "3/3:" (or "3/3" and a chunk number)
    const std::size_t slash = lengths.find('/');
    // stoul stops at the first character that is no digit, so "3/3:" gives 3 and 3 with the colon
    // still attached.
    const unsigned actual = static_cast<unsigned>(std::stoul(lengths.substr(0, slash)));
    const unsigned requested = static_cast<unsigned>(std::stoul(lengths.substr(slash + 1)));
    std::string hex;
    // Searching from the bulk marker passes over any colon earlier in the line.
    const std::size_t colon = line.find(':', bulk);
    std::istringstream bytes(line.substr(colon + 1));
    // The dump ends at the first word that is not two hex digits, such as the "--" before the
    // remarks; the sample line above yields "056cfc".
    for (std::string byte; bytes >> byte && byte.size() == 2 && std::isxdigit(byte[0]) && std::isxdigit(byte[1]);) {
      hex += byte;
    }
    transfers.push_back({endpoint, out ? requested : actual, hex});
  }
  return transfers;
}

// Bulk transfers in the capture, from tshark: OUT data rides in the submit
// record, IN data in the completion.
std::vector<Transfer> CaptureTransfers(const std::string& fields) {
  std::vector<Transfer> transfers;
  std::istringstream lines(fields);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> field;
    std::istringstream columns(line);
    for (std::string column; std::getline(columns, column, '\t');) field.push_back(column);
    // getline gives no field for an empty last column, and an empty line gives none at all.
    // Padding keeps the indexes below valid. The fields follow the order of the -e options in the
    // tshark call.
    field.resize(6);
    const std::string& info = field[0];
    const std::string& endpoint = field[1];
    if (field[2] != "0x03" || endpoint.size() != 4) continue;  // bulk only
    // The top bit of a USB endpoint address marks IN: 0x81 has it, 0x03 does not.
    const bool in = (std::stoul(endpoint, nullptr, 16) & 0x80) != 0;
    // Direction 0x00 is the submit record. For IN both sides are true on the submit, for OUT both
    // are false on the completion, so each transfer is kept once, from the record that carries its
    // data.
    if ((info == "0x00") == in) continue;  // the record without the data
    transfers.push_back({endpoint, static_cast<unsigned>(std::stoul(field[3])), field[4]});
  }
  return transfers;
}

TEST(UsbdispCapture, TsharkReadsTheSameBytesAsTheTrace) {
  if (!OnPath("tshark")) GTEST_SKIP() << "tshark not on PATH";
  ScratchDirectory dir;
  // One run writes both the trace and the capture, so the two lists can be compared index by
  // index.
  const ToolRun run = RunUsbdisp(dir,
                                 "ctl --trace trace.txt --pcap capture.pcap set-mode 1024x768@60 -- read-reg 0xFCB0 "
                                 "-- config-read 0 4 -- send-data 0011 -- test-pattern");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const ToolRun fields = RunShell(dir,
                                  "tshark -r capture.pcap -T fields -e usb.irp_info.direction -e usb.endpoint_address "
                                  "-e usb.transfer_type -e usb.data_len -e usb.capdata");
  ASSERT_EQ(fields.exitCode, 0) << fields.err;

  const auto traced = TraceTransfers(ReadFile(dir / "trace.txt"));
  const auto captured = CaptureTransfers(fields.out);
  // Two empty lists would agree as well, so a minimum makes sure that there is something to
  // compare.
  ASSERT_GT(traced.size(), 50u);
  // Has to stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(captured.size(), traced.size());
  for (std::size_t i = 0; i < traced.size(); ++i) {
    SCOPED_TRACE("transfer " + std::to_string(i));
    EXPECT_EQ(captured[i].endpoint, traced[i].endpoint);
    EXPECT_EQ(captured[i].length, traced[i].length);
    // The capture holds the whole payload but the trace only its first 64 bytes, which are 128 hex
    // digits.
    EXPECT_EQ(captured[i].hex.substr(0, 2 * kTraceHexBytes), traced[i].hex);
  }
}

// "#N" of a trace line: the Nth transfer, frames 2N-1 and 2N of the capture.
struct NumberedLine {
  unsigned number;
  std::string endpoint;
};

std::vector<NumberedLine> NumberedLines(const std::string& trace) {
  std::vector<NumberedLine> lines;
  std::istringstream stream(trace);
  for (std::string line; std::getline(stream, line);) {
    const std::size_t hash = line.find(" #");
    const std::size_t ep = line.find(" ep ");
    if (hash == std::string::npos || ep == std::string::npos) continue;
    // The endpoint is taken as exactly four characters, like "0x03". Unlike the bulk parser above,
    // this one keeps every numbered line with an endpoint, control transfers included.
    lines.push_back({static_cast<unsigned>(std::stoul(line.substr(hash + 2))), line.substr(ep + 4, 4)});
  }
  return lines;
}

TEST(UsbdispCapture, TraceNumbersNameTheCaptureFramesOfWholeTransfers) {
  if (!OnPath("tshark")) GTEST_SKIP() << "tshark not on PATH";
  ScratchDirectory dir;
  // Taken before and after the run, the two times bracket the timestamps expected in the capture.
  const auto before = std::chrono::system_clock::now();
  const ToolRun run =
      RunUsbdisp(dir, "ctl --full-speed --trace trace.txt --pcap capture.pcap set-mode 800x600 -- test-pattern");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto after = std::chrono::system_clock::now();
  const ToolRun fields = RunShell(dir,
                                  "tshark -r capture.pcap -T fields -e frame.number -e usb.irp_id -e "
                                  "usb.endpoint_address -e frame.cap_len -e frame.len -e frame.time_epoch");
  ASSERT_EQ(fields.exitCode, 0) << fields.err;
  struct Frame {
    std::string irp;
    std::string endpoint;
    unsigned long captured, length;
    double time;
  };
  std::vector<Frame> frames;
  std::istringstream rows(fields.out);
  for (std::string row; std::getline(rows, row);) {
    std::istringstream cells(row);
    unsigned number = 0;
    Frame frame;
    // Extraction splits at white space, so an empty column would shift the later ones.
    cells >> number >> frame.irp >> frame.endpoint >> frame.captured >> frame.length >> frame.time;
    // Frame numbers must run from 1 without gaps, because the pairing below finds a frame by its
    // position.
    ASSERT_EQ(number, frames.size() + 1) << row;
    frames.push_back(frame);
  }
  const auto lines = NumberedLines(ReadFile(dir / "trace.txt"));
  ASSERT_GT(lines.size(), 50u);
  // Also keeps the index 2 * i + 1 below within the frames.
  ASSERT_EQ(frames.size(), 2 * lines.size()) << "a request and an answer per transfer";
  const auto seconds = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("trace line " + std::to_string(i));
    EXPECT_EQ(lines[i].number, i + 1) << "one number per transfer, from 1";
    // Transfer N is at i = N - 1, so transfer 1 uses frames[0] and frames[1], which are capture
    // frames 1 and 2.
    const Frame& request = frames[2 * i];
    const Frame& answer = frames[2 * i + 1];
    EXPECT_EQ(request.irp, answer.irp) << "frames 2N-1 and 2N belong to one transfer";
    // Endpoint 0 is left out: control transfers use it in both directions, so the capture's
    // address may carry the direction bit.
    if (lines[i].endpoint != "0x00") {
      EXPECT_EQ(answer.endpoint, lines[i].endpoint);
    }
    EXPECT_EQ(request.captured, request.length) << "nothing cut";
    // A second of slack on either side allows for small differences between clock readings.
    EXPECT_GE(request.time, seconds(before) - 1);
    EXPECT_LE(answer.time, seconds(after) + 1);
  }
  // The size checks above guarantee at least one frame, so the iterator can be dereferenced.
  const auto largest = std::max_element(frames.begin(), frames.end(),
                                        [](const Frame& a, const Frame& b) { return a.length < b.length; });
  // 65535 is the largest length that fits in 16 bits.
  EXPECT_GT(largest->length, 65535u) << "a transfer larger than the old cut";
}

TEST(UsbdispCapture, EdidFilePassesEdidDecode) {
  if (!OnPath("edid-decode")) GTEST_SKIP() << "edid-decode not on PATH";
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, "ctl edid --out monitor.bin");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string edid = ReadFile(dir / "monitor.bin");
  // The size is checked first, so a short or missing file shows up as such and not as a decoder
  // complaint.
  ASSERT_EQ(edid.size(), emu::kEdidBlockLength);
  // With -c the decoder checks conformity, and its exit code carries the verdict.
  const ToolRun decoded = RunShell(dir, "edid-decode -c monitor.bin");
  EXPECT_EQ(decoded.exitCode, 0) << decoded.out << decoded.err;
  EXPECT_NE(decoded.out.find("Emulated LCD"), std::string::npos) << decoded.out;
}

TEST(UsbdispCapture, EdidGivenToTheAdapterComesBackThroughTheDriver) {
  ScratchDirectory dir;
  auto edid = emu::BuiltInEdid();
  // XOR with a nonzero value always changes the byte, so the result differs from the built-in EDID
  // and the test cannot pass if the program ignores the given file.
  edid[10] ^= 0x5A;  // another product code
  // Has to follow the change, since the bytes of an EDID block must add up to 0 modulo 256.
  emu::FixEdidChecksum(edid.data());
  {
    // The inner scope closes the stream, so all bytes are written out before the program reads the
    // file.
    std::ofstream file(dir / "in.bin", std::ios::binary);
    file.write(reinterpret_cast<const char*>(edid.data()), static_cast<std::streamsize>(edid.size()));
  }
  const ToolRun run = RunUsbdisp(dir, "ctl --edid in.bin edid --out out.bin");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Building the string from iterators keeps zero bytes, where a C string would end at the first.
  EXPECT_EQ(ReadFile(dir / "out.bin"), std::string(edid.begin(), edid.end()));
}

}  // namespace
}  // namespace tools::testing
