// The client-call harness's oracles: the screen model and the adapter's
// complaints. After an input, the active client's desktop is drawn with a
// known pattern and sent whole (a display power-up clears the frame and
// queues the whole desktop); once the worker has sent it, the adapter's
// visible frame must be what the screen model states for the settings the
// input left. Any protocol error the adapter recorded is a finding too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "device/device_extension.h"
#include "emulator/adapter.h"
#include "sim/display_client.h"
#include "sim/machine.h"
#include "tests/support/screen_model.h"

namespace usbdisp::fuzz {

// The settings the driver places the desktop with, as the model takes them.
testing::ScreenSettings SettingsOf(DeviceExtension* extension);

// The screen check, kept from one input to the next so that most of an
// input's cost is the send: it draws one of two fixed patterns in turn
// (so a frame the send left as it was cannot match), paints the model's
// frame for a pattern only when the settings changed since it last did,
// and reads the adapter's frame into one buffer.
class ScreenCheck {
 public:
  // Empty when the visible frame is the model's; else what differed, with
  // the settings. Skipped (empty) while no mode is set or the device is not
  // working.
  std::string Run(sim::Machine& machine, const emu::Adapter& adapter, plat::FileObject* file,
                  sim::KernelDisplayClient& active);

 private:
  struct Desktop {
    testing::ScreenSettings settings;
    std::uint32_t bitsPerPixel = 0;
    std::size_t bufferBytes = 0;  // the client's frame buffer
    friend bool operator==(const Desktop&, const Desktop&) = default;
  };

  // The pattern, the model's frame and the slack for `desktop` and this turn.
  void Prepare(const Desktop& desktop);
  std::string SendAndCompare(sim::Machine& machine, const emu::Adapter& adapter, plat::FileObject* file,
                             sim::KernelDisplayClient& active);

  Desktop desktop_;
  std::size_t drawn_ = 0;  // desktop bytes the pattern covers
  unsigned turn_ = 0;
  bool painted_[2] = {false, false};
  bool fits_[2] = {false, false};  // the shown desktop lies inside the client's buffer
  std::vector<std::uint8_t> patterns_[2];
  testing::FramePicture expected_[2];
  std::vector<std::size_t> slack_;  // pixels the model leaves to the driver
  testing::FramePicture actual_;
};

// What the adapter made of the transfers up to its first complaint among
// those the bus still holds (the last `before` of them), one line each, for
// a finding's message.
std::string AdapterEventsBeforeComplaint(sim::Machine& machine, std::size_t before);

// Collects the adapter's complaints from the protocol-error sink.
void CollectComplaints();
std::vector<std::string> TakeComplaints();

}  // namespace usbdisp::fuzz
