// The USB bus below the function driver: a driver object of its own and the
// physical device object (PDO) of the device on the cable. It serves the
// requests a USB stack serves (descriptor reads, configuration selection,
// bulk transfers, Plug and Play, power), completing transfers from its own
// thread (or, as an option, on the thread that submits them), and injects
// faults from a table. Every transfer is recorded and
// handed to the observers (hex trace, pcap).
#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/io.h"
#include "platform/types.h"
#include "platform/usb.h"
#include "sim/bus_faults.h"
#include "sim/transfer_record.h"
#include "sim/usb_device_model.h"
#include "sim/worker_thread.h"

namespace sim {

struct UsbBusOptions {
  // Complete requests at dispatch level, as a host controller's DPC does.
  bool completeAtDispatchLevel = true;
  // Complete set-power requests from the bus's power thread (pending at
  // first) rather than inside the dispatch call.
  bool completePowerAsync = true;
  // What the bus answers a start request with (a failed start of the lower
  // drivers when not success).
  plat::NtStatus startStatus = plat::kStatusSuccess;
  // Capability record answered to the capability query.
  bool surpriseRemovalOk = true;
  plat::DevicePowerState deviceWake = plat::kPowerDeviceD2;
  plat::SystemPowerState systemWake = plat::kPowerSystemSleeping3;
  std::array<std::uint32_t, plat::kPowerSystemStateCount> deviceStates = {
      plat::kPowerDeviceUnspecified, plat::kPowerDeviceD0, plat::kPowerDeviceD3, plat::kPowerDeviceD3,
      plat::kPowerDeviceD3,          plat::kPowerDeviceD3, plat::kPowerDeviceD3};
  // Bytes of each transfer kept in its record, and records kept at most
  // (the oldest go first).
  std::size_t recordDataBytes = 1024;
  std::size_t recordLimit = 100000;
  // Where the device sits, for the pcap records.
  std::uint16_t busNumber = 1;
  std::uint16_t deviceAddress = 1;
  // Real time between retries of IN transfers the device NAKed.
  std::chrono::microseconds nakRetryInterval{500};
  // Serve transfers on the thread that submits them, completing them inside
  // the dispatch call as a stack may; the bus thread keeps what has to wait
  // (NAKed transfers, a device out of D0). Saves two thread switches per
  // transfer, which is most of a short run's time.
  bool serveOnSubmittingThread = false;
};

class UsbBus {
 public:
  explicit UsbBus(UsbDeviceModel& model, UsbBusOptions options = {});
  ~UsbBus();
  UsbBus(const UsbBus&) = delete;
  UsbBus& operator=(const UsbBus&) = delete;

  plat::DriverObject* Driver() const { return driver_; }
  plat::DeviceObject* PhysicalDevice() const { return pdo_; }
  const UsbBusOptions& Options() const { return options_; }

  // ---- Faults
  void ArmFault(const FaultRule& rule);
  void ClearFaults();
  std::size_t ArmedFaults() const;
  // The cable comes out: held and later requests fail as not connected.
  void Unplug();
  void Replug();
  bool Unplugged() const;

  // ---- Device side
  // Completes a held wait-wake request with `status`; false if none was held.
  bool TriggerWake(plat::NtStatus status = plat::kStatusSuccess);
  bool WaitWakePending() const;
  // Retries NAKed IN transfers now (after the test queued device data).
  void Kick();
  std::uint32_t DevicePowerState() const;
  // URBs submitted while the device was out of D0. A suspended or unpowered
  // device cannot answer: the bus holds them until D0, and the driver's own
  // time limit may end them first.
  std::uint64_t SubmittedWhilePoweredDown() const;
  std::optional<std::uint8_t> SelectedConfiguration() const;  // bConfigurationValue
  // URBs held by the bus (queued, NAKed or unanswered).
  std::size_t HeldRequests() const;
  bool WaitForHeldRequests(std::size_t count, std::chrono::steady_clock::time_point deadline) const;

  // ---- Records
  std::vector<TransferRecord> Transfers() const;
  // Transfers completed since the last ClearTransfers (dropped ones included).
  std::uint64_t TransferCount() const;
  void ClearTransfers();
  bool WaitForTransfers(std::uint64_t count, std::chrono::steady_clock::time_point deadline) const;
  std::vector<BusRequestRecord> Requests() const;
  void ClearRequests();

  // Observers must outlive their registration.
  void AddObserver(TransferObserver* observer);
  void RemoveObserver(TransferObserver* observer);

