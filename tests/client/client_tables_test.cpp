// The two client tables on a started adapter: the gates, starting and
// stopping updates, registration, the scaling record, the source window,
// display power, EDID and device information.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "client/client_tables.h"
#include "client/device_queries.h"
#include "hw/registers.h"
#include "platform/sync.h"
#include "public/ioctl_codes.h"
#include "tests/client/client_machine.h"
#include "transport/command_protocol.h"

namespace usbdisp::testing {
namespace {

using sim::ClientRole;

class ClientTables : public ClientMachine {
 protected:
  // Walks the ring from head to tail, wrapping at kUpdateQueueSlots, and counts only slots that
  // hold an entry. It takes no lock, so it suits tests in which no worker is running.
  std::uint32_t QueuedCount() {
    std::uint32_t count = 0;
    for (std::uint32_t slot = Extension()->UpdateQueueHead; slot != Extension()->UpdateQueueTail;
         slot = (slot + 1) % kUpdateQueueSlots) {
      if (Extension()->UpdateQueue[slot] != nullptr) ++count;
    }
    return count;
  }
  std::vector<UpdateRectangle> Queued() {
    std::vector<UpdateRectangle> queued;
    for (std::uint32_t slot = Extension()->UpdateQueueHead; slot != Extension()->UpdateQueueTail;
         slot = (slot + 1) % kUpdateQueueSlots) {
      if (Extension()->UpdateQueue[slot] != nullptr) queued.push_back(*Extension()->UpdateQueue[slot]);
    }
    return queued;
  }
  // Nothing a gated entry may change has changed.
  void ExpectUntouched() {
    // The transfer checks hold only if the caller cleared the recorded transfers after its own
    // setup traffic.
    EXPECT_TRUE(Harness().OutTransfers(kCommandEndpoint).empty());
    EXPECT_TRUE(Harness().OutTransfers(kDataEndpoint).empty());
    EXPECT_EQ(Extension()->WorkerRunning, 0u);
    EXPECT_EQ(QueuedCount(), 0u);
    EXPECT_FALSE(Extension()->OverlayRequestPending);
    EXPECT_FALSE(Extension()->ImageRequestPending);
    EXPECT_FALSE(Extension()->DisplayPowerPending);
    EXPECT_FALSE(Extension()->SourceWindowActive);
  }
  // Sets the mode through the table itself, which must belong to the active client. A failed
  // assertion here leaves only this helper; the calling test goes on.
  void SetMode(const ClientFunctionTable& table, std::uint32_t width, std::uint32_t height, std::uint32_t bits) {
    table.SetMode(Device(), ModeNumberOf(width, height, bits));
    ASSERT_EQ(Extension()->ModeWidth, width);
  }

