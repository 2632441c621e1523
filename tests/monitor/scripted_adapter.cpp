/*
 * Plays the adapter's end of the USB protocol: it decodes command packets, keeps a register map,
 * scripts the I2C controller's answers and queues replies for the driver to read. OnOut is the way
 * in for traffic and holds the mutex while the private handlers run, so they must not lock it
 * again. A write to the command register becomes one logged bus step and arms the busy and
 * no-acknowledge state that later status reads use up. Tests set the script and read the history
 * under the same mutex, and a changed busy or acknowledge count takes effect with the next
 * command.
 */
#include "tests/monitor/scripted_adapter.h"

#include <algorithm>
#include <iomanip>
#include "tests/support/endpoints.h"

namespace usbdisp::test {
namespace {

// The adapter's side of the protocol, read independently of the driver's
// constants so that a wrong value on either side shows.
using usbdisp::testing::kCommandEndpoint;
using usbdisp::testing::kReplyEndpoint;
constexpr std::uint8_t kWriteOpcode = 0x02;
constexpr std::size_t kWriteLength = 6;
constexpr std::uint8_t kReadOpcode = 0x05;
constexpr std::size_t kReadLength = 3;
constexpr std::uint8_t kEdidOpcode = 0x23;
constexpr std::size_t kEdidLength = 4;

constexpr std::uint16_t kData = 0xFCE3;
constexpr std::uint16_t kCommandStatus = 0xFCE4;
constexpr std::uint8_t kBusy = 0x02;
constexpr std::uint8_t kNoAck = 0x80;
constexpr std::uint8_t kIdleBus = 0xFF;

// Removes one matching entry, so a scripted failure fires once. The list holds absolute read
// numbers, counted from the adapter's creation.
bool TakeFailure(std::vector<int>* failures, int number) {
  auto found = std::find(failures->begin(), failures->end(), number);
  if (found == failures->end()) return false;
  failures->erase(found);
  return true;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const BusOp& op) {
  // Indexed by BusOp::Kind, so the order must follow that enum.
  static constexpr const char* kNames[] = {"Start", "Send", "SendStop", "Stop", "Receive", "ReceiveLast", "Unknown"};
  out << kNames[op.kind];
  if (op.kind == BusOp::Start || op.kind == BusOp::Transmit || op.kind == BusOp::TransmitStop ||
      op.kind == BusOp::Unknown) {
    out << "(0x" << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(op.byte) << std::dec << ")";
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const RegisterWrite& write) {
  return out << std::hex << "[0x" << write.address << "]=0x" << static_cast<int>(write.value) << std::dec;
}

ScriptedAdapter::ScriptedAdapter() {
  // The handler keeps a pointer to this object, which must therefore stay at one address; the
  // mutex member already rules out copies and moves.
  device_.SetOutHandler([this](std::uint8_t endpoint, std::span<const std::uint8_t> data) {
    return OnOut(endpoint, data);
  });
}

void ScriptedAdapter::RefuseAddress(std::uint8_t address, int count, int skip) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier plan for this address, including its partly used counts. The key is the
  // whole byte sent in the start phase.
  refusedAddresses_[address] = Refusal{skip, count};
}
void ScriptedAdapter::RefuseDataAfter(int accepted) {
  std::lock_guard lock(mutex_);
  dataAcceptedLeft_ = accepted;
}
void ScriptedAdapter::SetBusyReads(int reads) {
  std::lock_guard lock(mutex_);
  busyReads_ = reads;
}
void ScriptedAdapter::SetNoAcknowledgeReads(int reads) {
  std::lock_guard lock(mutex_);
  noAcknowledgeReads_ = reads;
}
void ScriptedAdapter::FailStatusRead(int number) {
  std::lock_guard lock(mutex_);
  // Turns a relative number into an absolute one: after 5 status reads, FailStatusRead(1) stores
  // 6, and the next read is number 6.
  failStatusReads_.push_back(statusReads_ + number);
}
void ScriptedAdapter::FailDataRead(int number) {
  std::lock_guard lock(mutex_);
  failDataReads_.push_back(dataReads_ + number);
}
void ScriptedAdapter::SetReceiveBytes(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  receiveBytes_ = std::move(bytes);
  receiveIndex_ = 0;
}
void ScriptedAdapter::SetEdidReply(std::vector<std::uint8_t> reply) {
  std::lock_guard lock(mutex_);
  edidReply_ = std::move(reply);
}
void ScriptedAdapter::SetRegister(std::uint16_t address, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  registers_[address] = value;
}

std::vector<BusOp> ScriptedAdapter::Ops() const {
  std::lock_guard lock(mutex_);
  return ops_;
}
std::vector<RegisterWrite> ScriptedAdapter::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}
int ScriptedAdapter::StatusReads() const {
  std::lock_guard lock(mutex_);
  return statusReads_;
}
int ScriptedAdapter::DataReads() const {
  std::lock_guard lock(mutex_);
  return dataReads_;
}
int ScriptedAdapter::EdidCommands() const {
  std::lock_guard lock(mutex_);
  return edidCommands_;
}
std::uint8_t ScriptedAdapter::Register(std::uint16_t address) const {
  std::lock_guard lock(mutex_);
  // Received bytes and command writes are not stored in the map, so kData gives the byte last
  // written there, not the one last received.
  auto found = registers_.find(address);
  return found == registers_.end() ? 0 : found->second;
}
// The read and EDID counters keep running, because pending failures are stored as absolute read
// numbers and would shift if the counters restarted.
void ScriptedAdapter::ClearHistory() {
  std::lock_guard lock(mutex_);
  ops_.clear();
  writes_.clear();
}

sim::TransferOutcome ScriptedAdapter::OnOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
  // Even a packet that is ignored counts as fully taken; a wrong opcode or length just changes
  // nothing and queues no reply.
  const sim::TransferOutcome taken{sim::TransferOutcome::Ok, data.size()};
  if (endpoint != kCommandEndpoint || data.empty()) return taken;
  std::lock_guard lock(mutex_);
  if (data[0] == kWriteOpcode && data.size() == kWriteLength) {
    // Writes carry the address high byte first: FC E4 in bytes 3 and 4 gives 0xFCE4. Reads carry
    // it low byte first, so there E4 FC names the same register.
    OnRegisterWrite(static_cast<std::uint16_t>(data[3] << 8 | data[4]), data[5]);
  } else if (data[0] == kReadOpcode && data.size() == kReadLength) {
    OnRegisterRead(static_cast<std::uint16_t>(data[2] << 8 | data[1]));
  } else if (data[0] == kEdidOpcode && data.size() == kEdidLength) {
    ++edidCommands_;
    if (edidReply_.empty()) {
      device_.QueueInStall(kReplyEndpoint);
    } else {
      device_.QueueIn(kReplyEndpoint, edidReply_);
    }
  }
  return taken;
}

