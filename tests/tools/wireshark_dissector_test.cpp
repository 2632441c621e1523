// The project's Wireshark dissector (tools/wireshark/usbdisp.lua, copied
// into the build's share/wireshark/) run by tshark over captures the tool
// writes: a mode set with register, configuration and I2C traffic, and a
// demo. Every command packet and pixel-rectangle header it decodes must say
// what the tool's own trace of the same run says (the emulator's reading of
// each transfer, and the raw bytes), and every reply must name its request.
// GCC 12 with the sanitizers warns of an uninitialised std::function inside
// <regex>'s own compiler, a known false positive of that header.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <regex>
#include <sstream>

#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

// The fields asked of tshark, in this order.
const char* const kFields[] = {
    "frame.number",         "usbdisp.opcode",         "usbdisp.reg",           "usbdisp.value",
    "usbdisp.rect.x",       "usbdisp.rect.y",         "usbdisp.rect.src_width", "usbdisp.rect.src_height",
    "usbdisp.rect.dst_width", "usbdisp.rect.dst_height", "usbdisp.rect.hscale",   "usbdisp.rect.vscale",
    "usbdisp.rect.format",  "usbdisp.rect.bytes",     "usbdisp.reply_to",      "usbdisp.reply.value",
    "usbdisp.pixels.header_in", "usbdisp.timeout",    "usbdisp.reply_in",      "_ws.col.Info",
};
enum Field { kFrame, kOpcode, kReg, kValue, kX, kY, kSrcW, kSrcH, kDstW, kDstH, kHScale, kVScale, kFormat, kBytes,
             kReplyTo, kReplyValue, kHeaderIn, kTimeout, kReplyIn, kInfo, kFieldCount };

using Row = std::vector<std::string>;

std::string Dissector() { return std::string(USBDISP_SHARE_DIR) + "/wireshark/usbdisp.lua"; }

// Frame number -> the dissector's fields.
std::map<unsigned, Row> Dissect(const ScratchDirectory& dir, const std::string& capture) {
  std::string command = "tshark -X lua_script:" + Dissector() + " -2 -r " + capture + " -Y usbdisp -T fields";
  for (const char* field : kFields) command += std::string(" -e ") + field;
  const ToolRun run = RunShell(dir, command);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::map<unsigned, Row> rows;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    Row row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) row.push_back(cell);
    row.resize(kFieldCount);
    rows[static_cast<unsigned>(std::stoul(row[kFrame]))] = row;
  }
  return rows;
}

// One bulk transfer of the trace: its number, endpoint, bytes in hex and the emulator's reading.
struct Traced {
  unsigned number;
  std::string endpoint;
  std::vector<unsigned> bytes;  // the first 64
  std::string reading;
};

std::vector<Traced> TracedTransfers(const std::string& trace) {
  static const std::regex line(R"( #(\d+) (?:OUT|IN ) bulk ep (0x[0-9a-f]{2}) len \d+/\d+: ([0-9a-f ]*?)(?: \.\.\.)?(?: -- (.*))?$)");
  std::vector<Traced> transfers;
  std::istringstream lines(trace);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    Traced t{static_cast<unsigned>(std::stoul(m[1])), m[2], {}, m[4]};
    std::istringstream hex(m[3].str());
    for (std::string byte; hex >> byte;) t.bytes.push_back(static_cast<unsigned>(std::stoul(byte, nullptr, 16)));
    transfers.push_back(t);
  }
  return transfers;
}

std::string Hex(unsigned value, int digits) {
  std::ostringstream out;
  out << "0x" << std::hex << std::setw(digits) << std::setfill('0') << value;
  return out.str();
}

unsigned Le16(const std::vector<unsigned>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// "0xFCB0" in the trace, 0xfcb0 from tshark.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Seen {
  std::map<unsigned, int> opcodes;
  int replies = 0;
  int pixelTransfers = 0;
  int i2cStarts = 0;
};