  // Each buffer holds one full 1024x768 frame at 4 bytes a pixel, 3,145,728 bytes. As fixture
  // members they outlive the worker that reads them, since TearDown shuts the device down before
  // members are destroyed.
  std::vector<std::uint8_t> frame_ = std::vector<std::uint8_t>(1024 * 768 * 4);
  DisplayClient records_[3] = {};
  std::vector<std::uint8_t> otherFrame_ = std::vector<std::uint8_t>(1024 * 768 * 4);
};

// One gated table entry wrapped to a common signature, so that a single loop can call them all.
// The last argument is the frame buffer, which only the start entry uses.
struct GatedEntry {
  const char* name;
  std::function<bool(const ClientFunctionTable&, plat::DeviceObject*, void*)> call;
};

// The arguments are static so that the pointers handed to the driver stay valid after a call
// returns. Entries without a result (1, 2 and 6) report a fixed false, so for them only the check
// for unchanged state proves that the gate held.
const std::vector<GatedEntry>& GatedEntries() {
  static const std::uint8_t colours[kColorTableSize] = {};
  static const std::uint8_t record[kOverlayRequestSize] = {};
  static const UpdateRectangle area{0, 0, 64, 64};
  static const std::vector<GatedEntry> entries = {
      {"1 set mode", [](auto& t, auto* d, void*) { t.SetMode(d, ModeNumberOf(1024, 768, 32)); return false; }},
      {"2 colour table", [](auto& t, auto* d, void*) { t.LoadColorTable(d, colours); return false; }},
      {"4 start updates", [](auto& t, auto* d, void* f) { return t.StartUpdates(d, f, 0, 0, 0, 0); }},
      {"5 stop updates", [](auto& t, auto* d, void*) { return t.StopUpdates(d); }},
      {"6 post rectangle", [](auto& t, auto* d, void*) { t.PostUpdateRectangle(d, &area); return false; }},
      {"11 overlay", [](auto& t, auto* d, void*) { return t.PostOverlayRequest(d, record); }},
      {"12 is active", [](auto& t, auto* d, void*) { return t.IsActive(d); }},
      {"13 display power", [](auto& t, auto* d, void*) { return t.SetDisplayPower(d, false); }},
      {"15", [](auto& t, auto* d, void*) { return t.Slot15(d); }},
      {"17 source window", [](auto& t, auto* d, void*) { return t.SetSourceWindow(d, &area, 64, 64, 1024, 768); }},
  };
  return entries;
}

// Runs the same list in both directions: with client 0 active the secondary table must refuse,
// with client 1 active the primary table must.
TEST_F(ClientTables, TheInactiveTablesGatedEntriesAnswerFalseAndChangeNothing) {
  for (const std::uint32_t active : {0u, 1u}) {
    SCOPED_TRACE(active);
    ASSERT_EQ(SetValue(kIoctlSetActiveClient, active).status, plat::kStatusSuccess);
    const ClientFunctionTable& inactive = active == 0 ? SecondaryTable : PrimaryTable;
    const ClientFunctionTable& activeTable = active == 0 ? PrimaryTable : SecondaryTable;
    Harness().ClearTransfers();
    for (const GatedEntry& entry : GatedEntries()) {
      SCOPED_TRACE(entry.name);
      EXPECT_FALSE(entry.call(inactive, Device(), frame_.data()));
      // Checking after each entry, not once at the end, ties a change to the entry named in the
      // trace.
      ExpectUntouched();
    }
    EXPECT_TRUE(activeTable.IsActive(Device()));
    EXPECT_FALSE(inactive.IsActive(Device()));
  }
}

// No active client is set here, so both tables report 0, the default, and the secondary table
// answers although its client is inactive.
TEST_F(ClientTables, UngatedEntriesAnswerForEitherClient) {
  DeviceInfo info{};
  for (const ClientFunctionTable* table : {&PrimaryTable, &SecondaryTable}) {
    EXPECT_TRUE(table->AlwaysTrue(Device()));
    EXPECT_EQ(table->GetActiveClient(Device()), 0u);
    EXPECT_TRUE(table->GetDeviceInfo(Device(), &info));
    EXPECT_EQ(info.MemoryType, 1u);
    EXPECT_EQ(info.MemoryConfig, 2u);
    EXPECT_EQ(info.FrameMemorySize, 0x1000000u);
    EXPECT_EQ(info.ChipGeneration, 0u);
    EXPECT_EQ(table->Reserved19, nullptr);
    EXPECT_EQ(table->Reserved20, nullptr);
  }
  UpdateRectangle window{0, 0, 10, 10};
  // The primary table refuses a source window even while its own client is the active one, so this
  // refusal does not come from the active-client gate.
  EXPECT_FALSE(PrimaryTable.SetSourceWindow(Device(), &window, 10, 10, 1024, 768));
}

TEST_F(ClientTables, StartingFromTheOtherTableMovesTheWorkerToItsClient) {
  ASSERT_TRUE(PrimaryTable.StartUpdates(Device(), frame_.data(), 0, 0, 0, 0));
  EXPECT_EQ(Extension()->WorkerOwner, 0u);
  // Remembered to tell a reused worker from a replaced one: a second start by the same owner must
  // keep this thread object.
  plat::ThreadObject* first = Extension()->WorkerThread;
  // The same table again: no new thread, only the buffer changes.
  ASSERT_TRUE(PrimaryTable.StartUpdates(Device(), otherFrame_.data(), 0, 0, 0, 0));
  EXPECT_EQ(Extension()->WorkerThread, first);
  EXPECT_EQ(Extension()->ClientFrameBuffer, otherFrame_.data());

  // The switch has to come first, because starting updates is gated and the secondary table would
  // be refused while client 0 is active.
  ASSERT_EQ(SetValue(kIoctlSetActiveClient, 1).status, plat::kStatusSuccess);
  ASSERT_TRUE(SecondaryTable.StartUpdates(Device(), frame_.data(), 0, 0, 0, 0));
  EXPECT_EQ(Extension()->WorkerOwner, 1u);
  EXPECT_EQ(Extension()->WorkerRunning, 1u);
  EXPECT_EQ(Extension()->ClientFrameBuffer, frame_.data());
  // A count of one shows that the primary's worker thread ended when the secondary's took over,
  // rather than running on beside it.
  EXPECT_EQ(plat::host::LiveSystemThreads(), 1u);
}

// One combination of who started the worker, who is active at the stop and whose table asks for
// it.
struct StopCase {
  const char* name;
  std::uint32_t startedBy;      // ActiveClient when the worker was started
  std::uint32_t activeAtStop;   // ActiveClient when slot 5 is called
  bool stopFromSecondary;
  bool stops;
};

// The outcome follows the owner, not the active client: a stop succeeds exactly when the stopping
// table belongs to the client that started the worker. In the third case client 1 started it and
// client 0 is active, yet the secondary's stop works; in the fifth the primary's stop is refused.
TEST_F(ClientTables, StopUpdatesStopsOnlyTheOwnersWorker) {
  constexpr StopCase kCases[] = {
      {"primary's worker, secondary stops", 0, 0, true, false},
      {"primary's worker, primary stops", 0, 0, false, true},
      {"secondary's worker, primary active again, secondary stops", 1, 0, true, true},
      {"primary's worker, secondary active, primary stops", 0, 1, false, true},
      {"secondary's worker, primary stops", 1, 1, false, false},
  };
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetValue(kIoctlSetActiveClient, c.startedBy).status, plat::kStatusSuccess);
    const ClientFunctionTable& starter = c.startedBy == 0 ? PrimaryTable : SecondaryTable;
    ASSERT_TRUE(starter.StartUpdates(Device(), frame_.data(), 0, 0, 0, 0));
    ASSERT_EQ(SetValue(kIoctlSetActiveClient, c.activeAtStop).status, plat::kStatusSuccess);
    const ClientFunctionTable& stopper = c.stopFromSecondary ? SecondaryTable : PrimaryTable;
    EXPECT_EQ(stopper.StopUpdates(Device()), c.stops);
    EXPECT_EQ(Extension()->WorkerRunning, c.stops ? 0u : 1u);
    // Where the stop under test was refused the worker still runs, so its starter ends it here and
    // the next case begins without one. The result is ignored because in the other cases nothing
    // is left to stop.
    starter.StopUpdates(Device());
    ASSERT_EQ(Extension()->WorkerRunning, 0u);
  }
}

