#include "monitor/edid.h"

#include <array>

#include "device/device_session.h"
#include "device/io_reference.h"
#include "monitor/edid_name.h"
#include "monitor/monitor_lines.h"
#include "transport/reply_block.h"
#include "platform/sync.h"
#include "transport/command_protocol.h"

namespace usbdisp {
namespace {

// The EDID read command: opcode, then 00 01 00.
constexpr std::array<std::uint8_t, 4> kEdidReadCommand = {kOpEdidRead, 0x00, 0x01, 0x00};
static_assert(kEdidBlockSize <= kReplyBlockSize);

constexpr std::uint64_t kHundredNsPerMillisecond = static_cast<std::uint64_t>(plat::kHundredNsPerMillisecond);
constexpr std::uint64_t kMaxU64 = ~static_cast<std::uint64_t>(0);

// EdidReadTick 0 means no read has succeeded since the block was last
// cleared; such a block is never young.
bool StoredBlockIsYoung(const DeviceExtension* extension, std::uint64_t now) {
  const std::uint64_t readTick = extension->EdidReadTick;
  if (readTick == 0 || now < readTick) return false;
  const std::uint64_t ticks = now - readTick;
  const std::uint64_t increment = plat::QueryTimeIncrement();
  if (increment != 0 && ticks > kMaxU64 / increment) return false;
  return ticks * increment / kHundredNsPerMillisecond < kEdidFreshMilliseconds;
}

void StoreBlock(DeviceExtension* extension, const ReplyBlock& reply) {
  for (std::uint32_t i = 0; i < kEdidBlockSize; ++i) extension->EdidBlock[i] = reply[i];
  UpdateMonitorName(extension, extension->EdidBlock);
}

// A tick count of 0 is taken as "never read"; a read in the very first tick
// is stamped 1 instead so it still counts as read.
std::uint64_t ReadStamp(std::uint64_t tick) { return tick == 0 ? 1 : tick; }

bool ReadEdidReply(DeviceExtension* extension, ReplyBlock* reply) {
  return ReadReplyBlock(extension, kEdidReadCommand.data(), static_cast<std::uint32_t>(kEdidReadCommand.size()),
                        reply);
}

}  // namespace

bool RefreshEdid(DeviceExtension* extension) {
  // The stamp goes with the block it dates: a cleared block is not young.
  for (std::uint8_t& byte : extension->EdidBlock) byte = 0;
  extension->EdidReadTick = 0;
  DeviceSession session(extension);
  if (!session.Open()) return false;
  const bool raiseLines = !extension->MonitorLinesHeld;
  if (raiseLines) RaiseMonitorLines(extension);
  ReplyBlock reply;
  const bool read = ReadEdidReply(extension, &reply);
  session.ReleaseMutex();
  if (read) {
    StoreBlock(extension, reply);
    extension->EdidReadTick = ReadStamp(plat::QueryTickCount());
  }
  if (raiseLines) LowerMonitorLines(extension);
  return read;
}

bool QueryEdid(DeviceExtension* extension, std::uint8_t* out) {
  const std::uint64_t now = plat::QueryTickCount();
  if (StoredBlockIsYoung(extension, now)) {
    for (std::uint32_t i = 0; i < kEdidBlockSize; ++i) out[i] = extension->EdidBlock[i];
    return true;
  }
  const WorkingReference reference(extension);
  if (!reference.Held()) return false;
  const bool raiseLines = !extension->MonitorLinesHeld;
  if (raiseLines) RaiseMonitorLines(extension);
  ReplyBlock reply;
  const bool read = ReadEdidReply(extension, &reply);
  if (read) {
    StoreBlock(extension, reply);
    for (std::uint32_t i = 0; i < kEdidBlockSize; ++i) out[i] = extension->EdidBlock[i];
    extension->EdidReadTick = ReadStamp(now);
  }
  if (raiseLines) LowerMonitorLines(extension);
  return read;
}

}  // namespace usbdisp
