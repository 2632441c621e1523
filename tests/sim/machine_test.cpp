// The simulated machine with a small pass-through driver on top of the bus.
#include "sim/machine.h"

#include <gtest/gtest.h>

#include "pass_through_driver.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "sim/scripted_device.h"
#include "urb_client.h"

namespace simtest {
namespace {

namespace pt = passthrough;

// Fixture that owns the scripted device, the machine built on it and the verifier messages raised
// during a test. A message still in the list at teardown fails the test, so a test that provokes
// one must remove it with TakeVerifier().
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::host::ResetHost();
    pt::Reset();
    // The handler captures this fixture, so TearDown has to replace it before the fixture goes
    // away.
    plat::host::SetVerifierHandler([this](const std::string& message) {
      std::lock_guard lock(mutex_);
      verifier_.push_back(message);
    });
  }
  void TearDown() override {
    // Destroyed before the check, so that messages raised while the machine shuts down are counted
    // too.
    machine_.reset();
    // The streamed front() is evaluated only when the expectation fails, so it is not called on an
    // empty list.
    EXPECT_TRUE(Verifier().empty()) << Verifier().front();
    plat::host::SetVerifierHandler({});
  }
  // Overwrites the driver entry and the deadline whatever the caller passed; other options are
  // kept. A second call replaces the earlier machine and invalidates references to it.
  sim::Machine& Make(sim::MachineOptions options = {}) {
    options.driverEntry = &pt::DriverEntry;
    options.requestDeadline = std::chrono::milliseconds(10000);
    machine_ = std::make_unique<sim::Machine>(device_, options);
    return *machine_;
  }
  sim::Machine& Booted() {
    sim::Machine& machine = Make();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A failed boot is reported, but the test carries on.
    EXPECT_EQ(machine.Boot(), plat::kStatusSuccess);
    return machine;
  }
  std::vector<std::string> Verifier() {
    std::lock_guard lock(mutex_);
    return verifier_;
  }
  // Empties the list as it returns it, so messages a test expected do not fail it again in
  // TearDown.
  std::vector<std::string> TakeVerifier() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(verifier_);
    return taken;
  }

  // Declared before machine_, so it is destroyed after the machine that uses it.
  sim::ScriptedDevice device_;
  std::unique_ptr<sim::Machine> machine_;
  std::mutex mutex_;
  std::vector<std::string> verifier_;
};

// Takes the steps of a boot one at a time, so that the stack can be looked at between them.
TEST_F(MachineTest, BootLoadsAddsAndStartsTheDriverAboveTheBus) {
  sim::Machine& machine = Make();
  ASSERT_EQ(machine.LoadDriver(), plat::kStatusSuccess);
  EXPECT_EQ(pt::State().registryPathBytes, static_cast<int>(machine.RegistryPath()->Length));
  EXPECT_EQ(machine.TopOfStack(), machine.PhysicalDevice()) << "no device before add-device";
  ASSERT_EQ(machine.AddDevice(), plat::kStatusSuccess);
  ASSERT_NE(machine.FunctionDevice(), nullptr);
  EXPECT_EQ(machine.TopOfStack(), machine.FunctionDevice());
  EXPECT_EQ(plat::host::LowerDeviceOf(machine.FunctionDevice()), machine.PhysicalDevice());
  const auto started = machine.Start();
  ASSERT_TRUE(started.completed);
  EXPECT_EQ(started.status, plat::kStatusSuccess);
  EXPECT_TRUE(machine.Bus().SelectedConfiguration()) << "the driver configured the device at start";
  const auto requests = machine.Bus().Requests();
  ASSERT_FALSE(requests.empty());
  // The start request comes first because the driver forwards it and waits before it sends its own
  // configuration URBs.
  EXPECT_EQ(requests.front().minorFunction, plat::kIrpMnStartDevice);
}

