// Several emulated adapters on one simulated machine, one driver: each its
// own bus port, device, tool handle and primary display client, and each
// screen checked whole against the screen model for its own client.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/adapter.h"
#include "sim/display_client.h"
#include "sim/emulator_device.h"
#include "tests/support/machine_harness.h"
#include "tests/support/screen_model.h"

namespace usbdisp::testing {

// What one adapter shows: the client's mode and the turn set by a tool.
struct ScreenSetup {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bitsPerPixel;
  std::uint32_t rotation;
};

class AdapterSet {
 public:
  // Boots the driver with `count` adapters, each started with its client
  // connected and registered.
  explicit AdapterSet(std::size_t count, double clockScale = kMachineClockScale);
  // Every device still present is removed (and checked gone), then the
  // driver is unloaded (and checked for pool left).
  ~AdapterSet();
  AdapterSet(const AdapterSet&) = delete;
  AdapterSet& operator=(const AdapterSet&) = delete;

  std::size_t Count() const { return slots_.size(); }
  sim::Machine& Machine(std::size_t k) { return harness_->Machine().Adapter(k); }
  emu::Adapter& Emulator(std::size_t k) { return slots_[k]->adapter; }
  sim::KernelDisplayClient& Client(std::size_t k) { return *slots_[k]->client; }
  DeviceExtension* Extension(std::size_t k);

  // A tool's request with one 32-bit value on adapter k's own handle.
  plat::NtStatus SetValue(std::size_t k, std::uint32_t code, std::uint32_t value);
  // Turns adapter k, sets the client's mode, draws a pattern (seeded by k),
  // starts its updates and posts the whole desktop, and waits until the
  // worker has sent it; false at the first step that failed.
  bool Show(std::size_t k, const ScreenSetup& setup);
  // Posts `count` rectangles of seeded sizes on adapter k's desktop, ten at
  // a time. With Drawing::Fill each batch is first filled with seeded
  // colours, and the next is drawn only once the worker has sent it (passes
  // behind the posts): a client drawing where its worker reads is the
  // client's own race, which ThreadSanitizer would report. Drawing::None
  // posts the desktop as it is.
  enum class Drawing : bool { None, Fill };
  void Stream(std::size_t k, std::uint32_t seed, int count, Drawing drawing = Drawing::Fill);

  // The cable of adapter k comes out, with surprise removal and removal.
  bool Unplug(std::size_t k);
  // Adapter k is plugged in again: its device is added and started.
  plat::NtStatus Replug(std::size_t k);

  // The frame the model says adapter k shows for its client's desktop.
  FramePicture Expected(std::size_t k) const;
  // Once adapter k's worker has sent what it took (register reads behind
  // its passes), before its idle refresh is due: the visible frame against
  // the model; empty when equal. A lost rectangle shows here, since the
  // refresh that would repair it has not come unless the host stalled.
  std::string CompareAfterWork(std::size_t k);
  // Once the worker is idle and its whole-desktop refresh has gone out.
  std::string CompareWhenIdle(std::size_t k);
  FramePicture ReadFrame(std::size_t k) const;

 private:
  struct Slot {
    emu::Adapter adapter;
    sim::EmulatorDevice device{adapter};
    plat::FileObject* file = nullptr;
    std::unique_ptr<sim::KernelDisplayClient> client;
    ScreenSettings settings;
  };
  void OpenAndConnect(std::size_t k);

  // The devices on the buses go before the slots that hold them.
  std::vector<std::unique_ptr<Slot>> slots_;
  std::unique_ptr<MachineHarness> harness_;
};

}  // namespace usbdisp::testing