TEST_F(ClientTables, RegistrationWritesTheSettingsAndSharesTheContext) {
  ASSERT_EQ(SetValue(kIoctlSetRotation, 2).status, plat::kStatusSuccess);
  // The driver keeps the records until the device's removal: fixture members.
  DisplayClient& primary = records_[0];
  // A recognisable value, so that finding it in the secondary's record, which starts at zero,
  // proves that registration copied it from the primary.
  primary.SharedContext = 0x1122334455667788;
  ASSERT_TRUE(PrimaryTable.RegisterClient(Device(), &primary));
  EXPECT_EQ(primary.Rotation, 2u);
  EXPECT_EQ(primary.ActiveClient, 0u);
  EXPECT_EQ(Extension()->PrimaryClient, &primary);
  EXPECT_TRUE(plat::ReadEventState(&Extension()->AttachAckEvent));

  DisplayClient& secondary = records_[1];
  ASSERT_TRUE(SecondaryTable.RegisterClient(Device(), &secondary));
  EXPECT_EQ(secondary.SharedContext, primary.SharedContext);
  EXPECT_EQ(secondary.Rotation, 2u);

  // Once the secondary table is allowed on its own, the context is the client's.
  ASSERT_EQ(SetValue(kIoctlAllowSecondaryTable, 1).status, plat::kStatusSuccess);
  // This record's context also starts at zero and must stay so: with the secondary table allowed
  // on its own, registration no longer copies the primary's value.
  DisplayClient& another = records_[2];
  ASSERT_TRUE(SecondaryTable.RegisterClient(Device(), &another));
  EXPECT_EQ(another.SharedContext, 0u);
  EXPECT_EQ(Extension()->SecondaryClient, &another);
  EXPECT_FALSE(PrimaryTable.RegisterClient(Device(), nullptr));
}

