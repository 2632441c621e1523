/*
 * Decodes a plan of lies from fuzz bytes, writes a plan back in the same layout, and plays it over
 * the emulated adapter. Plug installs the plan and zeroes the two transfer counters; after that a
 * bulk call looks up its index in the plan and either answers itself or hands the transfer to the
 * base class. One lock covers plan and counters, and it is released before a bulk transfer reaches
 * the emulator.
 */
#include "fuzz/lying_device.h"

#include <algorithm>
#include <cstring>

namespace usbdisp::fuzz {

namespace {

// Count bytes are taken modulo the cap plus one, so zero and the cap can both occur: a byte of 8
// gives 8, a byte of 9 gives 0.
constexpr std::uint8_t kMaxPatches = 8;
constexpr std::uint8_t kMaxLies = 8;
// Transfer indexes reach past the start sequence and a few requests.
constexpr std::uint16_t kMaxTransferIndex = 600;
constexpr std::uint16_t kMaxGarbage = 600;

TransferLie ReadLie(FuzzInput& in) {
  TransferLie lie;
  lie.kind = static_cast<Lie>(in.Byte() % kLieKinds);
  lie.length = in.Le16();
  // The length just read doubles as the byte count, modulo 601: 600 asks for 600 bytes, 601 for
  // none. If the input ends early the rest is zeros, but the size stays as asked.
  if (lie.kind == Lie::Garbage) lie.garbage = in.Bytes(lie.length % (kMaxGarbage + 1));
  return lie;
}

void WriteLie(const TransferLie& lie, FuzzInputWriter& out) {
  out.Byte(static_cast<std::uint8_t>(lie.kind));
  // Garbage stores its byte count in the length field, because ReadLie uses that field to know how
  // many bytes follow.
  out.Le16(static_cast<std::uint16_t>(lie.kind == Lie::Garbage ? lie.garbage.size() : lie.length));
  if (lie.kind == Lie::Garbage) out.Bytes(lie.garbage);
}

}  // namespace

LiePlan ReadLiePlan(FuzzInput& in) {
  LiePlan plan;
  const std::uint8_t patches = in.Byte() % (kMaxPatches + 1);
  for (std::uint8_t i = 0; i < patches; ++i) {
    const std::uint8_t where = in.Byte();
    // Braced initializers are evaluated left to right, so the offset byte is read before the value
    // byte, in the order WriteLiePlan writes them.
    plan.patches.push_back({(where & 1) != 0, static_cast<std::uint16_t>(in.Byte()), in.Byte()});
  }
  const std::uint8_t lies = in.Byte() % (kMaxLies + 1);
  for (std::uint8_t i = 0; i < lies; ++i) {
    const std::uint8_t direction = in.Byte();
    const std::uint32_t index = in.Le16() % kMaxTransferIndex;
    // A later lie for the same direction and index replaces the earlier one, so the maps can hold
    // fewer entries than the count said.
    TransferLie lie = ReadLie(in);
    ((direction & 1) != 0 ? plan.inLies : plan.outLies)[index] = std::move(lie);
  }
  return plan;
}

void WriteLiePlan(const LiePlan& plan, FuzzInputWriter& out) {
  out.Byte(static_cast<std::uint8_t>(plan.patches.size()));
  for (const DescriptorPatch& patch : plan.patches) {
    out.Byte(patch.configuration ? 1 : 0);
    out.Byte(static_cast<std::uint8_t>(patch.offset));
    out.Byte(patch.value);
  }
  // Both maps share this count, and the direction byte tells them apart on reading. A plan reads
  // back unchanged only with at most 8 lies and indexes below 600.
  out.Byte(static_cast<std::uint8_t>(plan.inLies.size() + plan.outLies.size()));
  for (const auto& [index, lie] : plan.inLies) {
    out.Byte(1);
    out.Le16(static_cast<std::uint16_t>(index));
    WriteLie(lie, out);
  }
  for (const auto& [index, lie] : plan.outLies) {
    out.Byte(0);
    out.Le16(static_cast<std::uint16_t>(index));
    WriteLie(lie, out);
  }
}

void LyingDevice::Plug(LiePlan plan) {
  // Reset, plan and counters change under one lock, so no lookup can pair the new plan with an old
  // index.
  std::lock_guard guard(lock_);
  Adapter().Reset();
  plan_ = std::move(plan);
  inCount_ = 0;
  outCount_ = 0;
}

std::vector<std::uint8_t> LyingDevice::Patched(std::vector<std::uint8_t> bytes, bool configuration) const {
  for (const DescriptorPatch& patch : plan_.patches) {
    // A patch past the end is dropped, so the descriptor keeps its size; of two patches at one
    // offset the later wins.
    if (patch.configuration == configuration && patch.offset < bytes.size()) bytes[patch.offset] = patch.value;
  }
  return bytes;
}

std::vector<std::uint8_t> LyingDevice::DeviceDescriptor() {
  std::lock_guard guard(lock_);
  return Patched(EmulatorDevice::DeviceDescriptor(), false);
}

std::vector<std::uint8_t> LyingDevice::ConfigurationDescriptor(std::uint8_t index) {
  std::lock_guard guard(lock_);
  return Patched(EmulatorDevice::ConfigurationDescriptor(index), true);
}

sim::TransferOutcome LyingDevice::BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) {
  TransferLie lie;
  {
    std::lock_guard guard(lock_);
    // Each OUT uses up an index whatever its lie, so an OUT sent again after a stall meets the
    // next entry. The lie is copied out because the lock ends with this block.
    auto found = plan_.outLies.find(outCount_++);
    if (found != plan_.outLies.end()) lie = found->second;
  }
  switch (lie.kind) {
    case Lie::Stall:
      return {sim::TransferOutcome::Stall, 0};
    // With a lie length of 10, a 64-byte transfer moves and reports 10 bytes; with 100 it goes
    // through whole.
    case Lie::Short: {
      // The adapter sees only the bytes that were taken.
      const std::size_t taken = std::min<std::size_t>(lie.length, length);
      EmulatorDevice::BulkOut(endpoint, data, taken);
      return {sim::TransferOutcome::Ok, taken};
    }
    case Lie::Silence:
    case Lie::Garbage:
      return {sim::TransferOutcome::Ok, length};  // swallowed without effect
    case Lie::Truth:
      break;
  }
  return EmulatorDevice::BulkOut(endpoint, data, length);
}

