// The update engine end to end: a full-screen post through the worker and
// the simulated bus, with the adapter decoding the pixels or the bus
// discarding them. Process CPU time is what the driver's threads (and the
// bus's) spend per full update. With the bus discarding, the worker's
// transfers complete on its own thread: the figure is the worker's work
// without the simulated host controller's thread switches.
#include <vector>

#include "bench/update/bench_machine.h"
#include "emulator/bandwidth_model.h"
#include "update/update_queue.h"
#include "update/worker_control.h"

namespace {

void FullUpdates(benchmark::State& state, std::uint32_t mode, bool discard) {
  bench::BenchMachine machine(discard, /*serveOnSubmittingThread=*/discard);
  if (!machine.Started()) {
    state.SkipWithError("the machine did not start");
    return;
  }
  plat::DeviceObject* fdo = machine.Device();
  usbdisp::DeviceExtension* extension = machine.Extension();
  usbdisp::SetDisplayMode(fdo, mode);
  std::vector<std::uint8_t> desktop(static_cast<std::size_t>(extension->FramePitch) * extension->VisibleHeight, 0x3C);
  if (!usbdisp::StartUpdateWorker(fdo, desktop.data())) {
    state.SkipWithError("the update worker did not start");
    return;
  }
  const usbdisp::UpdateRectangle whole = {0, 0, static_cast<std::int32_t>(extension->VisibleWidth),
                                          static_cast<std::int32_t>(extension->VisibleHeight)};
  const std::uint64_t frameBytes = bench::kHeaderBytes + std::uint64_t{extension->VisibleWidth} * extension->VisibleHeight * 3;
  for (auto _ : state) {
    const std::uint64_t target = machine.Counts().DataBytes() + frameBytes;
    usbdisp::PostUpdateRectangle(fdo, &whole);
    machine.Counts().WaitFor([&] { return machine.Counts().DataBytes() >= target; });
  }
  usbdisp::StopUpdateWorker(fdo);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes));
  // What a real USB 2.0 high-speed bus would allow for the same bytes.
  const double busSeconds = static_cast<double>(emu::BulkTransferTimeNs(frameBytes, 512, false)) * 1e-9;
  state.counters["usb2_fps"] = 1.0 / busSeconds;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Worker1080pBusDiscards(benchmark::State& state) { FullUpdates(state, bench::kMode1920x1080x32, true); }
void BM_WholePath768p(benchmark::State& state) { FullUpdates(state, bench::kMode1024x768x32, false); }
void BM_WholePath1080p(benchmark::State& state) { FullUpdates(state, bench::kMode1920x1080x32, false); }

BENCHMARK(BM_Worker1080pBusDiscards)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WholePath768p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WholePath1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