TEST_F(ClientTables, ScalingRecordCentresASmallerDesktopForTheSecondClient) {
  ScalingRecord record{800, 600, 1024, 768, 5, 6, 0};
  // Refused while client 0 is active, and the stored record stays zero. The gate looks at the
  // active client and not at the table used: the primary table succeeds below once client 1 is
  // active.
  EXPECT_FALSE(PrimaryTable.AccessScalingRecord(Device(), &record, true));
  EXPECT_EQ(Extension()->ScalingRecord[0], 0u);

  ASSERT_EQ(SetValue(kIoctlSetActiveClient, 1).status, plat::kStatusSuccess);
  ASSERT_TRUE(PrimaryTable.AccessScalingRecord(Device(), &record, true));
  // Half the unused space on each axis: (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84.
  EXPECT_EQ(Extension()->CenterOffsetX, 112u);
  EXPECT_EQ(Extension()->CenterOffsetY, 84u);
  ScalingRecord readBack{};
  ASSERT_TRUE(SecondaryTable.AccessScalingRecord(Device(), &readBack, false));
  // Written through one table and read through the other, so the record is shared, and the two
  // kept fields come back unchanged.
  EXPECT_EQ(readBack.Kept4, 5u);
  EXPECT_EQ(readBack.Kept5, 6u);

  // Here the desktop exceeds its target, where half the difference would be (800 - 1024) / 2 =
  // -112. The offsets must become 0 instead, replacing the 112 and 84 left from before.
  ScalingRecord larger{1024, 768, 800, 600, 0, 0, 0};
  ASSERT_TRUE(SecondaryTable.AccessScalingRecord(Device(), &larger, true));
  EXPECT_EQ(Extension()->CenterOffsetX, 0u);
  EXPECT_EQ(Extension()->CenterOffsetY, 0u);
}

// The stored record takes effect at the next mode set, so each half writes a record and then sets
// the mode. 2048x1536 does not fit a 1024x768 mode and the full mode stays visible; 800x600 fits
// and becomes the visible size.
TEST_F(ClientTables, ModeSetUsesAScalingSizeOnlyWhenItFitsTheMode) {
  ASSERT_EQ(SetValue(kIoctlSetActiveClient, 1).status, plat::kStatusSuccess);
  ScalingRecord tooLarge{2048, 1536, 1024, 768, 0, 0, 1};
  ASSERT_TRUE(SecondaryTable.AccessScalingRecord(Device(), &tooLarge, true));
  SetMode(SecondaryTable, 1024, 768, 32);
  EXPECT_EQ(Extension()->VisibleWidth, 1024u);
  EXPECT_EQ(Extension()->VisibleHeight, 768u);

  ScalingRecord smaller{800, 600, 1024, 768, 0, 0, 1};
  ASSERT_TRUE(SecondaryTable.AccessScalingRecord(Device(), &smaller, true));
  SetMode(SecondaryTable, 1024, 768, 32);
  EXPECT_EQ(Extension()->VisibleWidth, 800u);
  EXPECT_EQ(Extension()->VisibleHeight, 600u);
}

TEST_F(ClientTables, SourceWindowIsCutAtTheOriginAndQueuedAlone) {
  ASSERT_EQ(SetValue(kIoctlSetActiveClient, 1).status, plat::kStatusSuccess);
  SetMode(SecondaryTable, 1024, 768, 32);
  // No worker runs, so the queue holds what the window put there.
  const UpdateRectangle earlier{0, 0, 8, 8};
  SecondaryTable.PostUpdateRectangle(Device(), &earlier);

  const UpdateRectangle none{0, 0, 0, 0};
  EXPECT_FALSE(SecondaryTable.SetSourceWindow(Device(), &none, 800, 600, 1024, 768));
  EXPECT_FALSE(Extension()->SourceWindowActive);

  const UpdateRectangle window{10, 20, 810, 620};
  ASSERT_TRUE(SecondaryTable.SetSourceWindow(Device(), &window, 800, 600, 1024, 768));
  EXPECT_EQ(Queued(), std::vector<UpdateRectangle>{window});
  EXPECT_TRUE(Extension()->SourceWindowActive);
  EXPECT_EQ(Extension()->CenterOffsetX, 112u);
  EXPECT_EQ(Extension()->CenterOffsetY, 84u);

  // Larger than the 1024x768 frame: kept for a mode set from its source
  // (the worker cuts it to the frame as it sends); cut only left of 0.
  const UpdateRectangle oversized{-4, 0, 1280, 1024};
  ASSERT_TRUE(SecondaryTable.SetSourceWindow(Device(), &oversized, 1280, 1024, 1024, 768));
  EXPECT_EQ(Queued(), std::vector<UpdateRectangle>({UpdateRectangle{0, 0, 1280, 1024}}));
  EXPECT_EQ(Extension()->SourceWindow, (UpdateRectangle{0, 0, 1280, 1024}));

  // Nothing right of and below the origin: refused, the window stays.
  const UpdateRectangle outside{-100, 0, -4, 10};
  EXPECT_FALSE(SecondaryTable.SetSourceWindow(Device(), &outside, 100, 10, 1024, 768));
  EXPECT_EQ(Extension()->SourceWindow, (UpdateRectangle{0, 0, 1280, 1024}));
}

