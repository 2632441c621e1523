// The started driver on the emulated adapter for the update benchmarks.
// The adapter's pixel stream can be thrown away unread, so that only the
// driver's and the bus's work is measured; the device counts what came.
#pragma once
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "emulator/adapter.h"
#include "emulator/bandwidth_model.h"
#include "hw/mode_set.h"
#include "platform/host/host.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"

namespace bench {

constexpr std::uint8_t kDataEndpoint = 0x02;
constexpr std::uint8_t kCommandEndpoint = 0x03;
constexpr std::uint8_t kRegisterListOpcode = 0x22;
constexpr std::uint32_t kMode1024x768x32 = 22;
constexpr std::uint32_t kMode1920x1080x32 = 87;
constexpr std::uint64_t kHeaderBytes = 21;
constexpr std::uint8_t kPixelRectangleOpcode = 0x11;
constexpr std::uint16_t kHighSpeedPacket = 512;

class CountingDevice : public sim::EmulatorDevice {
 public:
  CountingDevice(emu::Adapter& adapter, bool discard) : EmulatorDevice(adapter), discard_(discard) {}
  sim::TransferOutcome BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) override {
    if (endpoint == kCommandEndpoint && length > 0 && data[0] == kRegisterListOpcode) registerLists_.fetch_add(1);
    if (endpoint == kDataEndpoint) {
      dataTransfers_.fetch_add(1);
      busNs_ += emu::BulkTransferTimeNs(length, kHighSpeedPacket, false);
      if (length >= kHeaderBytes && data[0] == kPixelRectangleOpcode &&
          static_cast<std::uint32_t>(data[1] | data[2] << 8 | data[3] << 16) == markerAddress_.load()) {
        markers_.fetch_add(1);
      }
    }
    const std::uint64_t bytes = endpoint == kDataEndpoint ? dataBytes_ += length : dataBytes_.load();
    const sim::TransferOutcome outcome = endpoint == kDataEndpoint && discard_
                                             ? sim::TransferOutcome{sim::TransferOutcome::Ok, length}
                                             : EmulatorDevice::BulkOut(endpoint, data, length);
    // A waiter for a byte count is woken once, when it is reached, not at
    // every chunk: its wake-ups would count as the driver's processor time.
    if (endpoint == kDataEndpoint && bytes < wakeAtBytes_.load()) return outcome;
    {
      // Taken so that a waiter between its test and its wait is not missed.
      std::lock_guard guard(mutex_);
    }
    counted_.notify_all();
    return outcome;
  }
  std::uint64_t DataBytes() const { return dataBytes_.load(); }
  std::uint64_t DataTransfers() const { return dataTransfers_.load(); }
  // What the DataPipe's transfers would take on a USB 2.0 high-speed bus.
  std::uint64_t BusNs() const { return busNs_.load(); }
  // Headers for the frame-memory address set here (a marker rectangle).
  void WatchAddress(std::uint32_t address) { markerAddress_ = address; }
  std::uint64_t Markers() const { return markers_.load(); }
  std::uint64_t RegisterLists() const { return registerLists_.load(); }

  // Blocks until done() holds. Waiting for the device's wake-up rather than
  // polling keeps the waiting thread out of the process CPU time.
  template <typename Done>
  void WaitFor(Done done) {
    std::unique_lock lock(mutex_);
    counted_.wait(lock, done);
  }
  // Blocks until the DataPipe has carried `target` bytes in all.
  void WaitForDataBytes(std::uint64_t target) {
    wakeAtBytes_.store(target);
    WaitFor([&] { return dataBytes_.load() >= target; });
    wakeAtBytes_.store(0);
  }

 private:
  bool discard_;
  std::atomic<std::uint64_t> dataBytes_{0};
  std::atomic<std::uint64_t> registerLists_{0};
  std::atomic<std::uint64_t> dataTransfers_{0};
  std::atomic<std::uint64_t> busNs_{0};
  std::atomic<std::uint32_t> markerAddress_{0xFFFFFFFF};
  std::atomic<std::uint64_t> markers_{0};
  std::atomic<std::uint64_t> wakeAtBytes_{0};
  std::mutex mutex_;
  std::condition_variable counted_;
};

class BenchMachine {
 public:
  // serveOnSubmittingThread: transfers the device takes at once complete on
  // the driver's thread, so no switch to the bus thread is counted.
  explicit BenchMachine(bool discard, bool serveOnSubmittingThread = false) : device_(adapter_, discard) {
    plat::host::ResetHost();
    sim::MachineOptions options;
    options.driverEntry = usbdisp::DriverEntry;
    options.bus.serveOnSubmittingThread = serveOnSubmittingThread;
    machine_ = std::make_unique<sim::Machine>(device_, options);
    started_ = machine_->Boot() == plat::kStatusSuccess;
  }
  ~BenchMachine() {
    if (!started_) return;
    machine_->Remove();
    machine_->UnloadDriver();
  }
  bool Started() const { return started_; }
  sim::Machine& Machine() { return *machine_; }
  plat::DeviceObject* Device() const { return machine_->FunctionDevice(); }
  usbdisp::DeviceExtension* Extension() const { return usbdisp::ExtensionOf(Device()); }
  CountingDevice& Counts() { return device_; }

 private:
  emu::Adapter adapter_;
  CountingDevice device_;
  std::unique_ptr<sim::Machine> machine_;
  bool started_ = false;
};

}  // namespace bench
