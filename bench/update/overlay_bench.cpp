// Overlay frames and images through the driver, per frame: a client's
// record posted, the worker's gathering, shrinking or conversion into the
// staging buffer, and the transfers on a bus that discards the pixels.
// Process CPU time is what the driver's threads (and the bus's) spend; the
// plain 32-to-24-bit conversion of the same pixels stands beside them.
#include <vector>

#include "bench/update/bench_machine.h"
#include "client/image_post.h"
#include "client/worker_requests.h"
#include "public/image_request.h"
#include "sim/client_video.h"
#include "sim/test_clip.h"
#include "update/pixel_convert.h"
#include "update/worker_control.h"

namespace {

// The bus discards the pixels but, unlike in the encoding benchmark, does not complete transfers
// on the submitting thread, so switches to the bus thread are part of the measured time.
struct Started {
  bench::BenchMachine machine{true};
  std::vector<std::uint8_t> desktop;

  // A 1024x768 32-bit mode with the worker running.
  bool Start() {
    if (!machine.Started()) return false;
    // The mode comes first: the desktop buffer is sized from the pitch and height read after it.
    usbdisp::SetDisplayMode(machine.Device(), bench::kMode1024x768x32);
    usbdisp::DeviceExtension* extension = machine.Extension();
    desktop.assign(static_cast<std::size_t>(extension->FramePitch) * extension->VisibleHeight, 0x3C);
    return usbdisp::StartUpdateWorker(machine.Device(), desktop.data());
  }
  // The worker holds a pointer into desktop, so it is stopped here, before the members are
  // destroyed: desktop is freed first, then the machine is removed.
  ~Started() {
    if (machine.Started()) usbdisp::StopUpdateWorker(machine.Device());
  }
};

// Posts the same record again and again, one frame in flight at a time. A frame counts as finished
// when the device has received a further register list on the command endpoint, so no byte count
// has to be predicted for the different formats and window sizes.
void OverlayFrames(benchmark::State& state, sim::ClipFormat format, std::uint32_t width, std::uint32_t height,
                   usbdisp::UpdateRectangle window) {
  const sim::TestClip clip(format, width, height, 1);
  Started started;
  if (!started.Start()) {
    state.SkipWithError("the machine did not start");
    return;
  }
  sim::OverlayPlacement placement;
  placement.window = window;
  // Built once outside the loop, so that only the driver's handling of the record is timed.
  const auto record = sim::BuildOverlayRecord(clip, clip.Frame(0), placement);
  const std::uint64_t before = started.machine.Counts().DataBytes();
  for (auto _ : state) {
    // Read before the post: a list that arrives before WaitFor starts then already satisfies the
    // test instead of being missed.
    const std::uint64_t lists = started.machine.Counts().RegisterLists();
    if (!usbdisp::PostOverlayRequest(started.machine.Device(), record.data())) {
      state.SkipWithError("the driver refused the overlay request");
      // SkipWithError does not leave the loop by itself, and waiting for the list of a refused
      // request could block for good.
      break;
    }
    started.machine.Counts().WaitFor([&] { return started.machine.Counts().RegisterLists() > lists; });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(started.machine.Counts().DataBytes() - before));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OverlayYuv720x480Into1024x768(benchmark::State& state) {
  OverlayFrames(state, sim::ClipFormat::Yuy2, 720, 480, {0, 0, 1024, 768});
}
void BM_OverlayYuv720x480ShrunkTo320x240(benchmark::State& state) {
  // The window is left, top, right, bottom: 420 - 100 = 320 wide and 340 - 100 = 240 high.
  OverlayFrames(state, sim::ClipFormat::Yuy2, 720, 480, {100, 100, 420, 340});
}
void BM_Overlay32Bit1280x720FullScreen(benchmark::State& state) {
  OverlayFrames(state, sim::ClipFormat::Rgb32, 1280, 720, {0, 0, 1024, 768});
}

// An image's end is told by its byte count, not by a register list. WaitFor returns only once the
// full count has come, so `sent` must not exceed what the driver really sends for one image.
void BM_Image32Bit640x480(benchmark::State& state) {
  const sim::ClientImage image = sim::GeneratedImage(640, 480, usbdisp::kImageFormatBgrx32);
  Started started;
  if (!started.Start()) {
    state.SkipWithError("the machine did not start");
    return;
  }
  const auto record = sim::BuildImageRecord(image, {100, 100, 740, 580});
  // The window is as large as the image (740 - 100 by 580 - 100), so this is 21 + 640 * 480 * 3 =
  // 921621 bytes.
  const std::uint64_t sent = bench::kHeaderBytes + std::uint64_t{640} * 480 * 3;
  for (auto _ : state) {
    const std::uint64_t target = started.machine.Counts().DataBytes() + sent;
    usbdisp::PostImageRequest(started.machine.Device(), record.data());
    started.machine.Counts().WaitFor([&] { return started.machine.Counts().DataBytes() >= target; });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sent));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The conversion alone, on the pixels of the 32-bit overlay frame.
void BM_Convert32To24Of1280x720(benchmark::State& state) {
  const sim::TestClip clip(sim::ClipFormat::Rgb32, 1280, 720, 1);
  const sim::ClipFrame& frame = clip.Frame(0);
  std::vector<std::uint8_t> out(std::size_t{frame.width} * frame.height * 3);
  for (auto _ : state) {
    // The output rows are packed, 1280 * 3 = 3840 bytes apart; the source rows keep the clip's own
    // pitch.
    usbdisp::Convert32To24(out.data(), frame.bytes.data(), static_cast<std::int32_t>(frame.width * 3),
                           static_cast<std::int32_t>(frame.pitch), static_cast<std::int32_t>(frame.width),
                           static_cast<std::int32_t>(frame.height));
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the 32-bit input, while the benchmarks above count bytes sent to the device, so the
  // byte rates do not compare directly; the times do.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.bytes.size()));
}

// The work is done on other threads while this one sleeps, hence the CPU time of the whole
// process; real time makes fps a rate per elapsed second.
BENCHMARK(BM_OverlayYuv720x480Into1024x768)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_OverlayYuv720x480ShrunkTo320x240)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Overlay32Bit1280x720FullScreen)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Image32Bit640x480)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// Runs wholly on the calling thread, so the default CPU time covers it.
BENCHMARK(BM_Convert32To24Of1280x720)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