sim::TransferOutcome LyingDevice::BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity) {
  TransferLie lie;
  {
    std::lock_guard guard(lock_);
    // The lookup leaves the counter alone, so a Silence at index 5 holds it at 5 and every later
    // IN stays unanswered until the next Plug.
    auto found = plan_.inLies.find(inCount_);
    if (found != plan_.inLies.end()) lie = found->second;
    // A NAKed IN is retried: only an answer moves on to the next index.
    if (lie.kind != Lie::Silence) ++inCount_;
  }
  switch (lie.kind) {
    case Lie::Stall:
      return {sim::TransferOutcome::Stall, 0};
    case Lie::Silence:
      return {sim::TransferOutcome::NoData, 0};
    case Lie::Garbage: {
      const std::size_t count = std::min(lie.garbage.size(), capacity);
      // An empty vector may return a null data(), which memcpy must not be given even for zero
      // bytes.
      if (count != 0) std::memcpy(buffer, lie.garbage.data(), count);
      return {sim::TransferOutcome::Ok, count};
    }
    case Lie::Short: {
      // The emulator delivers its full reply and only the reported length is cut: a 128-byte
      // answer under a lie length of 8 counts as 8.
      const sim::TransferOutcome real = EmulatorDevice::BulkIn(endpoint, buffer, capacity);
      if (real.kind != sim::TransferOutcome::Ok) return real;
      return {sim::TransferOutcome::Ok, std::min<std::size_t>(real.length, lie.length)};
    }
    case Lie::Truth:
      break;
  }
  return EmulatorDevice::BulkIn(endpoint, buffer, capacity);
}

}  // namespace usbdisp::fuzz