TEST_F(MachineTest, ControlCodesTravelAsAToolSendsThem) {
  sim::Machine& machine = Booted();
  plat::FileObject* file = nullptr;
  ASSERT_EQ(machine.Io().Open(u"", plat::host::Caller::User, &file), plat::kStatusSuccess);

  // Buffered: the output comes back over the input, as many bytes as Information says.
  const std::vector<std::uint8_t> input = {1, 2, 3, 4, 5};
  // Shorter than the input on purpose: the driver reports the smaller of 5 and 3, so three bytes
  // come back.
  std::vector<std::uint8_t> output(3, 0);
  auto echo = machine.Io().DeviceIoControl(file, pt::kEchoCode, input, output);
  ASSERT_TRUE(echo.completed);
  EXPECT_EQ(echo.status, plat::kStatusSuccess);
  EXPECT_EQ(echo.information, 3u);
  EXPECT_EQ(output, std::vector<std::uint8_t>(input.begin(), input.begin() + 3));

  // Buffered input becomes a bulk OUT; buffered output comes from a bulk IN.
  EXPECT_EQ(machine.Io().DeviceIoControl(file, pt::kSendCode, input, {}).status, plat::kStatusSuccess);
  ASSERT_FALSE(device_.OutTransfers().empty());
  EXPECT_EQ(device_.OutTransfers().back().data, input);
  // Queued before the request is sent, because the driver's bulk IN waits for its data. Two bytes
  // answer an eight-byte read, which succeeds because the driver allows short transfers.
  device_.QueueIn(pt::kReplyEndpoint, {0x42, 0x43});
  std::vector<std::uint8_t> reply(8, 0);
  auto received = machine.Io().DeviceIoControl(file, pt::kReceiveCode, {}, reply);
  EXPECT_EQ(received.status, plat::kStatusSuccess);
  EXPECT_EQ(received.information, 2u);
  EXPECT_EQ(reply[0], 0x42);
  EXPECT_EQ(reply[1], 0x43);

  // In-direct: the output buffer travels as a locked MDL, used in place.
  std::vector<std::uint8_t> frame(4096);
  // The cast keeps the low byte, so index 37 gives 259, stored as 3. Neighbouring bytes differ,
  // which would expose shifted data.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  auto direct = machine.Io().DeviceIoControl(file, pt::kDirectCode, {}, frame);
  EXPECT_EQ(direct.status, plat::kStatusSuccess);
  EXPECT_EQ(direct.information, frame.size());
  EXPECT_EQ(device_.OutTransfers().back().endpoint, pt::kDataEndpoint);
  EXPECT_EQ(device_.OutTransfers().back().data, frame);

  // From a kernel client: no file, kernel requestor.
  auto kernel = machine.Io().KernelIoControl(pt::kEchoCode, input, output);
  EXPECT_EQ(kernel.status, plat::kStatusSuccess);
  // The driver answers codes it does not know with an invalid-request status, so this different
  // status shows that the call was refused before reaching it.
  EXPECT_EQ(machine.Io().DeviceIoControl(file, pt::ControlCode(0x904, 3), input, output).status,
            plat::kStatusNotSupported)
      << "METHOD_NEITHER is not sent";
  EXPECT_EQ(machine.Io().Close(file), plat::kStatusSuccess);
}