// With no worker to hand the request to, the call itself must reach the adapter before it returns,
// so the registers can be read straight away.
TEST_F(ClientTables, DisplayPowerWithoutAWorkerWritesTheRegisters) {
  ASSERT_TRUE(PrimaryTable.SetDisplayPower(Device(), false));
  EXPECT_EQ(adapter_.Register(hwreg::kRegDisplayControl), hwreg::kDisplayStopped);
  EXPECT_EQ(adapter_.Register(hwreg::kRegClockControl), hwreg::kClockControlOutputOff);
  EXPECT_EQ(Harness().OutTransfers(kCommandEndpoint).size(), 2u);

  // Cleared so that the count below covers switching on alone, which takes three command transfers
  // against two for switching off.
  Harness().ClearTransfers();
  ASSERT_TRUE(PrimaryTable.SetDisplayPower(Device(), true));
  EXPECT_EQ(adapter_.Register(hwreg::kRegDisplayControl), hwreg::kDisplayScanning);
  EXPECT_EQ(adapter_.Register(hwreg::kRegClockControl), hwreg::kClockControlPixelClock);
  EXPECT_EQ(Harness().OutTransfers(kCommandEndpoint).size(), 3u);
  EXPECT_TRUE(Extension()->DisplayPowerRequest);
}

// While a worker runs, the call records the wanted state and leaves the hardware to that thread,
// so this test checks the request and not the registers.
TEST_F(ClientTables, DisplayPowerWithAWorkerIsLeftForIt) {
  ASSERT_TRUE(PrimaryTable.StartUpdates(Device(), frame_.data(), 0, 0, 0, 0));
  Harness().ClearTransfers();
  ASSERT_TRUE(PrimaryTable.SetDisplayPower(Device(), false));
  {
    // The worker shares the request fields, so they are read under the same lock while it is
    // alive.
    plat::SpinLockGuard guard(&Extension()->WorkerRequestLock);
    EXPECT_FALSE(Extension()->DisplayPowerRequest);
  }
  ASSERT_TRUE(PrimaryTable.StopUpdates(Device()));
}

// The two reads go through different tables, so a single monitor read also shows that both share
// one stored block.
TEST_F(ClientTables, EdidTwiceWithinTwoSecondsReadsTheMonitorOnce) {
  Extension()->EdidReadTick = 0;  // nothing fresh stored
  Harness().ClearTransfers();
  std::uint8_t first[kEdidBlockSize] = {};
  std::uint8_t second[kEdidBlockSize] = {};
  ASSERT_TRUE(PrimaryTable.GetEdid(Device(), first));
  ASSERT_TRUE(SecondaryTable.GetEdid(Device(), second));
  EXPECT_EQ(std::vector<std::uint8_t>(first, first + kEdidBlockSize),
            std::vector<std::uint8_t>(second, second + kEdidBlockSize));
  std::size_t edidReads = 0;
  for (const auto& packet : Harness().OutTransfers(kCommandEndpoint)) {
    // Counts the command packets whose first byte is the EDID read opcode; the emptiness test must
    // come before that byte is read.
    if (!packet.empty() && packet[0] == kOpEdidRead) ++edidReads;
  }
  EXPECT_EQ(edidReads, 1u);
}

// A second thread owns the device mutex, so the EDID call has to wait its full timeout and then
// return false.
TEST_F(ClientTables, EdidGivesUpWhileTheDeviceMutexStaysBusy) {
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    plat::WaitForMutex(&Extension()->DeviceMutex);
    held.set_value();
    // The limit of ten seconds ends the hold even if the release never arrives, so a call that
    // waits without a timeout cannot hang the test for good.
    release.get_future().wait_for(std::chrono::seconds(10));
    plat::ReleaseMutex(&Extension()->DeviceMutex);
  });
  // The measurement may start only once the mutex is really held; otherwise the EDID call could
  // get it first and succeed.
  ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::uint8_t block[kEdidBlockSize] = {};
  const std::int64_t before = PlatformNow100ns();
  EXPECT_FALSE(PrimaryTable.GetEdid(Device(), block));
  // The clock advances in whole ticks, so the measured wait can come out up to one tick short; one
  // increment is allowed for that.
  EXPECT_GE(PlatformNow100ns() - before, kClientEdidMutexTimeout100ns - plat::QueryTimeIncrement());
  // Released before the join, which would otherwise sit out the rest of the holder's ten seconds.
  // The join in turn keeps both promises alive until the thread is done with them.
  release.set_value();
  holder.join();
}

}  // namespace
}  // namespace usbdisp::testing
