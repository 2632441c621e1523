/*
 * Turns one command packet into changes of the adapter state, queued replies and event texts.
 * DecodeCommand picks a handler by the first byte; the handler checks length, then fixed fields,
 * then any access right, and stops at the first failure with one recorded fault and no state
 * change. Register lists are looser: a bad entry is skipped and the rest still apply. Register
 * writes go through Assignment, and answers to the host go through QueueReply, to be fetched later
 * by an IN transfer. The caller must hold the adapter's mutex.
 */
#include "emulator/command_decoder.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "emulator/byte_order.h"
#include "emulator/display_state.h"
#include "emulator/edid.h"
#include "emulator/protocol.h"
#include "emulator/register_access.h"
#include "emulator/registers.h"

namespace emu {
namespace {

using namespace protocol;

std::string OpcodeName(std::uint8_t opcode) { return "opcode " + Hex8(opcode); }

// Demands the exact length, so surplus bytes are rejected as well as missing ones. Handlers call
// it before they read past the opcode, which keeps their later accesses inside the packet.
bool LengthIs(AdapterState& s, std::uint8_t opcode, size_t length, size_t required) {
  if (length == required) return true;
  s.diag.Error(Fault::BadLength, OpcodeName(opcode) + " packet of " + std::to_string(length) +
                                     " bytes, expected " + std::to_string(required));
  return false;
}

// Reads packet[offset] unchecked, so a length check must have passed first; the handlers rely on
// the short-circuit of || for that order.
bool FieldIs(AdapterState& s, std::uint8_t opcode, const std::uint8_t* packet, size_t offset, std::uint8_t expected) {
  if (packet[offset] == expected) return true;
  s.diag.Error(Fault::BadFixedField, OpcodeName(opcode) + " byte " + std::to_string(offset) + " is " +
                                         Hex8(packet[offset]) + ", expected " + Hex8(expected));
  return false;
}

void QueueReply(AdapterState& s, std::vector<std::uint8_t> reply) {
  // When the queue is full the new reply is dropped and the older ones keep their order. The
  // replies counter counts queued replies only.
  if (s.replies.size() >= kMaxQueuedReplies) {
    s.diag.Error(Fault::ReplyOverflow, "reply queue full; reply of " + std::to_string(reply.size()) +
                                           " bytes dropped");
    return;
  }
  ++s.diag.counters.replies;
  s.replies.push_back(std::move(reply));
}

// "0xFCB0 = 0x20", with the side effect's note if any.
std::string Assignment(AdapterState& s, uint16_t address, std::uint8_t value) {
  // The register is written here, so calling this function is the write and not just formatting;
  // call it once per assignment.
  const std::string note = WriteRegisterWithEffects(s, address, value);
  std::string text = Hex16(address) + " = " + Hex8(value);
  if (!note.empty()) text += " (" + note + ")";
  return text;
}

bool ConfigAccessOpen(AdapterState& s, std::uint8_t opcode) {
  if (s.registers.Get(reg::kSyncControl) & reg::kConfigAccess) return true;
  s.diag.Error(Fault::ConfigAccessDenied,
               OpcodeName(opcode) + " while the configuration access bit of " + Hex16(reg::kSyncControl) + " is clear");
  return false;
}

void RegisterWrite(AdapterState& s, const std::uint8_t* p, size_t length) {
  if (!LengthIs(s, kOpRegisterWrite, length, kRegisterWriteLength) ||
      !FieldIs(s, kOpRegisterWrite, p, 1, kRegisterWriteByte1) ||
      !FieldIs(s, kOpRegisterWrite, p, 2, kRegisterWriteByte2)) {
    return;
  }
  // The address is big-endian here and in register lists, but little-endian in RegisterRead.
  const uint16_t address = ReadBe16(p + 3);
  if (!reg::Contains(address)) {
    s.diag.Error(Fault::RegisterOutOfRange, "write to " + Hex16(address) + " outside the registers; ignored");
    return;
  }
  s.diag.Event("write " + Assignment(s, address, p[5]));
}

void RegisterBlock(AdapterState& s, const std::uint8_t* p, size_t length) {
  // The count field lies inside the header, so a shorter packet must be turned away before it is
  // read. LengthIs is called only to record the fault, since it is bound to fail here.
  if (length < kRegisterBlockHeader) {
    LengthIs(s, kOpRegisterBlock, length, kRegisterBlockHeader);
    return;
  }
  const size_t count = ReadLe16(p + 1);
  if (!LengthIs(s, kOpRegisterBlock, length, kRegisterBlockHeader + count)) return;
  // The count is in bytes, and each pair is a register's low address byte and its value. A count
  // of 4 gives two assignments; a count of 3 is refused before any register is touched.
  if (count % 2 != 0) {
    s.diag.Error(Fault::OddBlockCount, "register block of " + std::to_string(count) + " bytes is not whole pairs");
    return;
  }
  std::string text = "register block:";
  for (size_t i = kRegisterBlockHeader; i < length; i += 2) {
    // Pairs are applied in packet order, which matters when writes have side effects.
    text += (i == kRegisterBlockHeader ? " " : ", ") + Assignment(s, reg::kBlockPage | p[i], p[i + 1]);
  }
  s.diag.Event(std::move(text));
}

void RegisterRead(AdapterState& s, const std::uint8_t* p, size_t length) {
  if (!LengthIs(s, kOpRegisterRead, length, kRegisterReadLength)) return;
  const uint16_t address = ReadLe16(p + 1);
  std::uint8_t value = 0;
  if (reg::Contains(address)) {
    value = ReadRegisterWithEffects(s, address);
    s.diag.Event("read " + Hex16(address) + " → " + Hex8(value));
  } else {
    s.diag.Error(Fault::RegisterOutOfRange, "read of " + Hex16(address) + " outside the registers; answered 0");
  }
  // An address outside the registers is still answered, with 0, so the host's next IN finds a
  // reply. A packet of wrong length gets none.
  QueueReply(s, {value});
}

void ColourTable(AdapterState& s, const std::uint8_t* p, size_t length) {
  if (!LengthIs(s, kOpColourTable, length, kColourTableLength)) return;
  // Compared before the copy overwrites the old table. Reloading identical colours damages
  // nothing, and a new table matters to the picture only while it shows 8-bit indexed pixels.
  const bool changed = !std::equal(s.colourTable.begin(), s.colourTable.end(), p + 1);
  std::copy_n(p + 1, kColourTableBytes, s.colourTable.begin());
  if (changed && ReadPictureLayout(s).indexed8) s.damage.MarkAll();
  s.diag.Event("colour table loaded, 768 bytes");
}

void RegisterList(AdapterState& s, const std::uint8_t* p, size_t length) {
  if (length < kRegisterListHeader) {
    LengthIs(s, kOpRegisterList, length, kRegisterListHeader);
    return;
  }
  const size_t count = p[1];
  if (!LengthIs(s, kOpRegisterList, length, kRegisterListHeader + kRegisterListEntry * count)) return;
  // Entries outside the window are reported and skipped; the others apply.
  std::string applied;
  for (size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = p + kRegisterListHeader + kRegisterListEntry * i;
    const uint16_t address = ReadBe16(entry);
    if (!reg::Contains(address)) {
      s.diag.Error(Fault::RegisterOutOfRange, "register list entry " + Hex16(address) + " outside the registers");
      continue;
    }
    applied += (applied.empty() ? " " : ", ") + Assignment(s, address, entry[2]);
  }
  // A list whose entries were all out of range has already logged its errors and gets no summary;
  // an empty list is still logged.
  if (!applied.empty() || count == 0) s.diag.Event("register list:" + applied);
}

void EdidRead(AdapterState& s, const AdapterOptions& options, const std::uint8_t* p, size_t length) {
  if (!LengthIs(s, kOpEdidRead, length, kEdidReadLength)) return;
  for (size_t i = 1; i < kEdidReadLength; ++i) {
    if (!FieldIs(s, kOpEdidRead, p, i, kEdidReadBytes[i])) return;
  }
  QueueReply(s, BuildEdidReply(options));
  s.diag.Event(std::string("EDID read → 512 bytes") + (options.monitorPresent ? "" : " (no monitor: all 0xFF)"));
}

void ConfigWrite(AdapterState& s, const std::uint8_t* p, size_t length) {
  if (length < kConfigWriteHeader) {
    LengthIs(s, kOpConfigWrite, length, kConfigWriteHeader);
    return;
  }
  const size_t first = p[1];
  const size_t count = p[2];
  // The access bit is tested last, so a malformed packet is reported as malformed even while
  // access is closed.
  if (!LengthIs(s, kOpConfigWrite, length, kConfigWriteHeader + 2 * count) ||
      !FieldIs(s, kOpConfigWrite, p, 3, kZeroByte) || !ConfigAccessOpen(s, kOpConfigWrite)) {
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    // Indices wrap at the end of the table: first 254 with count 4 writes words 254, 255, 0 and 1.
    s.configWords[(first + i) % kConfigWordCount] = ReadBe16(p + kConfigWriteHeader + 2 * i);
  }
  s.diag.Event("configuration write: " + std::to_string(count) + " words from index " + std::to_string(first));
}

// Word first + k stands at offset 2k, high byte first; indices wrap at 256.
void ConfigRead(AdapterState& s, const std::uint8_t* p, size_t length) {
  if (!LengthIs(s, kOpConfigRead, length, kConfigReadLength) || !FieldIs(s, kOpConfigRead, p, 2, kConfigReadByte2) ||
      !FieldIs(s, kOpConfigRead, p, 3, kZeroByte)) {
    return;
  }
  std::vector<std::uint8_t> reply;
  reply.reserve(kConfigReplyLength);
  if (!ConfigAccessOpen(s, kOpConfigRead)) {
    // A refused read has the same length as a granted one, but holds zeros instead of the stored
    // words.
    reply.assign(kConfigReplyLength, 0);  // the host still gets its answer
  } else {
    // One reply covers the whole table once, starting anywhere: from index 16 it runs to 255 and
    // then from 0 to 15.
    for (size_t k = 0; k < kConfigReplyLength / 2; ++k) AppendBe16(reply, s.configWords[(p[1] + k) % kConfigWordCount]);
    s.diag.Event("configuration read from index " + std::to_string(p[1]) + " → 512 bytes");
  }
  QueueReply(s, std::move(reply));
}

void Command26(AdapterState& s, const std::uint8_t* p, size_t length) {
  if (!LengthIs(s, kOpCommand26, length, kCommand26Length)) return;
  // The body must be all zeros; a valid packet leaves nothing behind but its event.
  for (size_t i = 1; i < kCommand26Length; ++i) {
    if (!FieldIs(s, kOpCommand26, p, i, kZeroByte)) return;
  }
  s.diag.Event("command " + Hex8(kOpCommand26) + " (no visible effect)");
}

void DataTimeout(AdapterState& s, const std::uint8_t* p, size_t length) {
  if (!LengthIs(s, kOpDataTimeout, length, kDataTimeoutLength) ||
      !FieldIs(s, kOpDataTimeout, p, 1, kDataTimeoutByte1) || !FieldIs(s, kOpDataTimeout, p, 2, kDataTimeoutByte2) ||
      !FieldIs(s, kOpDataTimeout, p, 3, kZeroByte)) {
    return;
  }
  s.dataPipeTimeout = ReadBe32(p + kDataTimeoutValueOffset);
  char text[48];
  // The text takes 31 characters and the terminator, so it fits the buffer for any value.
  std::snprintf(text, sizeof text, "data pipe time-out = 0x%08X", s.dataPipeTimeout);
  s.diag.Event(text);
}

}  // namespace

void DecodeCommand(AdapterState& s, const AdapterOptions& options, const std::uint8_t* p, size_t length) {
  ++s.diag.counters.commandPackets;
  // This test comes before p[0] is read, because BulkOut passes a null pointer on with length 0.
  if (length == 0) {
    s.diag.Error(Fault::EmptyPacket, "empty command packet");
    return;
  }
  switch (p[0]) {
    case kOpRegisterWrite: RegisterWrite(s, p, length); break;
    case kOpRegisterBlock: RegisterBlock(s, p, length); break;
    case kOpRegisterRead: RegisterRead(s, p, length); break;
    case kOpColourTable: ColourTable(s, p, length); break;
    case kOpRegisterList: RegisterList(s, p, length); break;
    case kOpEdidRead: EdidRead(s, options, p, length); break;
    case kOpConfigWrite: ConfigWrite(s, p, length); break;
    case kOpConfigRead: ConfigRead(s, p, length); break;
    case kOpCommand26: Command26(s, p, length); break;
    case kOpDataTimeout: DataTimeout(s, p, length); break;
    default: s.diag.Error(Fault::UnknownOpcode, "unknown opcode " + Hex8(p[0])); break;
  }
}

}  // namespace emu
