// The live view seen by a real VNC client: vncsnapshot captures a running
// machine's screen, which must be the picture the machine's own screenshot
// shows (within the capture's JPEG tolerance) and must follow mode sets.
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "emulator/png_writer.h"
#include "tests/tools/running_machine.h"

namespace tools::testing {
namespace {

constexpr std::chrono::seconds kCaptureDeadline{15};
// JPEG at quality 100 with chroma subsampling: smooth areas stay within a
// few levels, the edges between bars spread over a couple of pixels.
constexpr double kMeanDifferenceLimit = 3.0;
constexpr int kLargeDifference = 48;
constexpr double kLargeDifferenceShare = 0.02;

struct JpegErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg reports errors by calling this; it must not return.
void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrorExit*>(info->err)->jump, 1); }

std::optional<emu::Image> ReadJpeg(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  jpeg_decompress_struct info{};
  JpegErrorExit error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  emu::Image image{info.output_width, info.output_height, {}};
  image.rgb.resize(std::size_t{image.width} * image.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.rgb.data() + std::size_t{info.output_scanline} * image.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return image;
}

struct Difference {
  double mean;
  double largeShare;  // share of samples off by more than kLargeDifference
};

Difference Compare(const emu::Image& a, const emu::Image& b) {
  std::uint64_t sum = 0;
  std::uint64_t large = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    const int diff = std::abs(int{a.rgb[i]} - int{b.rgb[i]});
    sum += static_cast<std::uint64_t>(diff);
    if (diff > kLargeDifference) ++large;
  }
  const auto samples = static_cast<double>(std::max<std::size_t>(1, a.rgb.size()));
  return {static_cast<double>(sum) / samples, static_cast<double>(large) / samples};
}

bool Matches(const emu::Image& capture, const emu::Image& own) {
  if (capture.width != own.width || capture.height != own.height) return false;
  const Difference difference = Compare(capture, own);
  return difference.mean <= kMeanDifferenceLimit && difference.largeShare <= kLargeDifferenceShare;
}

// Captures until the picture matches the machine's own screenshot; the view
// refreshes a few times a second, so the first capture may still be older.
std::optional<emu::Image> CaptureMatching(const ScratchDirectory& dir, int display, const emu::Image& own) {
  std::optional<emu::Image> capture;
  const auto deadline = std::chrono::steady_clock::now() + kCaptureDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    const ToolRun run = RunShell(dir, "vncsnapshot -quiet -allowblank -quality 100 127.0.0.1:" +
                                          std::to_string(display) + " snap.jpg");
    if (run.exitCode == 0) {
      capture = ReadJpeg(dir / "snap.jpg");
      if (capture && Matches(*capture, own)) return capture;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return capture;
}

TEST(UsbdispLiveView, VncSnapshotShowsTheScreenAndFollowsModeSets) {
  if (!OnPath("vncsnapshot")) GTEST_SKIP() << "vncsnapshot is not installed";
  ScratchDirectory dir;
  const ViewMachine view = StartOnFreeDisplay(dir, [](int d) { return "--vnc 127.0.0.1:" + std::to_string(d); });
  RunningMachine& machine = *view.machine;
  const int display = view.display;
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  EXPECT_TRUE(machine.Out().find("VNC view on 127.0.0.1:" + std::to_string(5900 + display)) != std::string::npos)
      << machine.Out();

  struct Step {
    const char* words;
    unsigned width;
    unsigned height;
  };
  const Step steps[] = {
      {"set-mode 1024x768@60 -- test-pattern -- screenshot own.png", 1024, 768},
      // The second mode set clears the frame: the view shrinks and goes black.
      {"set-mode 800x600@75 -- screenshot own.png", 800, 600},
      {"test-pattern -- screenshot own.png", 800, 600},
  };
  for (const Step& step : steps) {
    const ToolRun run = machine.Ctl(step.words);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto own = emu::ReadPngFile((dir / "own.png").string());
    ASSERT_TRUE(own.has_value());
    ASSERT_EQ(own->width, step.width);
    const auto capture = CaptureMatching(dir, display, *own);
    ASSERT_TRUE(capture.has_value()) << step.words << ": vncsnapshot captured nothing";
    EXPECT_EQ(capture->width, step.width) << step.words;
    EXPECT_EQ(capture->height, step.height) << step.words;
    const Difference difference = Compare(*capture, *own);
    EXPECT_LE(difference.mean, kMeanDifferenceLimit) << step.words;
    EXPECT_LE(difference.largeShare, kLargeDifferenceShare) << step.words;
  }
  ASSERT_EQ(machine.Ctl("quit").exitCode, 0);
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
}

}  // namespace
}  // namespace tools::testing
