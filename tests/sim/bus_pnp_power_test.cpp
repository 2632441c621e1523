// The bus as the bottom of the stack: Plug and Play, power, wait-wake.
#include "bus_fixture.h"
#include "sim/request_sender.h"

namespace simtest {
namespace {

// Sends Plug and Play and power requests straight to the bus's device object, then checks the
// returned status and the state left behind in the bus and the device. The Send helper waits for
// completion, which suits requests that finish on their own; a wait-wake stays pending, so its
// test sends without waiting. Device power also governs the bulk path: out of D0 a transfer is
// held, and the return to D0 releases it.
class BusPnpPower : public BusFixture {
 protected:
  // The defaults suit a plain Plug and Play request. The flag handed to SendAndWait is derived
  // from the major function, so callers cannot send a power request with the wrong one; tests that
  // call SendRequest directly must pass true themselves.
  sim::RequestResult Send(std::uint8_t major, std::uint8_t minor, plat::PowerType type = plat::PowerType::System,
                          std::uint32_t state = 0, plat::DeviceCapabilities* capabilities = nullptr) {
    plat::host::RequestSpec params;
    params.majorFunction = major;
    params.minorFunction = minor;
    params.powerType = type;
    params.powerState = state;
    params.capabilities = capabilities;
    return sim::SendAndWait(Pdo(), params, major == plat::kIrpMjPower, Soon());
  }
};

TEST_F(BusPnpPower, CapabilitiesFollowTheOptions) {
  struct Case {
    const char* name;
    bool surpriseRemovalOk;
    plat::DevicePowerState deviceWake;
  };
  for (const Case& c : {Case{"defaults", true, plat::kPowerDeviceD2}, Case{"no surprise removal, wake from D3", false, plat::kPowerDeviceD3}}) {
    // Bus() ignores its options while a bus exists, so the old one has to go before this case's
    // options can take effect.
    bus_.reset();
    sim::UsbBusOptions options;
    options.surpriseRemovalOk = c.surpriseRemovalOk;
    options.deviceWake = c.deviceWake;
    Bus(options);
    plat::DeviceCapabilities capabilities{};
    capabilities.Size = sizeof capabilities;
    capabilities.Version = 1;
    capabilities.Flags = plat::kCapabilitySurpriseRemovalOk;  // the bus decides, whatever came in
    const auto result = Send(plat::kIrpMjPnp, plat::kIrpMnQueryCapabilities, plat::PowerType::System, 0, &capabilities);
    ASSERT_TRUE(result.completed) << c.name;
    EXPECT_EQ(result.status, plat::kStatusSuccess) << c.name;
    // Size went in as sizeof capabilities and must come back as 64, which also pins the layout of
    // the structure.
    EXPECT_EQ(capabilities.Size, 64) << c.name;
    EXPECT_EQ(capabilities.Version, 1) << c.name;
    EXPECT_EQ((capabilities.Flags & plat::kCapabilitySurpriseRemovalOk) != 0, c.surpriseRemovalOk) << c.name;
    EXPECT_EQ(capabilities.DeviceWake, c.deviceWake) << c.name;
    EXPECT_EQ(capabilities.SystemWake, options.systemWake) << c.name;
    EXPECT_EQ(capabilities.DeviceState[plat::kPowerSystemWorking], plat::kPowerDeviceD0) << c.name;
    // The enum value is one above the S number, hence s - 1 in the message. Only the working state
    // maps to D0; the states from the first sleeping one to shutdown map to D3.
    for (std::uint32_t s = plat::kPowerSystemSleeping1; s <= plat::kPowerSystemShutdown; ++s) {
      EXPECT_EQ(capabilities.DeviceState[s], plat::kPowerDeviceD3) << c.name << " S" << s - 1;
    }
  }
}

TEST_F(BusPnpPower, PlugAndPlayRequestsSucceedOrKeepTheirStatus) {
  struct Case {
    std::uint8_t minor;
    plat::NtStatus status;
  };
  const Case cases[] = {
      {plat::kIrpMnStartDevice, plat::kStatusSuccess},       {plat::kIrpMnQueryStopDevice, plat::kStatusSuccess},
      {plat::kIrpMnCancelStopDevice, plat::kStatusSuccess},  {plat::kIrpMnStopDevice, plat::kStatusSuccess},
      {plat::kIrpMnQueryRemoveDevice, plat::kStatusSuccess}, {plat::kIrpMnCancelRemoveDevice, plat::kStatusSuccess},
      {plat::kIrpMnSurpriseRemoval, plat::kStatusSuccess},   {plat::kIrpMnRemoveDevice, plat::kStatusSuccess},
      {0x07, plat::kStatusNotSupported},  // a query the bus does not answer
  };
  for (const Case& c : cases) {
    const auto result = Send(plat::kIrpMjPnp, c.minor);
    ASSERT_TRUE(result.completed);
    EXPECT_EQ(result.status, c.status) << "minor " << int{c.minor};
  }
  // The bus logs one entry per request, the refused one included. The count and the positions
  // match only because nothing else has been sent to this fresh bus.
  const auto requests = Bus().Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].majorFunction, plat::kIrpMjPnp);
    EXPECT_EQ(requests[i].minorFunction, cases[i].minor);
    if (i > 0) {
      EXPECT_GT(requests[i].order, requests[i - 1].order);
    }
  }
  // Sent last, after the log was copied, so that it does not add to the requests compared above.
  EXPECT_EQ(Send(plat::kIrpMjSystemControl, 0).status, plat::kStatusNotSupported);
}

