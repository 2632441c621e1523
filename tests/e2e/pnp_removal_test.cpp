// Query-remove and query-stop followed by their cancel (the adapter keeps
// working), and removal or surprise removal while a transfer is in flight
// (the transfer ends with a failure, removal completes, nothing is left).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hw/mode_set.h"
#include "recording_client.h"
#include "sim/bus_faults.h"
#include "started_adapter.h"
#include "tests/support/endpoints.h"
#include "transport/bulk_transfer.h"
#include "transport/command_protocol.h"
#include "tests/support/protocol_error_oracle.h"

namespace usbdisp {
namespace {

using testing::RecordingClient;

using usbdisp::testing::kCommandEndpoint;
using usbdisp::testing::kDataEndpoint;
// The emulated interface lists its pipes as 0x81, 0x02, 0x03.
constexpr char16_t kDataPipeName[] = u"\\PIPE01";
constexpr std::uint16_t kRegSyncPolarity = 0xFC6F;
constexpr std::uint32_t kMode1024x768At60 = 20;
constexpr std::uint8_t kMode1024x768Polarity = 0x03;
constexpr std::uint32_t kThreeChunks = 0x280000;

std::chrono::steady_clock::time_point Deadline() { return std::chrono::steady_clock::now() + std::chrono::seconds(10); }

std::optional<sim::BusRequestRecord> BusRequest(const sim::UsbBus& bus, std::uint8_t minor) {
  for (const auto& request : bus.Requests()) {
    if (request.majorFunction == plat::kIrpMjPnp && request.minorFunction == minor) return request;
  }
  return std::nullopt;
}

// ---- A query and its cancel.

struct QueryCancelCase {
  const char* name;
  sim::RequestResult (sim::PnpManager::*query)();
  sim::RequestResult (sim::PnpManager::*cancel)();
  std::uint32_t pendingState;
  std::uint8_t queryMinor;
  std::uint8_t cancelMinor;
};

class QueryCancelTest : public testing::StartedAdapter, public ::testing::WithParamInterface<QueryCancelCase> {};

TEST_P(QueryCancelTest, TheAdapterKeepsWorkingAfterTheCancel) {
  const QueryCancelCase& c = GetParam();
  RecordingClient client;
  extension_->PrimaryClient = &client.record;
  machine_->Bus().ClearRequests();

  const sim::RequestResult query = (machine_->Pnp().*c.query)();
  ASSERT_TRUE(query.completed);
  EXPECT_EQ(query.status, plat::kStatusSuccess);
  EXPECT_EQ(extension_->DeviceState, c.pendingState);
  // While the query holds, nothing reaches the adapter.
  machine_->Bus().ClearTransfers();
  EXPECT_FALSE(WriteRegisterChecked(extension_, kRegSyncPolarity, 0));
  EXPECT_EQ(machine_->Bus().TransferCount(), 0u);

  const sim::RequestResult cancel = (machine_->Pnp().*c.cancel)();
  ASSERT_TRUE(cancel.completed);
  EXPECT_EQ(cancel.status, plat::kStatusSuccess);
  EXPECT_EQ(extension_->DeviceState, Working);
  EXPECT_EQ(client.codes, (std::vector<std::uint32_t>{kNotifyUnavailable, kNotifyRestored}));
  EXPECT_TRUE(BusRequest(machine_->Bus(), c.queryMinor).has_value()) << "query not passed down";
  EXPECT_TRUE(BusRequest(machine_->Bus(), c.cancelMinor).has_value()) << "cancel not passed down";
  extension_->PrimaryClient = nullptr;

  // A mode set programs the adapter and a register read answers.
  EXPECT_TRUE(SetDisplayModeChecked(machine_->FunctionDevice(), kMode1024x768At60));
  const auto mode = adapter_.DecodeVideoMode();
  ASSERT_TRUE(mode.has_value());
  EXPECT_NEAR(mode->pixelClockHz, 65e6, 1e3);
  std::uint8_t polarity = 0;
  EXPECT_TRUE(ReadRegister(extension_, kRegSyncPolarity, &polarity));
  EXPECT_EQ(polarity, kMode1024x768Polarity);
  EXPECT_EQ(extension_->OutstandingIo, 1);
  EXPECT_FALSE(extension_->DeviceGone);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, QueryCancelTest,
    ::testing::Values(QueryCancelCase{"Remove", &sim::PnpManager::QueryRemove, &sim::PnpManager::CancelRemove,
                                      PendingRemove, plat::kIrpMnQueryRemoveDevice, plat::kIrpMnCancelRemoveDevice},
                      QueryCancelCase{"Stop", &sim::PnpManager::QueryStop, &sim::PnpManager::CancelStop, PendingStop,
                                      plat::kIrpMnQueryStopDevice, plat::kIrpMnCancelStopDevice}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- Removal with a transfer in flight.

enum class InFlightKind : std::uint8_t { RegisterWrite, DataTransfer, PipeWrite };

struct RemovalCase {
  const char* name;
  bool surprise;
  InFlightKind kind;
};

class RemovalInFlightTest : public testing::StartedAdapter, public ::testing::WithParamInterface<RemovalCase> {
 protected:
  void TearDown() override {
    if (!removed_) {
      EXPECT_TRUE(machine_->Remove().completed);
    }
    machine_->UnloadDriver();
    plat::host::SetVerifierHandler({});
    if (!faults_.empty()) ADD_FAILURE() << faults_.front();
  }

  // Starts the transfer on its own thread (or as a pending request) and
  // returns once the bus holds it.
  void StartInFlight() {
    const std::uint8_t endpoint = GetParam().kind == InFlightKind::RegisterWrite ? kCommandEndpoint : kDataEndpoint;
    machine_->Bus().ArmFault(sim::FaultRule{sim::FaultKind::NoAnswer, endpoint, 1,
                                            GetParam().kind == InFlightKind::DataTransfer ? 2u : 0u});
    frame_.assign(kThreeChunks, 0x5A);
    switch (GetParam().kind) {
      case InFlightKind::RegisterWrite:
        thread_ = std::thread([this] {
          status_ = WriteRegisterChecked(extension_, kRegSyncPolarity, 1) ? plat::kStatusSuccess
                                                                           : plat::kStatusUnsuccessful;
        });
        break;
      case InFlightKind::DataTransfer:
        thread_ = std::thread([this] {
          status_ = UsbDoDataTransfer(extension_, extension_->DataPipe, frame_.data(), kThreeChunks);
        });
        break;
      case InFlightKind::PipeWrite: {
        ASSERT_EQ(machine_->Io().Open(kDataPipeName, plat::host::Caller::Administrator, &file_), plat::kStatusSuccess);
        plat::NtStatus built = plat::kStatusSuccess;
        write_ = machine_->Io().BeginWrite(file_, frame_, &built);
        ASSERT_NE(write_, nullptr) << built;
        break;
      }
    }
    ASSERT_TRUE(machine_->Bus().WaitForHeldRequests(1, Deadline()));
  }

  // The in-flight operation's final status. A pipe write nobody answers is
  // cancelled by its owner, as the I/O manager does when the caller goes;
  // after the cable came out the bus has failed it already.
  plat::NtStatus FinishInFlight() {
    if (write_ != nullptr) {
      const bool cancelled = write_->Cancel();
      const sim::RequestResult result = write_->Wait(Deadline());
      EXPECT_NE(cancelled, GetParam().surprise);
      EXPECT_TRUE(result.completed);
      write_.reset();
      EXPECT_EQ(machine_->Io().Close(file_), plat::kStatusSuccess);
      return result.status;
    }
    thread_.join();
    return status_;
  }

  bool removed_ = false;
  std::vector<std::string> faults_;
  std::vector<std::uint8_t> frame_;
  std::thread thread_;
  plat::NtStatus status_ = plat::kStatusPending;
  plat::FileObject* file_ = nullptr;
  std::unique_ptr<sim::InFlightRequest> write_;
};

TEST_P(RemovalInFlightTest, TheTransferFailsAndRemovalCompletes) {
  const testing::BadBytesOnPurpose rawBytes;  // the data-pipe case writes raw bytes
  plat::host::SetVerifierHandler([this](const std::string& message) { faults_.push_back(message); });
  StartInFlight();
  if (HasFatalFailure()) return;

  std::optional<sim::RequestResult> removal;
  plat::NtStatus inFlight = plat::kStatusPending;
  if (GetParam().surprise) {
    // The cable is out: the bus fails what it holds at once.
    removal = machine_->SurpriseRemove();
    inFlight = FinishInFlight();
  } else if (GetParam().kind == InFlightKind::PipeWrite) {
    // Removal waits for the write; its owner gives up on it meanwhile.
    std::thread remover([&] { removal = machine_->Remove(); });
    const auto deadline = Deadline();
    while (__atomic_load_n(&extension_->DeviceState, __ATOMIC_ACQUIRE) != Removed &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    inFlight = FinishInFlight();
    remover.join();
  } else {
    // Removal waits until the transfer has run into its time limit.
    removal = machine_->Remove();
    inFlight = FinishInFlight();
  }
  removed_ = true;

  ASSERT_TRUE(removal.has_value());
  EXPECT_TRUE(removal->completed);
  EXPECT_EQ(removal->status, plat::kStatusSuccess);
  EXPECT_FALSE(plat::NtSuccess(inFlight)) << "a transfer cut off by removal reported success";
  EXPECT_TRUE(plat::host::DevicesOf(machine_->FunctionDriver()).empty());

  // The transfer was over before removal went down to the bus.
  const auto removalAtBus = BusRequest(machine_->Bus(), plat::kIrpMnRemoveDevice);
  ASSERT_TRUE(removalAtBus.has_value());
  for (const auto& t : machine_->Bus().Transfers()) {
    if (t.type != sim::TransferType::Bulk) continue;
    EXPECT_NE(t.status, plat::kStatusPending);
    EXPECT_LE(t.time100ns, removalAtBus->time100ns) << "transfer ended after removal went down";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, RemovalInFlightTest,
    ::testing::Values(RemovalCase{"RemovalRegisterWrite", false, InFlightKind::RegisterWrite},
                      RemovalCase{"RemovalDataTransfer", false, InFlightKind::DataTransfer},
                      RemovalCase{"RemovalPipeWrite", false, InFlightKind::PipeWrite},
                      RemovalCase{"SurpriseRegisterWrite", true, InFlightKind::RegisterWrite},
                      RemovalCase{"SurpriseDataTransfer", true, InFlightKind::DataTransfer},
                      RemovalCase{"SurprisePipeWrite", true, InFlightKind::PipeWrite}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace usbdisp
