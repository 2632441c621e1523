// `usbdisp ctl --connect watch`: a line a second of what a running machine
// does. An idle machine shows nothing moving; with the demo drawing through
// its client the frames, rectangles and pixel bytes show, and the worker is
// the client's. Into a file each second is a line; on a terminal the line
// is redrawn in place.
// GCC 12 with the sanitizers warns of an uninitialised std::function inside
// <regex>'s own compiler, a known false positive of that header.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/tools/running_machine.h"

namespace tools::testing {
namespace {

constexpr std::chrono::seconds kDrawDeadline{30};

TEST(UsbdispWatch, AnIdleMachineShowsNothingMoving) {
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const ToolRun run = machine.Ctl("watch --seconds 2 --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    nlohmann::json second = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(second["second"], i + 1);
    EXPECT_EQ(second["adapter"], "working");
    EXPECT_EQ(second["worker"], "stopped");
    EXPECT_EQ(second["mode"], nullptr);
    EXPECT_EQ(second["frames_per_second"], 0.0);
    EXPECT_EQ(second["rectangles_per_second"], 0.0);
    EXPECT_EQ(second["protocol_errors"], 0);
    ASSERT_EQ(second["pipes"].size(), 3u);
    const int endpoints[] = {0x03, 0x81, 0x02};
    for (std::size_t p = 0; p < 3; ++p) {
      EXPECT_EQ(second["pipes"][p]["endpoint"], endpoints[p]);
      EXPECT_EQ(second["pipes"][p]["bytes_per_second"], 0.0);
    }
  }
}

TEST(UsbdispWatch, TheDemoDrawingShowsInFramesRectanglesAndPixelBytes) {
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const std::string demo = std::string(USBDISP_BINARY) + " demo --connect " + machine.SocketPath();
  ASSERT_EQ(RunShell(dir, "sh -c '" + demo + " > demo.log 2>&1 & echo $! > demo.pid'").exitCode, 0);
  struct KillAtEnd {
    const ScratchDirectory& dir;
    ~KillAtEnd() { RunShell(dir, "kill -KILL $(cat demo.pid) 2>/dev/null; true"); }
  } killAtEnd{dir};
  const auto deadline = std::chrono::steady_clock::now() + kDrawDeadline;
  while (ReadFile(dir / "demo.log").find("drawing through") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Into a file (the run's standard output): one line a second.
  ToolRun run = machine.Ctl("watch --seconds 2");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::regex line(
      R"(mode 1024x768 32-bit 60 Hz \| adapter working \| worker running \(primary\) \| [1-9][0-9]* frames/s \| )"
      R"([0-9]+ rectangles/s \| 0x03 [0-9.]+ [kM]?B/s 0x81 [0-9.]+ [kM]?B/s 0x02 [0-9.]+ [kM]?B/s)");
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& text : lines) EXPECT_TRUE(std::regex_match(text, line)) << text;

  // A slow build may spend a second on one large send: the rectangles and
  // pixel bytes are counted over three.
  run = machine.Ctl("watch --seconds 3 --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  double rectangles = 0;
  double pixelBytes = 0;
  for (const std::string& text : Lines(run.out)) {
    const nlohmann::json second = nlohmann::json::parse(text);
    EXPECT_EQ(second["worker"], "primary");
    EXPECT_EQ(second["mode"], 22);
    EXPECT_GT(second["frames_per_second"].get<double>(), 1.0);
    rectangles += second["rectangles_per_second"].get<double>();
    pixelBytes += second["pipes"][2]["bytes_per_second"].get<double>();
  }
  EXPECT_EQ(Lines(run.out).size(), 3u);
  EXPECT_GT(rectangles, 0.0);
  EXPECT_GT(pixelBytes, 100e3);

  // On a terminal the line is redrawn in place: a carriage return before it, the rest of the line erased after.
  if (OnPath("script")) {
    run = RunShell(dir, "script -qec '" + std::string(USBDISP_BINARY) + " ctl --connect " + machine.SocketPath() +
                            " watch --seconds 2' /dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("^\rmode 1024x768 [^\r\n]*\x1b\\[K\rmode 1024x768 [^\r\n]*\x1b\\[K\r?\n$")))
        << run.out;
  }
}

}  // namespace
}  // namespace tools::testing