void ScriptedAdapter::OnRegisterWrite(std::uint16_t address, std::uint8_t value) {
  writes_.push_back({address, value});
  if (address == kCommandStatus) {
    OnI2cCommand(value);
  } else {
    registers_[address] = value;
  }
}

void ScriptedAdapter::OnRegisterRead(std::uint16_t address) {
  if (address == kCommandStatus) {
    // Counted before the failure check, so a stalled read has a number too. It returns before
    // touching the busy and acknowledge counts, which leaves the script where it was.
    const int number = ++statusReads_;
    if (TakeFailure(&failStatusReads_, number)) {
      device_.QueueInStall(kReplyEndpoint);
      return;
    }
    std::uint8_t status = 0;
    if (busyLeft_ > 0) {
      status |= kBusy;
      --busyLeft_;
    }
    if (noAcknowledge_) {
      status |= kNoAck;
      // Refused reads are counted down only once the busy bit is gone. With 1 busy read and 2
      // no-acknowledge reads, a refused step answers 0x82, 0x80, 0x80 and then 0x00. A negative
      // count is never decremented, so the refusal lasts until a later transfer replaces it.
      if (busyLeft_ == 0 && (status & kBusy) == 0 && noAcknowledgeLeft_ >= 0 && --noAcknowledgeLeft_ <= 0) {
        noAcknowledge_ = false;
      }
    }
    device_.QueueIn(kReplyEndpoint, {status});
  } else if (address == kData) {
    const int number = ++dataReads_;
    if (TakeFailure(&failDataReads_, number)) {
      device_.QueueInStall(kReplyEndpoint);
      return;
    }
    // Reading does not advance the receive list; the receive command does. Two reads in a row give
    // the same byte.
    device_.QueueIn(kReplyEndpoint, {received_});
  } else {
    auto found = registers_.find(address);
    device_.QueueIn(kReplyEndpoint, {found == registers_.end() ? std::uint8_t{0} : found->second});
  }
}

void ScriptedAdapter::OnI2cCommand(std::uint8_t command) {
  // The byte must be in the data register before the command arrives, since the command write
  // itself carries no data.
  const std::uint8_t data = registers_[kData];
  bool refused = false;
  BusOp op{BusOp::Unknown, command};
  switch (command) {
    case 0x90: {
      op = {BusOp::Start, data};
      auto found = refusedAddresses_.find(data);
      if (found != refusedAddresses_.end()) {
        Refusal& refusal = found->second;
        // Skips are used up before refusals. RefuseAddress(a, 2, 1) acknowledges the first start,
        // refuses the next two and then acknowledges again; a negative count stays as it is and
        // refuses for good.
        if (refusal.skip > 0) {
          --refusal.skip;
        } else if (refusal.count != 0) {
          refused = true;
          if (refusal.count > 0) --refusal.count;
        }
      }
      break;
    }
    case 0x10:
    case 0x50:
      op = {command == 0x10 ? BusOp::Transmit : BusOp::TransmitStop, data};
      // Zero is sticky: after RefuseDataAfter(2) two bytes pass and later ones are refused until
      // the test sets a new number.
      if (dataAcceptedLeft_ == 0) {
        refused = true;
      } else if (dataAcceptedLeft_ > 0) {
        --dataAcceptedLeft_;
      }
      break;
    case 0x40:
      op = {BusOp::Stop, 0};
      break;
    case 0x20:
    case 0x68:
      op = {command == 0x20 ? BusOp::ReceiveAck : BusOp::ReceiveLast, 0};
      received_ = receiveIndex_ < receiveBytes_.size() ? receiveBytes_[receiveIndex_++] : kIdleBus;
      break;
    default:
      break;
  }
  ops_.push_back(op);
  // A stop or unknown command leaves the state of the preceding transfer, so a status read after
  // it still sees that transfer's result.
  if (op.kind == BusOp::Stop || op.kind == BusOp::Unknown) return;
  busyLeft_ = busyReads_;
  noAcknowledge_ = refused;
  noAcknowledgeLeft_ = noAcknowledgeReads_;
}

}  // namespace usbdisp::test
