// The simulated system around the function driver: the USB bus with the
// device on it, the loading of the driver, and the Plug and Play manager,
// power manager and requesters that talk to the driver's stack. More
// adapters can be plugged in beside the first: each has a Machine of its
// own (bus, device stack, requesters) that shares this one's driver, power
// manager and notifications.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/io.h"
#include "platform/types.h"
#include "sim/io_requester.h"
#include "sim/pnp_manager.h"
#include "sim/power_manager.h"
#include "sim/target_notifications.h"
#include "sim/usb_bus.h"

namespace sim {

using DriverEntryFunction = plat::NtStatus (*)(plat::DriverObject* driver, const plat::UnicodeString* registryPath);

inline constexpr char16_t kDefaultServiceKeyPath[] =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\usbdisp";

struct MachineOptions {
  DriverEntryFunction driverEntry = nullptr;
  std::string driverName = "usbdisp";
  std::u16string serviceKeyPath = kDefaultServiceKeyPath;
  double clockScale = 0;  // platform clock speed-up; 0 leaves it as it is
  UsbBusOptions bus;
  // Real-time limit for every request the machine waits for.
  std::chrono::milliseconds requestDeadline{10000};
};

class Machine {
 public:
  // The model must outlive the machine.
  Machine(UsbDeviceModel& model, MachineOptions options);
  // Removes a device that is still there and unloads a loaded driver,
  // without the checks of Remove and UnloadDriver.
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  UsbBus& Bus() { return bus_; }
  PnpManager& Pnp() { return pnp_; }
  // Sends to this adapter's stack; the driver's own device requests are
  // served for every adapter by the first one's power manager.
  PowerManager& Power() { return *power_; }
  IoRequester& Io() { return io_; }
  // Custom target-device-change reports, handed to the kernel components
  // that subscribed (display clients). One for the whole machine.
  TargetNotifications& Notifications() { return *host_->notifications_; }

  // ---- Several adapters
  // Plugs another adapter into the machine, on its own port of the bus (the
  // next device address after the last adapter's), and returns its machine;
  // the caller adds its device (AddDevice or Boot). The model must outlive
  // this machine. Only on the first adapter's machine.
  Machine& AddAdapter(UsbDeviceModel& model);
  Machine& AddAdapter(UsbDeviceModel& model, UsbBusOptions bus);
  // Adapters on the machine, this first one included; 0 is this one.
  std::size_t AdapterCount() const { return 1 + host_->adapters_.size(); }
  Machine& Adapter(std::size_t index) { return index == 0 ? *host_ : *host_->adapters_.at(index - 1); }
  // The system goes to a power state: every adapter's stack gets the
  // system set-power request, one after another as the power manager sends
  // them; the first incomplete or failed result, else the last.
  RequestResult SetSystemPowerOfAll(plat::SystemPowerState state);

  // The kernel's part: driver entry with the service key path (for the
  // whole machine, whichever adapter's machine is asked).
  plat::NtStatus LoadDriver();
  // The Plug and Play manager finds the device: add-device with the PDO.
  // One add-device at a time on the machine, as the system makes them.
  plat::NtStatus AddDevice();
  // Load, add and start; the first failure is returned. An added adapter's
  // machine loads the driver only when it is not loaded yet.
  plat::NtStatus Boot();

  RequestResult Start() { return pnp_.Start(); }
  RequestResult Stop();  // query-stop, then stop if the query succeeded
  // Removal; once it completed, checks through the verifier that the
  // driver's device object is gone.
  RequestResult Remove();
  // The cable comes out: the bus fails every request, then surprise removal
  // and removal follow.
  RequestResult SurpriseRemove();
  // Calls the unload routine, then checks through the verifier that no pool
  // is left ("after unload"). The other adapters' devices must be removed
  // first.
  void UnloadDriver();

  // A setting under the driver's service key.
  void SetSetting(const std::u16string& name, std::uint32_t type, const std::vector<std::uint8_t>& data);
  void SetDwordSetting(const std::u16string& name, std::uint32_t value);

  plat::DriverObject* FunctionDriver() const { return host_->driver_; }
  plat::DeviceObject* FunctionDevice() const { return fdo_; }
  plat::DeviceObject* PhysicalDevice() const { return bus_.PhysicalDevice(); }
  plat::DeviceObject* TopOfStack() const { return fdo_ != nullptr ? fdo_ : bus_.PhysicalDevice(); }
  const plat::UnicodeString* RegistryPath() const { return &host_->registryPath_; }
  const MachineOptions& Options() const { return options_; }

 private:
  // Another adapter's machine on `host`.
  Machine(UsbDeviceModel& model, Machine& host, UsbBusOptions bus);
  RequestResult RemoveUnchecked();
  // The top of the stack whose physical device this is, on any adapter.
  plat::DeviceObject* TopOfStackOf(plat::DeviceObject* physicalDevice);

  Machine* host_;  // the first adapter's machine, which owns what is shared
  MachineOptions options_;
  std::u16string servicePath_;
  plat::UnicodeString registryPath_{};
  UsbBus bus_;
  plat::DriverObject* driver_ = nullptr;  // the host's only
  plat::DeviceObject* fdo_ = nullptr;
  PnpManager pnp_;
  IoRequester io_;
  std::unique_ptr<PowerManager> power_;
  // The host's only, from here on.
  std::unique_ptr<TargetNotifications> notifications_;
  std::mutex addDeviceMutex_;
  mutable std::mutex adaptersMutex_;  // the list, against power-request lookups
  std::vector<std::unique_ptr<Machine>> adapters_;
};

}  // namespace sim