TEST_F(MachineTest, WritesGoOutWithDirectIo) {
  sim::Machine& machine = Booted();
  plat::FileObject* file = nullptr;
  // The driver accepts any name and sends writes to its data pipe whichever name was opened.
  ASSERT_EQ(machine.Io().Open(u"\\PIPE02", plat::host::Caller::User, &file), plat::kStatusSuccess);
  // Larger than two 4 KiB pages, so the MDL has to describe several pages.
  std::vector<std::uint8_t> bytes(10000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  auto written = machine.Io().Write(file, bytes);
  ASSERT_TRUE(written.completed);
  EXPECT_EQ(written.status, plat::kStatusSuccess);
  EXPECT_EQ(written.information, bytes.size());
  EXPECT_EQ(device_.OutTransfers().back().data, bytes);
  // Without an MDL the driver completes the write itself and starts no transfer.
  EXPECT_EQ(machine.Io().Write(file, {}).status, plat::kStatusSuccess) << "an empty write carries no MDL";
  EXPECT_EQ(machine.Io().Close(file), plat::kStatusSuccess);
}

TEST_F(MachineTest, StopStartAndCancelledQueriesReachTheBusInOrder) {
  sim::Machine& machine = Booted();
  // Drops what the boot sent, so the list below starts with the stop.
  machine.Bus().ClearRequests();
  ASSERT_EQ(machine.Stop().status, plat::kStatusSuccess);
  EXPECT_FALSE(machine.Bus().SelectedConfiguration()) << "the driver unconfigured at stop";
  ASSERT_EQ(machine.Start().status, plat::kStatusSuccess);
  EXPECT_EQ(machine.Pnp().QueryRemove().status, plat::kStatusSuccess);
  EXPECT_EQ(machine.Pnp().CancelRemove().status, plat::kStatusSuccess);
  EXPECT_EQ(machine.Pnp().QueryStop().status, plat::kStatusSuccess);
  EXPECT_EQ(machine.Pnp().CancelStop().status, plat::kStatusSuccess);
  plat::DeviceCapabilities capabilities{};
  EXPECT_EQ(machine.Pnp().QueryCapabilities(&capabilities).status, plat::kStatusSuccess);
  // The driver has no case for this query and passes it down, so the value must be the one from
  // the bus.
  EXPECT_EQ(capabilities.DeviceWake, machine.Bus().Options().deviceWake);

  // One Stop() accounts for the first two entries, the query and the stop itself. Each cancelled
  // query adds a pair, and the driver is not restarted after a cancel.
  const std::vector<std::uint8_t> expected = {
      plat::kIrpMnQueryStopDevice,   plat::kIrpMnStopDevice,        plat::kIrpMnStartDevice,
      plat::kIrpMnQueryRemoveDevice, plat::kIrpMnCancelRemoveDevice, plat::kIrpMnQueryStopDevice,
      plat::kIrpMnCancelStopDevice,  plat::kIrpMnQueryCapabilities};
  std::vector<std::uint8_t> seen;
  for (const auto& request : machine.Bus().Requests()) {
    // Other kinds of request are left out, since only the order of the PnP requests is under test.
    if (request.majorFunction == plat::kIrpMjPnp) seen.push_back(request.minorFunction);
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(MachineTest, RemovalDeletesTheDeviceAndUnloadFindsNoPool) {
  sim::Machine& machine = Booted();
  // Removal has to come before the unload: the driver deletes its device while handling the remove
  // request, and its unload routine frees only the pool block.
  const auto removed = machine.Remove();
  ASSERT_TRUE(removed.completed);
  EXPECT_EQ(removed.status, plat::kStatusSuccess);
  EXPECT_EQ(machine.FunctionDevice(), nullptr);
  EXPECT_TRUE(plat::host::DevicesOf(machine.FunctionDriver()).empty());
  machine.UnloadDriver();
  EXPECT_EQ(pt::State().unloads, 1);
  EXPECT_EQ(machine.FunctionDriver(), nullptr);
  EXPECT_TRUE(Verifier().empty());
}

TEST_F(MachineTest, UnloadReportsPoolTheDriverLeft) {
  sim::Machine& machine = Booted();
  ASSERT_TRUE(machine.Remove().completed);
  // Must be set before UnloadDriver(), as the unload routine reads it to decide whether to free
  // its block. The next SetUp clears it.
  pt::State().leakAtUnload = true;
  machine.UnloadDriver();
  // Taken out of the fixture's list, since TearDown would otherwise fail on the very message this
  // test wants.
  const auto messages = TakeVerifier();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("after unload"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find(plat::host::TagText(pt::kPoolTag)), std::string::npos) << messages[0];
  pt::ReleaseLeak();  // the leak was the test's doing
  plat::host::CheckNoPoolInUse("after the leak was released");
}

TEST_F(MachineTest, SurpriseRemovalFailsTransfersAndRemovesTheDevice) {
  sim::Machine& machine = Booted();
  const auto removed = machine.SurpriseRemove();
  ASSERT_TRUE(removed.completed);
  EXPECT_EQ(removed.status, plat::kStatusSuccess);
  EXPECT_TRUE(machine.Bus().Unplugged());
  // The driver passes the surprise removal down like any request it has no case for and deletes
  // its device only on a remove request, so a null device shows that one followed.
  EXPECT_EQ(machine.FunctionDevice(), nullptr);
}

// The driver holds the system request, asks for a matching device request and passes the system
// request on once that one is done. The test follows both through a sleep and a wake.
TEST_F(MachineTest, SystemSleepAsksForD3AndWakeForD0ThroughThePowerManager) {
  sim::Machine& machine = Booted();
  const auto asleep = machine.Power().SetSystemPower(plat::kPowerSystemSleeping3);
  ASSERT_TRUE(asleep.completed);
  EXPECT_EQ(asleep.status, plat::kStatusSuccess);
  EXPECT_EQ(device_.PowerDowns(), 1);
  // Served()[0] is read next, so an entry must exist by then; ASSERT ends the test if none arrives
  // in time.
  ASSERT_TRUE(machine.Power().WaitForServed(1, Soon()));
  auto served = machine.Power().Served();
  EXPECT_EQ(served[0].devicePowerState, plat::kPowerDeviceD3);
  EXPECT_TRUE(served[0].completed);

  // The device request reached the bus before the system request did.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
  for (const auto& request : machine.Bus().Requests()) {
    if (request.majorFunction == plat::kIrpMjPower) order.emplace_back(request.powerType, request.powerState);
  }
  // The whole list is compared, so the test also fails if the boot or the sleep sent any further
  // power request to the bus.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sleepOrder = {
      {static_cast<std::uint32_t>(plat::PowerType::Device), plat::kPowerDeviceD3},
      {static_cast<std::uint32_t>(plat::PowerType::System), plat::kPowerSystemSleeping3}};
  EXPECT_EQ(order, sleepOrder);

  const auto awake = machine.Power().SetSystemPower(plat::kPowerSystemWorking);
  EXPECT_EQ(awake.status, plat::kStatusSuccess);
  EXPECT_EQ(device_.PowerUps(), 1);
  // The sleep left D3 here, so D0 shows that a second device request went through the driver.
  EXPECT_EQ(pt::State().lastDevicePower, plat::kPowerDeviceD0);
  EXPECT_EQ(machine.Bus().DevicePowerState(), plat::kPowerDeviceD0);
}

// The machine is built but not booted: the key and its values must be there before a driver loads.
TEST_F(MachineTest, SettingsLandUnderTheServiceKey) {
  sim::Machine& machine = Make();
  plat::Handle key = nullptr;
  ASSERT_EQ(plat::OpenKey(&key, machine.RegistryPath(), plat::kKeyQueryValue), plat::kStatusSuccess)
      << "the service key exists before any setting";
  plat::UnicodeString name;
  plat::InitUnicodeString(&name, u"EP2Timeout");
  // Aligned because the bytes are read below through a structure pointer. The result holds a
  // header, the name (10 characters, 20 bytes) and the data.
  alignas(8) std::uint8_t buffer[128] = {};
  std::uint32_t length = 0;
  EXPECT_EQ(plat::QueryValueFull(key, &name, buffer, sizeof buffer, &length), plat::kStatusObjectNameNotFound);

  machine.SetDwordSetting(u"EP2Timeout", 5000);
  ASSERT_EQ(plat::QueryValueFull(key, &name, buffer, sizeof buffer, &length), plat::kStatusSuccess);
  const auto* info = reinterpret_cast<const plat::KeyValueFullInformation*>(buffer);
  EXPECT_EQ(info->Type, plat::kRegDword);
  ASSERT_EQ(info->DataLength, 4u);
  // The data follows a name of variable length, so it is found through its offset and not at a
  // fixed place.
  const std::uint8_t* data = buffer + info->DataOffset;
  // Put together from little-endian bytes: 5000 is 0x1388, stored as 88 13 00 00, and 0x88 + 0x13
  // * 256 gives 5000.
  EXPECT_EQ(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24, 5000);
  (void)plat::CloseHandle(key);
}

}  // namespace
}  // namespace simtest
