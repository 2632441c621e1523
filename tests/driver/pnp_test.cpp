// Plug and Play edges that need the device in a chosen state: a failed lower
// start, requests after removal, surprise removal followed by removal.
#include <string>
#include <vector>

#include "device/pool_tags.h"
#include "driver/pnp.h"
#include "update/worker_control.h"
#include "driver_fixture.h"

namespace usbdisp::testing {
namespace {

using PnpTest = DriverFixture;

// ConfigureMachine changes the options so that the bus itself answers the start request with a
// failure, which the driver has to pass on.
class FailedLowerStartTest : public DriverFixture {
 protected:
  void ConfigureMachine(sim::MachineOptions& options) override {
    options.bus.startStatus = plat::kStatusUnsuccessful;
  }
};

TEST_F(FailedLowerStartTest, CompletesWithTheFailureAndTouchesNothing) {
  AddDevice();
  EXPECT_EQ(machine_->Start().status, plat::kStatusUnsuccessful);
  EXPECT_EQ(extension_->DeviceState, NotStarted);
  EXPECT_EQ(machine_->Bus().TransferCount(), 0u) << "no descriptor read, no register write";
  // The loop also holds when no interface is listed at all; what it rules out is one left enabled.
  for (const auto& record : plat::host::DeviceInterfaces()) EXPECT_FALSE(record.enabled);
}


TEST_F(PnpTest, RequestsAfterRemovalAreRefusedWithoutReachingTheBus) {
  AddDevice();
  // Setting the state by hand keeps the device object alive, so requests can still be sent to a
  // device that counts as removed.
  extension_->DeviceState = Removed;
  // Drops what AddDevice sent, so the empty list below speaks for the two refused requests alone.
  machine_->Bus().ClearRequests();
  EXPECT_EQ(machine_->Pnp().QueryStop().status, plat::kStatusDeletePending);
  EXPECT_EQ(machine_->Power().SetDevicePower(plat::kPowerDeviceD3).status, plat::kStatusDeletePending);
  EXPECT_TRUE(machine_->Bus().Requests().empty());
  // The count rests at 1, so a refused request must give back exactly what it took.
  EXPECT_EQ(extension_->OutstandingIo, 1);
  extension_->DeviceState = NotStarted;
}

TEST_F(PnpTest, PowerRequestBeforeStartPassesThroughUntouched) {
  AddDevice();
  machine_->Bus().ClearRequests();
  EXPECT_EQ(machine_->Power().SetDevicePower(plat::kPowerDeviceD3).status, plat::kStatusSuccess);
  // Exactly one request arrives below: it was forwarded once, and no extra power request was made
  // from it.
  EXPECT_EQ(machine_->Bus().Requests().size(), 1u);
  EXPECT_EQ(extension_->DevicePowerState, plat::kPowerDeviceUnspecified);
  EXPECT_EQ(extension_->OutstandingIo, 1);
}

TEST_F(PnpTest, SurpriseRemovalThenRemovalFreesTheNamesOnce) {
  ConfigureAndWork();
  // Enabled first, so that removal has a live interface to switch off.
  ASSERT_EQ(plat::SetDeviceInterfaceState(&extension_->InterfaceName, true), plat::kStatusSuccess);
  std::vector<std::string> faults;
  plat::host::SetVerifierHandler([&](const std::string& message) { faults.push_back(message); });
  EXPECT_TRUE(machine_->SurpriseRemove().completed);
  // The handler holds a reference to the local faults vector, so it is taken out before that
  // vector goes away.
  plat::host::SetVerifierHandler({});
  extension_ = nullptr;  // the device object is gone
  // The message is built only when the check fails, so front() is never called on an empty vector.
  EXPECT_TRUE(faults.empty()) << faults.front();
  for (const auto& record : plat::host::DeviceInterfaces()) {
    EXPECT_FALSE(record.enabled);
    EXPECT_FALSE(record.registered);
  }
}

TEST_F(PnpTest, StopUpdateWorkerWithoutAWorkerReturnsAtOnce) {
  AddDevice();
  EXPECT_TRUE(StopUpdateWorker(machine_->FunctionDevice()));
  // The second call shows that the first left nothing behind that a later stop would wait for.
  EXPECT_TRUE(StopUpdateWorker(machine_->FunctionDevice()));
  EXPECT_EQ(extension_->WorkerRunning, 0u);
}

}  // namespace
}  // namespace usbdisp::testing