// Checks every bulk transfer of the trace against the dissector's row for its frame.
void CheckCapture(const std::vector<Traced>& transfers, const std::map<unsigned, Row>& rows, Seen& seen) {
  static const std::regex write(R"(^write (0x[0-9A-F]{4}) = (0x[0-9A-F]{2}))");
  static const std::regex read(R"(^read (0x[0-9A-F]{4}) → (0x[0-9A-F]{2}))");
  static const std::regex entry(R"((0x[0-9A-F]{4}) = (0x[0-9A-F]{2}))");
  static const std::regex rectangle(
      R"(^pixel rectangle (\d+)×(\d+)(?: scaled to (\d+)×(\d+))? at \((\d+),(\d+)\), .*, (\d+) bytes)");
  std::vector<unsigned> waiting;  // request frames whose reply is still to come
  unsigned header = 0;
  for (const Traced& t : transfers) {
    SCOPED_TRACE("transfer #" + std::to_string(t.number) + " " + t.endpoint + ": " + t.reading);
    const bool in = t.endpoint == "0x81";
    const unsigned frame = in ? 2 * t.number : 2 * t.number - 1;  // IN data in the completion, OUT in the submit
    const auto found = rows.find(frame);
    if (t.endpoint != "0x03" && t.endpoint != "0x81" && t.endpoint != "0x02") continue;
    if (t.bytes.empty()) continue;  // an IN transfer that carried nothing
    ASSERT_NE(found, rows.end()) << "frame " << frame << " is not decoded";
    const Row& row = found->second;
    EXPECT_EQ(row[kInfo].find("Unknown"), std::string::npos) << row[kInfo];
    std::smatch m;
    if (in) {
      ASSERT_FALSE(waiting.empty()) << "a reply with no request";
      EXPECT_EQ(row[kReplyTo], std::to_string(waiting.front()));
      EXPECT_EQ(rows.at(waiting.front())[kReplyIn], std::to_string(frame));
      waiting.erase(waiting.begin());
      ++seen.replies;
      continue;
    }
    if (t.endpoint == "0x02") {
      if (std::regex_search(t.reading, m, rectangle)) {
        header = frame;
        const std::string dstW = m[3].matched ? m[3].str() : m[1].str();
        const std::string dstH = m[4].matched ? m[4].str() : m[2].str();
        EXPECT_EQ(row[kOpcode], "0x11");
        EXPECT_EQ((Row{row[kSrcW], row[kSrcH], row[kDstW], row[kDstH], row[kX], row[kY], row[kBytes]}),
                  (Row{m[1], m[2], dstW, dstH, m[5], m[6], m[7]}));
        EXPECT_EQ(row[kHScale], Hex(Le16(t.bytes, 13), 4));
        EXPECT_EQ(row[kVScale], Hex(Le16(t.bytes, 15), 4));
        EXPECT_EQ(row[kFormat], Hex(t.bytes[17], 2));
        ++seen.opcodes[0x11];
      } else {
        EXPECT_EQ(row[kHeaderIn], std::to_string(header)) << row[kInfo];
        ++seen.pixelTransfers;
      }
      continue;
    }
    const unsigned opcode = t.bytes[0];
    ++seen.opcodes[opcode];
    EXPECT_EQ(row[kOpcode], Hex(opcode, 2));
    if (opcode == 0x02) {
      ASSERT_TRUE(std::regex_search(t.reading, m, write));
      EXPECT_EQ(row[kReg], Lower(m[1]));
      EXPECT_EQ(row[kValue], Lower(m[2]));
      if (row[kInfo].find("I2C start") != std::string::npos) ++seen.i2cStarts;
    } else if (opcode == 0x05) {
      ASSERT_TRUE(std::regex_search(t.reading, m, read));
      EXPECT_EQ(row[kReg], Lower(m[1]));
      waiting.push_back(frame);
    } else if (opcode == 0x04 || opcode == 0x22) {
      std::string registers, values;
      for (auto it = std::sregex_iterator(t.reading.begin(), t.reading.end(), entry); it != std::sregex_iterator();
           ++it) {
        registers += (registers.empty() ? "" : ",") + Lower((*it)[1]);
        values += (values.empty() ? "" : ",") + Lower((*it)[2]);
      }
      ASSERT_FALSE(registers.empty());
      // The trace's reading may stop short of the whole list.
      EXPECT_EQ(row[kReg].substr(0, registers.size()), registers);
      EXPECT_EQ(row[kValue].substr(0, values.size()), values);
    } else if (opcode == 0x90) {
      EXPECT_EQ(row[kTimeout], Hex((t.bytes[4] << 24) | (t.bytes[5] << 16) | (t.bytes[6] << 8) | t.bytes[7], 8));
    } else if (opcode == 0x23 || opcode == 0x25) {
      waiting.push_back(frame);
    }
  }
  EXPECT_TRUE(waiting.empty()) << waiting.size() << " requests without a reply";
}

