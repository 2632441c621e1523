// The browser view of a running machine: its noVNC page, opened in headless
// Chromium, connects, and its canvas read back as PNG equals the machine's
// own screenshot pixel for pixel.
#include <unistd.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "emulator/png_writer.h"
#include "tests/tools/running_machine.h"

namespace tools::testing {
namespace {

constexpr char kWebViewLine[] = "web view: ";
constexpr std::size_t kBytesPerPixel = 3;

// Cuts out the text between the marker and the end of its line: in "web view: abc" plus a newline,
// the marker starts at 0, the text at 10 and the newline is at 13, so 3 characters are taken.
// Without a newline the count becomes huge and substr stops at the end of the greeting.
std::string WebUrl(const std::string& greeting) {
  const auto start = greeting.find(kWebViewLine);
  if (start == std::string::npos) return {};
  const auto begin = start + std::string(kWebViewLine).size();
  return greeting.substr(begin, greeting.find('\n', begin) - begin);
}

// Counts pixels with at least one differing colour byte. It stops at the end of the shorter
// picture, so the sizes must be compared beforehand.
std::size_t DifferentPixels(const emu::Image& a, const emu::Image& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + kBytesPerPixel <= a.rgb.size() && i + kBytesPerPixel <= b.rgb.size();
       i += kBytesPerPixel) {
    if (!std::equal(a.rgb.begin() + i, a.rgb.begin() + i + kBytesPerPixel, b.rgb.begin() + i)) ++count;
  }
  return count;
}

TEST(BrowserView, NoVncCanvasEqualsTheScreenshot) {
  const std::filesystem::path modules = USBDISP_NODE_MODULES;
  if (!OnPath("node") || !OnPath("chromium") || !std::filesystem::exists(modules / "puppeteer-core")) {
    GTEST_SKIP() << "node, chromium or puppeteer-core (in " << modules << ") is missing: run scripts/setup";
  }
  ScratchDirectory dir;
  const ViewMachine view =
      StartOnFreeDisplay(dir, [](int d) { return "--vnc 127.0.0.1:" + std::to_string(d) + " --web"; });
  RunningMachine& machine = *view.machine;
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const std::string url = WebUrl(machine.Out());
  ASSERT_FALSE(url.empty()) << machine.Out();

  // The reference picture is taken before the browser starts, and nothing is drawn in between.
  const ToolRun drawn = machine.Ctl("set-mode 1024x768@60 -- test-pattern -- screenshot own.png");
  ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
  const ToolRun browser = RunShell(dir, std::string("node ") + USBDISP_BROWSER_CHECK + " " + modules.string() + " '" +
                                            url + "' own.png canvas.png");
  // Not fatal, so that the check for a missing canvas below still runs and adds its own message.
  EXPECT_EQ(browser.exitCode, 0) << browser.out << browser.err;

  const auto own = emu::ReadPngFile((dir / "own.png").string());
  const auto canvas = emu::ReadPngFile((dir / "canvas.png").string());
  ASSERT_TRUE(own.has_value());
  ASSERT_TRUE(canvas.has_value()) << "the browser wrote no canvas: " << browser.err;
  EXPECT_EQ(canvas->width, 1024u);
  EXPECT_EQ(canvas->height, 768u);
  // Fatal, because pictures of different shapes can hold equally many bytes and a pixel count
  // would then mean nothing.
  ASSERT_EQ(canvas->width, own->width);
  ASSERT_EQ(canvas->height, own->height);
  EXPECT_EQ(DifferentPixels(*canvas, *own), 0u);

  ASSERT_EQ(machine.Ctl("quit").exitCode, 0);
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
}

}  // namespace
}  // namespace tools::testing