 private:
  enum class WorkState : std::uint8_t { Arming, Queued, InService };
  struct UrbWork {
    std::uint64_t id = 0;
    plat::Irp* irp = nullptr;
    void* urb = nullptr;
    std::uint16_t function = 0;
    WorkState state = WorkState::Arming;
    bool cancelRequested = false;
    bool hung = false;
    std::uint64_t nakPass = 0;
    // The thread serving it inline; a default id leaves it to the bus thread.
    std::thread::id server;
    std::optional<FaultRule> fault;
    std::optional<FaultStatus> rejected;  // decided at submission: bad URB, unknown pipe
    std::uint8_t* buffer = nullptr;
    bool shortOk = true;
    TransferRecord record;
  };
  using WorkList = std::list<UrbWork>;
  struct ServiceResult {
    bool nak = false;
    plat::NtStatus status = plat::kStatusSuccess;
    plat::UsbdStatus usbdStatus = plat::kUsbdStatusSuccess;
    std::uint32_t actual = 0;
    bool unplug = false;
    std::vector<std::string> events;
  };
  struct PipeEntry {
    std::uint8_t endpoint;
    std::uint8_t type;  // transfer type from bmAttributes
  };

  static UsbBus* FromDevice(plat::DeviceObject* device);
  static plat::NtStatus DispatchInternalDeviceControl(plat::DeviceObject* device, plat::Irp* irp);
  static plat::NtStatus DispatchPnp(plat::DeviceObject* device, plat::Irp* irp);
  static plat::NtStatus DispatchPower(plat::DeviceObject* device, plat::Irp* irp);
  static plat::NtStatus DispatchSystemControl(plat::DeviceObject* device, plat::Irp* irp);

  // usb_bus.cpp: holding, serving and completing URBs.
  plat::NtStatus SubmitUrb(plat::Irp* irp);
  void Run();
  // Serves every transfer that can go now; true if any finished.
  bool ServeQueued(std::unique_lock<std::mutex>& lock, std::thread::id server);
  WorkList::iterator NextServiceable(std::uint64_t pass, std::thread::id server);
  // Queued work a later pass of the bus thread could serve.
  bool WorkForBusThread() const;
  void WakeBusThread(std::unique_lock<std::mutex>& lock);
  void Finish(WorkList::iterator work, const ServiceResult& result, std::unique_lock<std::mutex>& lock);
  void OnCancel(plat::Irp* irp);
  void CompleteIrp(plat::Irp* irp, plat::NtStatus status, std::uintptr_t information);
  void AddRecord(TransferRecord record, std::span<const std::uint8_t> data);
  std::uint64_t NextOrder();

  // usb_bus_urb.cpp: decoding URBs and doing their work.
  void Decode(UrbWork& work);
  ServiceResult Service(UrbWork& work, bool unplugged);
  ServiceResult ServiceDescriptor(UrbWork& work);
  ServiceResult ServiceSelectConfiguration(UrbWork& work);
  ServiceResult ServiceBulk(UrbWork& work);
  void WriteUrbResult(UrbWork& work, const ServiceResult& result);

  // usb_bus_pnp_power.cpp
  plat::NtStatus OnPnp(plat::Irp* irp);
  plat::NtStatus OnPower(plat::Irp* irp);
  void FillCapabilities(plat::DeviceCapabilities* capabilities) const;
  void SetDevicePower(std::uint32_t state);
  void RecordRequest(plat::Irp* irp, plat::NtStatus status);
  void OnWaitWakeCancel(plat::Irp* irp);

  UsbDeviceModel& model_;
  const UsbBusOptions options_;
  plat::DriverObject* driver_ = nullptr;
  plat::DeviceObject* pdo_ = nullptr;

  std::mutex modelMutex_;  // one call into the device at a time
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // records added, held count changed (for waiting callers)
  std::condition_variable busWake_;          // something for the bus thread to look at
  WorkList work_;
  FaultTable faults_;
  std::map<std::uintptr_t, PipeEntry> pipes_;
  std::optional<std::uint8_t> configuration_;
  std::uint32_t pipeGeneration_ = 0;
  bool unplugged_ = false;
  bool stopping_ = false;
  bool dirty_ = false;  // something for the bus thread to look at
  std::uint64_t servePass_ = 0;
  std::uint64_t nextOrder_ = 1;
  std::uint64_t nextId_ = 1;
  std::uint32_t devicePower_ = plat::kPowerDeviceD0;
  std::uint64_t submittedWhilePoweredDown_ = 0;
  plat::Irp* waitWake_ = nullptr;
  std::deque<TransferRecord> records_;
  std::uint64_t recordCount_ = 0;
  std::vector<BusRequestRecord> requests_;

  std::mutex observerMutex_;
  std::vector<TransferObserver*> observers_;

  std::optional<WorkerThread> powerWorker_;  // completes set-power requests
  std::thread thread_;
};

}  // namespace sim
