// Desktop workloads recorded from an X screen and played back through the
// display client: the updates compose the recorded final frame, and the
// adapter ends up showing exactly that frame, for a recording made here and
// for every committed one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "sim/x_desktop/desktop_recorder.h"
#include "sim/x_desktop/recording_player.h"
#include "tests/sim/x_desktop/x_desktop_fixture.h"
#include "tests/support/frame_compare.h"

namespace usbdisp::testing {
namespace {

constexpr auto kFrameLimit = std::chrono::seconds(20);

using Recordings = XDesktopMachine;

// Plays the file through the client as fast as it goes; the final frame.
std::vector<std::uint8_t> Replay(const std::string& path, sim::KernelDisplayClient& client,
                                 std::uint64_t* posted = nullptr) {
  std::string error;
  auto reader = sim::RecordingReader::Open(path, &error);
  EXPECT_NE(reader, nullptr) << error;
  if (!reader) return {};
  sim::RecordingPlayer player(*reader, client);
  EXPECT_TRUE(player.Start(&error)) << error;
  EXPECT_TRUE(player.PlayAll(false, &error)) << error;
  EXPECT_EQ(player.FinalFrame().areas.size(), 1u);
  if (posted != nullptr) *posted = player.RectanglesPosted();
  return player.FinalFrame().areas.empty() ? std::vector<std::uint8_t>{} : player.FinalFrame().areas[0].pixels;
}

TEST_F(Recordings, ARecordingOfAnXScreenReplaysToItsFinalFrame) {
  StartServer();
  if (IsSkipped()) return;
  std::string error;
  auto screen = sim::XScreen::Open(server_->Display(), &error);
  ASSERT_NE(screen, nullptr) << error;
  const std::string path = ::testing::TempDir() + "x-recording-" + std::to_string(::getpid()) + ".udrec";
  auto writer = sim::RecordingWriter::Create(path, {screen->Width(), screen->Height(), screen->BitsPerPixel()}, &error);
  ASSERT_NE(writer, nullptr) << error;
  std::atomic<bool> stop{false};
  sim::RecordingTotals totals;
  bool recorded = false;
  std::thread recorder([&] {
    recorded = sim::RecordDesktop(*screen, *writer, std::chrono::seconds(20), stop, &totals, &error);
  });
  painter_->DrawTestWindow(40, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  painter_->DrawTestWindow(520, 400);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  recorder.join();
  ASSERT_TRUE(recorded) << error;
  // The first window may be drawn before the recorder's whole screen; the
  // second comes 200 ms later as damage of its own.
  EXPECT_GE(totals.updates, 2u) << "the whole screen, then the damage of the windows";
  const std::vector<std::uint8_t> root = painter_->RootPixels();

  sim::KernelDisplayClient& client = Client(sim::ClientRole::Primary);
  std::uint64_t posted = 0;
  const std::vector<std::uint8_t> final = Replay(path, client, &posted);
  std::remove(path.c_str());
  EXPECT_EQ(final, root) << "the final frame is the X screen at the end";
  EXPECT_EQ(posted, totals.areas);
  EXPECT_EQ(WaitForVisibleFrame(adapter_, kScreenWidth, kScreenHeight, final.data(), kFrameLimit), "");
}

TEST_F(Recordings, EveryCommittedWorkloadReplaysExactly) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(USBDISP_WORKLOADS)) {
    if (entry.path().extension() == ".udrec") paths.push_back(entry.path().string());
  }
  ASSERT_FALSE(paths.empty()) << "no recordings in " << USBDISP_WORKLOADS;
  sim::KernelDisplayClient& client = Client(sim::ClientRole::Primary);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::vector<std::uint8_t> final = Replay(path, client);
    ASSERT_EQ(final.size(), std::size_t{client.Width()} * client.Height() * 4);
    EXPECT_EQ(WaitForVisibleFrame(adapter_, client.Width(), client.Height(), final.data(), kFrameLimit), "");
  }
}

}  // namespace
}  // namespace usbdisp::testing