class UsbdispWireshark : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("tshark")) GTEST_SKIP() << "tshark is not installed";
  }
  ScratchDirectory dir_;
};

TEST_F(UsbdispWireshark, AModeSetIsDecodedAsItsTraceReadsIt) {
  const ToolRun run = RunUsbdisp(dir_,
                                 "ctl --trace trace.txt --pcap capture.pcap set-mode 1024x768 -- read-reg 0xFCB0 -- "
                                 "config-read 0 4 -- probe-companion -- i2c-read 0x5b 0 2 -- test-pattern");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Seen seen;
  CheckCapture(TracedTransfers(ReadFile(dir_ / "trace.txt")), Dissect(dir_, "capture.pcap"), seen);
  for (unsigned opcode : {0x02u, 0x04u, 0x05u, 0x0Au, 0x11u, 0x22u, 0x23u, 0x25u, 0x90u}) {
    EXPECT_GT(seen.opcodes.count(opcode), 0u) << "opcode " << Hex(opcode, 2) << " not in the capture";
  }
  EXPECT_GT(seen.replies, 10);
  EXPECT_GT(seen.pixelTransfers, 8);
  EXPECT_GE(seen.i2cStarts, 2);
}

TEST_F(UsbdispWireshark, ADemoIsDecodedAsItsTraceReadsIt) {
  const ToolRun run = RunUsbdisp(dir_, "demo --trace trace.txt --pcap capture.pcap --frames 10 --out demo.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Seen seen;
  CheckCapture(TracedTransfers(ReadFile(dir_ / "trace.txt")), Dissect(dir_, "capture.pcap"), seen);
  EXPECT_GT(seen.opcodes[0x11], 3);
  EXPECT_GT(seen.pixelTransfers, 3);
}

// A header's fields as the dissector names them, each of them.
TEST_F(UsbdispWireshark, APixelRectangleHeaderIsNamedFieldByField) {
  const ToolRun run = RunUsbdisp(dir_, "ctl --pcap capture.pcap set-mode 1024x768 -- test-pattern");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const ToolRun shown =
      RunShell(dir_, "tshark -X lua_script:" + Dissector() + " -2 -r capture.pcap -Y 'usbdisp.rect.y == 85' -O usbdisp");
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  std::smatch frame;
  ASSERT_TRUE(std::regex_search(shown.out, frame, std::regex("Frame (\\d+):"))) << shown.out;
  const std::size_t at = shown.out.find("USB display adapter:");
  ASSERT_NE(at, std::string::npos) << shown.out;
  // The pixels follow the header as the next transfer: its submit is two frames on.
  EXPECT_EQ(shown.out.substr(at),
            "USB display adapter: Pixel rectangle 1024x85 at (0,85), 24-bit (8-bit indices in an 8-bit mode), "
            "261120 bytes\n"
            "    Opcode: Pixel rectangle (0x11)\n"
            "    Frame-memory address: 261120\n"
            "    X: 0\n"
            "    Y: 85\n"
            "    Mode width the address is read with: 1024\n"
            "    Source width: 1024\n"
            "    Source height: 85\n"
            "    Destination width: 1024\n"
            "    Destination height: 85\n"
            "    Horizontal scale (2.14): 0x4000\n"
            "    Vertical scale (2.14): 0x4000\n"
            "    Format: 24-bit (8-bit indices in an 8-bit mode) (0x00)\n"
            "    Pixel bytes: 261120\n"
            "    Pixels end in frame: " +
                std::to_string(std::stoul(frame[1]) + 2) + "\n\n");
}

}  // namespace
}  // namespace tools::testing
