// The update engine end to end: a full-screen post through the worker and
// the simulated bus, with the adapter decoding the pixels or the bus
// discarding them. Process CPU time is what the driver's threads (and the
// bus's) spend per full update.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "emulator/adapter.h"
#include "emulator/bandwidth_model.h"
#include "hw/mode_set.h"
#include "platform/host/host.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"
#include "update/update_queue.h"
#include "update/worker_control.h"

namespace {

constexpr std::uint8_t kDataEndpoint = 0x02;
constexpr std::uint32_t kMode1024x768x32 = 22;
constexpr std::uint32_t kMode1920x1080x32 = 87;

// The emulated adapter, whose pixel stream can be thrown away unread so
// that only the driver's and the bus's work is measured.
class CountingDevice : public sim::EmulatorDevice {
 public:
  CountingDevice(emu::Adapter& adapter, bool discard) : EmulatorDevice(adapter), discard_(discard) {}
  sim::TransferOutcome BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) override {
    if (endpoint == kDataEndpoint) {
      dataBytes_ += length;
      if (discard_) return {sim::TransferOutcome::Ok, length};
    }
    return EmulatorDevice::BulkOut(endpoint, data, length);
  }
  std::uint64_t DataBytes() const { return dataBytes_.load(); }

 private:
  bool discard_;
  std::atomic<std::uint64_t> dataBytes_{0};
};

void FullUpdates(benchmark::State& state, std::uint32_t mode, bool discard) {
  plat::host::ResetHost();
  emu::Adapter adapter;
  CountingDevice device(adapter, discard);
  sim::MachineOptions options;
  options.driverEntry = usbdisp::DriverEntry;
  sim::Machine machine(device, options);
  if (machine.Boot() != plat::kStatusSuccess) {
    state.SkipWithError("the machine did not start");
    return;
  }
  plat::DeviceObject* fdo = machine.FunctionDevice();
  usbdisp::DeviceExtension* extension = usbdisp::ExtensionOf(fdo);
  usbdisp::SetDisplayMode(fdo, mode);
  std::vector<std::uint8_t> desktop(static_cast<std::size_t>(extension->FramePitch) * extension->VisibleHeight, 0x3C);
  usbdisp::StartUpdateWorker(fdo, desktop.data());
  const usbdisp::UpdateRectangle whole = {0, 0, static_cast<std::int32_t>(extension->VisibleWidth),
                                          static_cast<std::int32_t>(extension->VisibleHeight)};
  const std::uint64_t frameBytes = 21 + std::uint64_t{extension->VisibleWidth} * extension->VisibleHeight * 3;
  for (auto _ : state) {
    const std::uint64_t target = device.DataBytes() + frameBytes;
    usbdisp::PostUpdateRectangle(fdo, &whole);
    // Sleeps rather than spins, so the process CPU time is the driver's.
    while (device.DataBytes() < target) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  usbdisp::StopUpdateWorker(fdo);
  machine.Remove();
  machine.UnloadDriver();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes));
  // What a real USB 2.0 high-speed bus would allow for the same bytes.
  const double busSeconds = static_cast<double>(emu::BulkTransferTimeNs(frameBytes, 512, false)) * 1e-9;
  state.counters["usb2_fps"] = 1.0 / busSeconds;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Worker1080pBusDiscards(benchmark::State& state) { FullUpdates(state, kMode1920x1080x32, true); }
void BM_WholePath768p(benchmark::State& state) { FullUpdates(state, kMode1024x768x32, false); }
void BM_WholePath1080p(benchmark::State& state) { FullUpdates(state, kMode1920x1080x32, false); }

BENCHMARK(BM_Worker1080pBusDiscards)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WholePath768p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WholePath1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
