// The simulated system around the function driver: the USB bus with the
// device on it, the loading of the driver, and the Plug and Play manager,
// power manager and requesters that talk to the driver's stack.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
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
  PowerManager& Power() { return *power_; }
  IoRequester& Io() { return io_; }
  // Custom target-device-change reports, handed to the kernel components
  // that subscribed (display clients).
  TargetNotifications& Notifications() { return notifications_; }

  // The kernel's part: driver entry with the service key path.
  plat::NtStatus LoadDriver();
  // The Plug and Play manager finds the device: add-device with the PDO.
  plat::NtStatus AddDevice();
  // Load, add and start; the first failure is returned.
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
  // is left ("after unload").
  void UnloadDriver();

  // A setting under the driver's service key.
  void SetSetting(const std::u16string& name, std::uint32_t type, const std::vector<std::uint8_t>& data);
  void SetDwordSetting(const std::u16string& name, std::uint32_t value);

  plat::DriverObject* FunctionDriver() const { return driver_; }
  plat::DeviceObject* FunctionDevice() const { return fdo_; }
  plat::DeviceObject* PhysicalDevice() const { return bus_.PhysicalDevice(); }
  plat::DeviceObject* TopOfStack() const { return fdo_ != nullptr ? fdo_ : bus_.PhysicalDevice(); }
  const plat::UnicodeString* RegistryPath() const { return &registryPath_; }
  const MachineOptions& Options() const { return options_; }

 private:
  RequestResult RemoveUnchecked();

  MachineOptions options_;
  std::u16string servicePath_;
  plat::UnicodeString registryPath_{};
  UsbBus bus_;
  plat::DriverObject* driver_ = nullptr;
  plat::DeviceObject* fdo_ = nullptr;
  PnpManager pnp_;
  IoRequester io_;
  std::unique_ptr<PowerManager> power_;
  TargetNotifications notifications_;
};

}  // namespace sim
