// The driver on the emulated adapter with a display client on a mode
// (1024x768 32-bit unless asked), turned as asked, for checks of what the
// monitor shows after overlay frames and images.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "emulator/adapter.h"
#include "sim/client_video.h"
#include "sim/display_client.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"

namespace usbdisp::video {

// The adapter, with counts of what reached it: register lists on the
// command pipe and bytes on the data pipe.
class CountingAdapter : public sim::EmulatorDevice {
 public:
  explicit CountingAdapter(emu::Adapter& adapter) : EmulatorDevice(adapter) {}
  sim::TransferOutcome BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) override;
  std::uint64_t RegisterLists() const { return registerLists_.load(); }
  std::uint64_t DataBytes() const { return dataBytes_.load(); }

 private:
  std::atomic<std::uint64_t> registerLists_{0};
  std::atomic<std::uint64_t> dataBytes_{0};
};

class VideoScreen {
 public:
  static constexpr std::uint32_t kMode1024x768x32 = 22;

  VideoScreen();
  ~VideoScreen();
  VideoScreen(const VideoScreen&) = delete;
  VideoScreen& operator=(const VideoScreen&) = delete;

  // Boots, turns the desktop, connects the client, sets the mode and
  // starts updates.
  ::testing::AssertionResult Start(std::uint32_t rotation, std::uint32_t mode = kMode1024x768x32);
  // Fills the desktop with one colour and `keyArea` with another, posts it
  // and waits until it is on the screen.
  ::testing::AssertionResult PaintDesktop(sim::Colour background, const UpdateRectangle& keyArea, sim::Colour key);
  // Posts a frame and waits for its register list.
  ::testing::AssertionResult ShowFrame(const sim::TestClip& clip, std::uint32_t frame,
                                       const sim::OverlayPlacement& placement);
  // Posts an image and waits until `pixelBytes` (and its header) arrived.
  ::testing::AssertionResult PostImage(const sim::ClientImage& image, const UpdateRectangle& destination,
                                       std::uint32_t pixelBytes);
  // Posts an image and waits until the worker has dealt with it, whatever
  // it sent.
  ::testing::AssertionResult PostImageAndSettle(const sim::ClientImage& image, const UpdateRectangle& destination);

  emu::Image Screen() const { return adapter_.ScanOut(); }
  std::uint8_t Register(std::uint16_t address) const { return adapter_.Register(address); }
  const emu::Adapter& Adapter() const { return adapter_; }
  const sim::KernelDisplayClient& Client() const { return *client_; }

 private:
  emu::Adapter adapter_;
  CountingAdapter device_{adapter_};
  std::unique_ptr<sim::Machine> machine_;
  std::unique_ptr<sim::KernelDisplayClient> client_;
  std::unique_ptr<sim::ClientVideo> video_;
};

}  // namespace usbdisp::video
