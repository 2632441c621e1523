// The emulated adapter behind a mask of lies read from a fuzz input: changed
// descriptor bytes, and for chosen IN and OUT transfers (by index since the
// plug) a stall, a short answer, bytes of the input instead of the reply, or
// no answer at all. Everything else is the adapter's own answer.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "emulator/adapter.h"
#include "fuzz/fuzz_input.h"
#include "sim/emulator_device.h"

namespace usbdisp::fuzz {

enum class Lie : std::uint8_t { Truth, Stall, Short, Garbage, Silence };
constexpr int kLieKinds = 5;

struct TransferLie {
  Lie kind = Lie::Truth;
  std::uint32_t length = 0;           // Short: bytes still moved
  std::vector<std::uint8_t> garbage;  // Garbage: the bytes sent instead (IN only)
};

struct DescriptorPatch {
  bool configuration = false;  // else the device descriptor
  std::uint16_t offset = 0;
  std::uint8_t value = 0;
};

struct LiePlan {
  std::vector<DescriptorPatch> patches;
  std::map<std::uint32_t, TransferLie> inLies;   // by IN transfer index
  std::map<std::uint32_t, TransferLie> outLies;  // by OUT transfer index
};

// Reads a plan; the rest of the input is left for the caller.
LiePlan ReadLiePlan(FuzzInput& in);
void WriteLiePlan(const LiePlan& plan, FuzzInputWriter& out);

class LyingDevice : public sim::EmulatorDevice {
 public:
  explicit LyingDevice(emu::Adapter& adapter) : sim::EmulatorDevice(adapter) {}

  // A new plug: the adapter at power-on, the counters at 0, the plan in force.
  void Plug(LiePlan plan);

  std::vector<std::uint8_t> DeviceDescriptor() override;
  std::vector<std::uint8_t> ConfigurationDescriptor(std::uint8_t index) override;
  sim::TransferOutcome BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) override;
  sim::TransferOutcome BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity) override;

 private:
  std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, bool configuration) const;

  std::mutex lock_;
  LiePlan plan_;
  std::uint32_t inCount_ = 0;
  std::uint32_t outCount_ = 0;
};

}  // namespace usbdisp::fuzz
