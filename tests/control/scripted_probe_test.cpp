// The companion probe against a scripted adapter whose I2C master reports
// "no acknowledge" for a chosen number of address phases.
#include <atomic>
#include <limits>

#include "public/ioctl_codes.h"
#include "sim/scripted_device.h"
#include "tests/support/machine_harness.h"
#include "tests/control/bare_device.h"

namespace usbdisp::testing {
namespace {

constexpr std::uint8_t kRegisterReadOpcode = 0x05;
constexpr std::uint8_t kRegisterWriteOpcode = 0x02;
constexpr std::uint8_t kEdidReadOpcode = 0x23;
constexpr std::uint8_t kConfigReadOpcode = 0x25;
constexpr std::uint16_t kI2cCommandStatus = 0xFCE4;
constexpr std::uint8_t kStartCommand = 0x90;
constexpr std::uint8_t kNoAcknowledge = 0x80;
constexpr std::size_t kBlockReply = 512;

// Answers every register read (0 unless it is the I2C status), every block
// read with zeros, and counts the address phases once armed.
class ProbeScript {
 public:
  explicit ProbeScript(sim::ScriptedDevice& device) : device_(device) {
    device_.SetOutHandler([this](std::uint8_t endpoint, std::span<const std::uint8_t> data) {
      if (endpoint == kCommandEndpoint && !data.empty()) Answer(data);
      return sim::TransferOutcome{sim::TransferOutcome::Ok, data.size()};
    });
  }
  // The first `refusals` address phases from now are not acknowledged.
  void Arm(int refusals) {
    starts_ = 0;
    refusals_ = refusals;
    armed_ = true;
  }
  int Starts() const { return starts_; }

 private:
  void Answer(std::span<const std::uint8_t> data) {
    if (data[0] == kRegisterReadOpcode && data.size() >= 3) {
      const auto address = static_cast<std::uint16_t>(data[1] | data[2] << 8);
      const bool refusing = armed_ && address == kI2cCommandStatus && starts_ <= refusals_;
      device_.QueueIn(kReplyEndpoint, {static_cast<std::uint8_t>(refusing ? kNoAcknowledge : 0)});
    } else if (data[0] == kRegisterWriteOpcode && data.size() == 6) {
      const auto address = static_cast<std::uint16_t>(data[3] << 8 | data[4]);
      if (armed_ && address == kI2cCommandStatus && data[5] == kStartCommand) ++starts_;
    } else if (data[0] == kEdidReadOpcode || data[0] == kConfigReadOpcode) {
      device_.QueueIn(kReplyEndpoint, std::vector<std::uint8_t>(kBlockReply, 0));
    }
  }

  sim::ScriptedDevice& device_;
  std::atomic<bool> armed_{false};
  std::atomic<int> starts_{0};
  std::atomic<int> refusals_{0};
};

struct ProbeCase {
  const char* name;
  int refusals;
  plat::NtStatus status;
  int starts;
};

constexpr ProbeCase kProbes[] = {
    {"answers at once", 0, plat::kStatusSuccess, 1},
    {"answers on the tenth try", 9, plat::kStatusSuccess, 10},
    {"never answers", std::numeric_limits<int>::max(), plat::kStatusUnsuccessful, 10},
};

TEST(ScriptedProbe, TriesUpToTenTimes) {
  for (const ProbeCase& each : kProbes) {
    SCOPED_TRACE(each.name);
    sim::ScriptedDevice device;
    ProbeScript script(device);
    MachineHarness harness(device);
    script.Arm(each.refusals);
    const std::vector<std::uint8_t> input = Le32Bytes({0xA1B2C3D4});
    ToolOutcome outcome = harness.Control(kIoctlProbeCompanion, input, 4);
    EXPECT_EQ(outcome.status, each.status);
    EXPECT_EQ(outcome.information, 4u);
    EXPECT_EQ(script.Starts(), each.starts);
    if (outcome.status == plat::kStatusSuccess) {
      EXPECT_EQ(outcome.output, input);  // the buffer is left as it came
    }
  }
}

}  // namespace
}  // namespace usbdisp::testing
