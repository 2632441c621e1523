// `--json` answers: one document per command and line, in the documented
// schema, compared field by field.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

// Runs commands with --json and compares the parsed answers with expected documents, so key order
// and spacing do not matter but a missing or extra field fails. Table cases may chain commands
// with a double dash; LastLine picks the final command's answer and the parameterised test
// compares it whole. Two further tests read answers too long for the table, the mode list and the
// EDID, and check their sizes and telling fields.
struct JsonCase {
  const char* name;
  const char* arguments;
  const char* expected;  // the last line of standard output, as JSON
};
void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.name; }

// A stopped adapter keeps all the keys and answers null for what it cannot tell. Addresses and
// values are given in decimal: 0xFC20 is 64544 and 0x3C is 60. The frame rate has three decimals
// in status but full precision in timing, where 40000000 / (1056 * 628) gives 60.3165.
const JsonCase kJsonCases[] = {
    {"StatusWithAMode", "ctl set-mode 22 -- status --json",
     R"({"adapter":"working","takes_requests":true,"chip_generation":1,"bits_per_pixel":32,
         "mode_info":[0,0,0,32],"mode":{"number":22,"width":1024,"height":768,"bits_per_pixel":32,"refresh_hz":60,
                 "frame_rate_hz":60.004}})"},
    // The mode-information answer is the driver's fixed one: the depth is the mode's.
    {"StatusWith16Bits", "ctl set-mode 1024x768x16 -- status --json",
     R"({"adapter":"working","takes_requests":true,"chip_generation":1,"bits_per_pixel":16,
         "mode_info":[0,0,0,32],"mode":{"number":18,"width":1024,"height":768,"bits_per_pixel":16,"refresh_hz":60,
                 "frame_rate_hz":60.004}})"},
    {"StatusStopped", "ctl stop -- status --json",
     R"({"adapter":"stopped","takes_requests":false,"chip_generation":null,"bits_per_pixel":null,"mode_info":null,
         "mode":null})"},
    {"StoppedAfterAReplug", "ctl surprise-remove -- plug -- stop -- status --json",
     R"({"adapter":"stopped","takes_requests":false,"chip_generation":null,"bits_per_pixel":null,"mode_info":null,
         "mode":null})"},
    {"Timing", "ctl set-mode 14 -- timing --json",
     R"({"width":800,"height":600,"pixel_clock_hz":40000000.0,"frame_rate_hz":60.31654120826095,"h_total":1056,
         "v_total":628,"h_sync":128,"v_sync":4,"h_sync_negative":false,"v_sync_negative":false})"},
    {"ReadRegister", "ctl write-reg 0xFC20 0x3C -- read-reg 0xFC20 --json", R"({"address":64544,"value":60})"},
    {"MonitorName", "ctl monitor-name --json", R"({"monitor_name":"Emulated LCD"})"},
};

// With exceptions turned off, text that is no JSON gives a discarded value, which the caller has
// to check for. Empty output ends the same way, since last then stays empty.
nlohmann::json LastLine(const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) last = line;
  return nlohmann::json::parse(last, nullptr, false);
}

class UsbdispJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(UsbdispJson, AnswersInTheSchema) {
  const JsonCase& c = GetParam();
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, c.arguments);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json answer = LastLine(run.out);
  ASSERT_FALSE(answer.is_discarded()) << run.out;
  EXPECT_EQ(answer, nlohmann::json::parse(c.expected)) << answer.dump();
}

INSTANTIATE_TEST_SUITE_P(Table, UsbdispJson, ::testing::ValuesIn(kJsonCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(UsbdispJsonDocuments, ModesAndEdid) {
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, "ctl set-mode 1024x768@60 -- modes --json -- edid --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.out);
  std::string setLine, modesLine, edidLine;
  // The set-mode command has no --json and prints one plain line, which has to be read first so
  // that the next two are the documents.
  std::getline(lines, setLine);
  std::getline(lines, modesLine);
  std::getline(lines, edidLine);
  const nlohmann::json modes = nlohmann::json::parse(modesLine)["modes"];
  ASSERT_EQ(modes.size(), 78u) << "every ModeNumber of the catalogue";
  std::size_t current = 0;
  for (const auto& mode : modes) {
    if (mode["current"].get<bool>()) {
      ++current;
      EXPECT_EQ(mode["number"], 22);
    }
  }
  // The check inside the loop runs only for a mode marked current, so without this count a list
  // with no mark would pass.
  EXPECT_EQ(current, 1u);
  const std::string edid = nlohmann::json::parse(edidLine)["edid"];
  // Two hex digits a byte: 256 characters are one block of 128 bytes, and the first 16 are the
  // fixed eight-byte EDID header.
  EXPECT_EQ(edid.size(), 256u);
  EXPECT_EQ(edid.substr(0, 16), "00ffffffffffff00");
}

// A file written in a JSON run is named in the command's document.
TEST(UsbdispJsonDocuments, OutWritesTheFileAndAnswersInJson) {
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, "ctl edid --json --out e.bin");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string bytes = ReadFile(dir / "e.bin");
  ASSERT_EQ(bytes.size(), 128u);
  // Parses the whole output, not its last line: a second line of text, such as a note about the
  // file, would make the parse throw.
  const nlohmann::json answer = nlohmann::json::parse(run.out);
  EXPECT_EQ(answer["out"], "e.bin");
  EXPECT_EQ(answer["edid"].get<std::string>().substr(0, 16), "00ffffffffffff00");
}

}  // namespace
}  // namespace tools::testing