TEST_F(BusPnpPower, DeviceD3CutsPowerAndD0GivesItBack) {
  const auto send = [this](std::uint32_t state) {
    return Send(plat::kIrpMjPower, plat::kIrpMnSetPower, plat::PowerType::Device, state);
  };
  EXPECT_EQ(send(plat::kPowerDeviceD2).status, plat::kStatusSuccess);
  // D2 counts as a suspend and not as a loss of power, so the device is told nothing until D3
  // arrives.
  EXPECT_EQ(Dev().PowerDowns(), 0);
  EXPECT_EQ(send(plat::kPowerDeviceD3).status, plat::kStatusSuccess);
  EXPECT_EQ(Dev().PowerDowns(), 1);
  EXPECT_EQ(Bus().DevicePowerState(), plat::kPowerDeviceD3);
  // A system power request must succeed without reaching the device: after D0 the totals are still
  // one power-up and one power-down.
  EXPECT_EQ(Send(plat::kIrpMjPower, plat::kIrpMnSetPower, plat::PowerType::System, plat::kPowerSystemSleeping3).status,
            plat::kStatusSuccess);
  EXPECT_EQ(send(plat::kPowerDeviceD0).status, plat::kStatusSuccess);
  EXPECT_EQ(Dev().PowerUps(), 1);
  EXPECT_EQ(Dev().PowerDowns(), 1);
  EXPECT_EQ(Send(plat::kIrpMjPower, plat::kIrpMnQueryPower, plat::PowerType::System, plat::kPowerSystemSleeping3).status,
            plat::kStatusSuccess);
}

// A suspended or unpowered device answers nothing: its transfers wait for
// D0, and the bus counts them.
TEST_F(BusPnpPower, TransfersWaitWhileTheDeviceIsOutOfD0) {
  // Configured once, in D0. The same pipe serves both rounds, so it must stay usable after D2 and
  // after D3.
  Configured configured(Pdo());
  for (const std::uint32_t state : {plat::kPowerDeviceD2, plat::kPowerDeviceD3}) {
    SCOPED_TRACE(state);
    ASSERT_EQ(Send(plat::kIrpMjPower, plat::kIrpMnSetPower, plat::PowerType::Device, state).status,
              plat::kStatusSuccess);
    // Both counters keep growing over the two rounds, so each round measures from its own starting
    // values.
    const std::size_t delivered = Dev().OutTransfers().size();
    const std::uint64_t submitted = Bus().SubmittedWhilePoweredDown();
    std::uint8_t out[2] = {1, 2};
    auto urb = BulkUrb(configured.Pipe(0x02), false, out, sizeof out);
    Submission submission(Pdo(), urb.get());
    // Waiting for the hold first makes sure the 20 ms below watch a request the bus already has,
    // not one still on its way.
    ASSERT_TRUE(Bus().WaitForHeldRequests(1, Soon()));
    Bus().Kick();
    EXPECT_FALSE(submission.Wait(Clock::now() + std::chrono::milliseconds(20)));
    EXPECT_EQ(Dev().OutTransfers().size(), delivered);
    EXPECT_EQ(Bus().SubmittedWhilePoweredDown(), submitted + 1);

    // This request has to overtake the held transfer, since that transfer can complete only after
    // D0 is reached.
    ASSERT_EQ(Send(plat::kIrpMjPower, plat::kIrpMnSetPower, plat::PowerType::Device, plat::kPowerDeviceD0).status,
              plat::kStatusSuccess);
    ASSERT_TRUE(submission.Wait(Soon()));
    EXPECT_EQ(submission.Result().status, plat::kStatusSuccess);
    EXPECT_EQ(Dev().OutTransfers().size(), delivered + 1);
  }
}

TEST_F(BusPnpPower, WaitWakePendsUntilWakeOrCancel) {
  plat::host::RequestSpec params;
  params.majorFunction = plat::kIrpMjPower;
  params.minorFunction = plat::kIrpMnWaitWake;
  params.powerState = plat::kPowerSystemSleeping3;

  // Sent without waiting, because the request completes only when a wake is triggered; waiting
  // here would just run into the deadline.
  auto woken = sim::SendRequest(Pdo(), params, true);
  EXPECT_EQ(woken->DispatchStatus(), plat::kStatusPending);
  EXPECT_TRUE(Bus().WaitWakePending());
  EXPECT_FALSE(woken->Completed());
  EXPECT_TRUE(Bus().TriggerWake());
  const auto wake = woken->Wait(Soon());
  ASSERT_TRUE(wake.completed);
  EXPECT_EQ(wake.status, plat::kStatusSuccess);
  // TriggerWake reports whether it found a request to complete. One wake uses up one wait-wake, so
  // the second call returns false.
  EXPECT_FALSE(Bus().TriggerWake()) << "nothing held any more";

  // The bus must accept a new wait-wake after the first has completed. This one ends by
  // cancellation, which must clear the pending state too.
  auto cancelled = sim::SendRequest(Pdo(), params, true);
  EXPECT_TRUE(cancelled->Cancel());
  const auto cancel = cancelled->Wait(Soon());
  ASSERT_TRUE(cancel.completed);
  EXPECT_EQ(cancel.status, plat::kStatusCancelled);
  EXPECT_FALSE(Bus().WaitWakePending());
}

}  // namespace
}  // namespace simtest
