// The committed desktop workloads (workloads/*.udrec) replayed through a
// display client at their recorded pace, on the started driver with the
// bus throwing the pixel stream away as it comes (its transfers complete on
// the worker's thread), one benchmark per recording. Counters:
//   posted, sent      rectangles posted through slot 6, and pixel
//                     rectangles the worker sent after merging
//   data_Bps          DataPipe bytes per second of the recording
//   worker_cpu        CPU seconds per second of the recording spent outside
//                     the replaying thread: the worker (with the bus's work)
//   usb2_ups          updates per second a USB 2.0 high-speed bus would
//                     carry with these bytes (512-byte packets)
//   bus_share         the share of the recording's time that bus would be busy
#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <string>

#include "bench/update/bench_machine.h"
#include "emulator/bandwidth_model.h"
#include "sim/display_client.h"
#include "sim/x_desktop/recording_player.h"

namespace {

constexpr std::uint16_t kHighSpeedPacket = 512;
constexpr std::size_t kPixelRectangleHeaderBytes = 21;

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts the pixel-rectangle headers and the bus time of every OUT transfer.
class BusCounter : public sim::TransferObserver {
 public:
  void OnSubmit(const sim::TransferRecord&, std::span<const std::uint8_t>) override {}
  void OnComplete(const sim::TransferRecord& record, std::span<const std::uint8_t>) override {
    if (record.endpoint == bench::kDataEndpoint && record.actual == kPixelRectangleHeaderBytes) ++headers;
    if (record.endpoint == bench::kDataEndpoint || record.endpoint == bench::kCommandEndpoint) {
      busNs += emu::BulkTransferTimeNs(record.actual, kHighSpeedPacket, false);
    }
  }
  std::atomic<std::uint64_t> headers{0};
  std::atomic<std::uint64_t> busNs{0};
};

void Replay(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    bench::BenchMachine machine(/*discard=*/true, /*serveOnSubmittingThread=*/true);
    if (!machine.Started()) {
      state.SkipWithError("the machine did not start");
      return;
    }
    std::string error;
    auto reader = sim::RecordingReader::Open(path, &error);
    if (!reader) {
      state.SkipWithError(error.c_str());
      return;
    }
    BusCounter bus;
    sim::KernelDisplayClient client(machine.Machine(), sim::ClientRole::Primary);
    client.Connect();
    client.Register();
    sim::RecordingPlayer player(*reader, client);
    if (!player.Start(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    machine.Machine().Bus().AddObserver(&bus);
    const std::uint64_t dataBefore = machine.Counts().DataBytes();
    const double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double threadBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    if (!player.PlayAll(/*paced=*/true, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    client.StopUpdates();  // returns once the worker has sent what it took
    const double workerCpu = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) -
                             (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBefore);
    machine.Machine().Bus().RemoveObserver(&bus);
    const double seconds = static_cast<double>(player.FinalFrame().micros) * 1e-6;
    const double busSeconds = static_cast<double>(bus.busNs.load()) * 1e-9;
    const auto updates = static_cast<double>(player.UpdatesPlayed());
    state.counters["updates"] = updates;
    state.counters["seconds"] = seconds;
    state.counters["posted"] = static_cast<double>(player.RectanglesPosted());
    state.counters["sent"] = static_cast<double>(bus.headers.load());
    state.counters["data_Bps"] = static_cast<double>(machine.Counts().DataBytes() - dataBefore) / seconds;
    state.counters["worker_cpu"] = workerCpu / seconds;
    state.counters["usb2_ups"] = updates / busSeconds;
    state.counters["bus_share"] = busSeconds / seconds;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& entry : std::filesystem::directory_iterator(USBDISP_WORKLOADS)) {
    if (entry.path().extension() != ".udrec") continue;
    const std::string path = entry.path().string();
    benchmark::RegisterBenchmark(("BM_Replay/" + entry.path().stem().string()).c_str(),
                                 [path](benchmark::State& state) { Replay(state, path); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
