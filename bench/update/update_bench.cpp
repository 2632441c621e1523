// The update engine end to end: a full-screen post through the worker and
// the simulated bus, with the adapter decoding the pixels or the bus
// discarding them. Process CPU time is what the driver's threads (and the
// bus's) spend per full update. With the bus discarding, the worker's
// transfers complete on its own thread: the figure is the worker's work
// without the simulated host controller's thread switches; it stands
// against a bare Convert32To24 of the same frame, the work no update can
// skip.
#include <vector>

#include "bench/pixels/machine_info.h"
#include "bench/pixels/ratio_reporter.h"
#include "bench/update/bench_machine.h"
#include "emulator/bandwidth_model.h"
#include "update/pixel_convert.h"
#include "update/pixel_kernel_choice.h"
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
    machine.Counts().WaitForDataBytes(target);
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

// The conversion alone, of a full 1080p frame like the desktop above, with
// the form the driver's start chose.
void BM_Convert32To24Of1080p(benchmark::State& state) {
  constexpr int kWidth = 1920;
  constexpr int kHeight = 1080;
  const std::vector<std::uint8_t> frame(std::size_t{kWidth} * kHeight * 4, 0x3C);
  std::vector<std::uint8_t> out(std::size_t{kWidth} * kHeight * 3);
  for (auto _ : state) {
    usbdisp::Convert32To24(out.data(), frame.data(), kWidth * 3, kWidth * 4, kWidth, kHeight);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_Worker1080pBusDiscards)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WholePath768p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WholePath1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Convert32To24Of1080p)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  usbdisp::bench::PrintMachine();
  // The forms the driver's start chooses, for the bare conversion too.
  std::vector<std::uint8_t> scratch(usbdisp::pixel_kernels::kCalibrationScratchBytes);
  usbdisp::pixel_kernels::ChoosePixelKernels(usbdisp::pixel_kernels::kSettingAuto, scratch.data(), scratch.size());
  usbdisp::bench::RatioReporter reporter({{"BM_Worker1080pBusDiscards/process_time/real_time", "BM_Convert32To24Of1080p", 1.25}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
