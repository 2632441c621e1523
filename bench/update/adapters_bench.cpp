// Several adapters under one driver, each receiving full 1024x768 updates at
// once: process CPU time per update and updates per second for 1, 2, 4 and
// 8 adapters. Work that grows faster than the adapter count shows a lock or
// cache line the devices share. The second argument says whether the bus
// throws the pixels away (the driver's and bus's work alone, transfers
// completed on the worker's thread) or the emulated adapters decode them.
#include <time.h>

#include <memory>
#include <vector>

#include "bench/update/bench_machine.h"
#include "update/update_queue.h"
#include "update/worker_control.h"

namespace {

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts the pixel bytes that came and wakes the waiter only once they reach
// the mark it set, so that waiting for eight adapters costs no more thread
// wake-ups per update than waiting for one.
class MarkedDevice : public sim::EmulatorDevice {
 public:
  MarkedDevice(emu::Adapter& adapter, bool discard) : EmulatorDevice(adapter), discard_(discard) {}
  sim::TransferOutcome BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) override {
    const sim::TransferOutcome outcome = endpoint == bench::kDataEndpoint && discard_
                                             ? sim::TransferOutcome{sim::TransferOutcome::Ok, length}
                                             : EmulatorDevice::BulkOut(endpoint, data, length);
    if (endpoint != bench::kDataEndpoint) return outcome;
    const std::uint64_t bytes = dataBytes_.fetch_add(length) + length;
    if (bytes >= mark_.load()) {
      std::lock_guard guard(mutex_);  // a waiter between its test and its wait is not missed
      reached_.notify_all();
    }
    return outcome;
  }
  std::uint64_t DataBytes() const { return dataBytes_.load(); }
  void WaitForBytes(std::uint64_t mark) {
    std::unique_lock lock(mutex_);
    mark_.store(mark);
    reached_.wait(lock, [&] { return dataBytes_.load() >= mark; });
    mark_.store(~std::uint64_t{0});
  }

 private:
  bool discard_;
  std::atomic<std::uint64_t> dataBytes_{0};
  std::atomic<std::uint64_t> mark_{~std::uint64_t{0}};
  std::mutex mutex_;
  std::condition_variable reached_;
};

struct BenchAdapter {
  BenchAdapter(bool discard) : device(adapter, discard) {}
  emu::Adapter adapter;
  MarkedDevice device;
  sim::Machine* machine = nullptr;
  std::vector<std::uint8_t> desktop;
};

class AdapterSetMachine {
 public:
  AdapterSetMachine(std::size_t count, bool discard) {
    plat::host::ResetHost();
    for (std::size_t k = 0; k < count; ++k) adapters_.push_back(std::make_unique<BenchAdapter>(discard));
    sim::MachineOptions options;
    options.driverEntry = usbdisp::DriverEntry;
    options.bus.serveOnSubmittingThread = discard;
    machine_ = std::make_unique<sim::Machine>(adapters_[0]->device, options);
    for (std::size_t k = 0; k < count; ++k) {
      BenchAdapter& adapter = *adapters_[k];
      adapter.machine = k == 0 ? machine_.get() : &machine_->AddAdapter(adapter.device);
      if (adapter.machine->Boot() != plat::kStatusSuccess) return;
      plat::DeviceObject* fdo = adapter.machine->FunctionDevice();
      usbdisp::SetDisplayMode(fdo, bench::kMode1024x768x32);
      const usbdisp::DeviceExtension* extension = usbdisp::ExtensionOf(fdo);
      adapter.desktop.assign(static_cast<std::size_t>(extension->FramePitch) * extension->VisibleHeight, 0x3C);
      if (!usbdisp::StartUpdateWorker(fdo, adapter.desktop.data())) return;
    }
    started_ = true;
  }
  ~AdapterSetMachine() {
    for (std::size_t k = adapters_.size(); k-- > 0;) {
      sim::Machine* machine = adapters_[k]->machine;
      if (machine == nullptr || machine->FunctionDevice() == nullptr) continue;
      usbdisp::StopUpdateWorker(machine->FunctionDevice());
      machine->Remove();
    }
    machine_->UnloadDriver();
  }
  bool Started() const { return started_; }
  std::size_t Count() const { return adapters_.size(); }
  BenchAdapter& At(std::size_t k) { return *adapters_[k]; }

 private:
  std::vector<std::unique_ptr<BenchAdapter>> adapters_;  // their devices outlive the machine
  std::unique_ptr<sim::Machine> machine_;
  bool started_ = false;
};

void BM_AdaptersFullUpdates768p(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  AdapterSetMachine machine(count, state.range(1) != 0);
  if (!machine.Started()) {
    state.SkipWithError("the adapters did not start");
    return;
  }
  const usbdisp::DeviceExtension* extension = usbdisp::ExtensionOf(machine.At(0).machine->FunctionDevice());
  const usbdisp::UpdateRectangle whole = {0, 0, static_cast<std::int32_t>(extension->VisibleWidth),
                                          static_cast<std::int32_t>(extension->VisibleHeight)};
  const std::uint64_t frameBytes =
      bench::kHeaderBytes + std::uint64_t{extension->VisibleWidth} * extension->VisibleHeight * 3;
  std::vector<std::uint64_t> targets(count);
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) {
    for (std::size_t k = 0; k < count; ++k) {
      BenchAdapter& adapter = machine.At(k);
      targets[k] = adapter.device.DataBytes() + frameBytes;
      usbdisp::PostUpdateRectangle(adapter.machine->FunctionDevice(), &whole);
    }
    for (std::size_t k = 0; k < count; ++k) machine.At(k).device.WaitForBytes(targets[k]);
  }
  const double cpuSeconds = ProcessCpuSeconds() - cpuBefore;
  const double updates = static_cast<double>(state.iterations() * count);
  state.counters["cpu_ms_per_update"] = cpuSeconds * 1e3 / updates;
  state.counters["updates_per_s"] = benchmark::Counter(updates, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(updates * static_cast<double>(frameBytes)));
}

BENCHMARK(BM_AdaptersFullUpdates768p)
    ->ArgNames({"adapters", "discard"})
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
