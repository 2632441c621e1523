/*
 * Carries out register accesses on the adapter state, where some addresses act on the I2C master,
 * the pin-control table or the overlay buffer addresses. A write first stores the raw byte, then
 * picks the effect by address. The effects take their index, data or select value from other
 * registers, so those must be written before the register that triggers them. Reads mostly return
 * the stored byte, but I2C and pin-control data come from the state the effects changed.
 */
#include "emulator/register_access.h"

#include "emulator/display_state.h"
#include "emulator/registers.h"

namespace emu {
namespace {

// 0xFB62..0xFB64 load a byte of the overlay buffer address chosen by the
// low nibble of 0xFB65; the registers themselves keep the raw bytes.
std::string LoadOverlayAddress(AdapterState& state, unsigned byteIndex, std::uint8_t value) {
  // Any nibble other than 1 or 2 leaves both buffer addresses alone and gives an empty note.
  const std::uint8_t select = state.registers.Get(reg::kOverlayBufferSelect) & reg::kOverlayLoadMask;
  size_t buffer = 0;
  if (select == reg::kOverlayLoadA) {
    buffer = 0;
  } else if (select == reg::kOverlayLoadB) {
    buffer = 1;
  } else {
    return {};
  }
  const unsigned shift = 8 * byteIndex;
  uint32_t units = state.overlayBuffer[buffer] / reg::kOverlayAddressUnit;
  // Replaces one byte of the address in 4-byte units and keeps the others: at address 0x1000
  // (units 0x400), byte 1 set to 0x12 gives units 0x1200, address 0x4800. Each byte takes effect
  // at once, so a three-byte load passes through mixed addresses.
  units = (units & ~(0xFFu << shift)) | (uint32_t{value} << shift);
  state.overlayBuffer[buffer] = units * reg::kOverlayAddressUnit;
  return std::string("overlay buffer ") + (buffer == 0 ? "A" : "B") + " at " +
         std::to_string(state.overlayBuffer[buffer]);
}

}  // namespace

namespace {

std::string ApplyWrite(AdapterState& state, uint16_t address, std::uint8_t value) {
  state.registers.Set(address, value);
  switch (address) {
    case reg::kI2cCommandStatus: {
      const bool enabled = (state.registers.Get(reg::kI2cControl) & reg::kI2cEnable) != 0;
      return state.i2c.Command(value, state.registers.Get(reg::kI2cData), enabled, state.diag);
    }
    case reg::kPinControlData: {
      const std::uint8_t index = state.registers.Get(reg::kPinControlIndex);
      // An index past the table changes no entry, though the raw data byte is already stored in
      // the register file.
      if (index >= state.pinControl.size()) {
        state.diag.Error(Fault::PinControlIndex, "pin-control entry " + Hex8(index) + " does not exist");
        return {};
      }
      state.pinControl[index] = value;
      return "pin-control entry " + std::to_string(index);
    }
    case reg::kOverlayAddressLow: return LoadOverlayAddress(state, 0, value);
    case reg::kOverlayAddressMid: return LoadOverlayAddress(state, 1, value);
    case reg::kOverlayAddressHigh: return LoadOverlayAddress(state, 2, value);
    default: return {};
  }
}

}  // namespace

// The picture is compared around the write, so only a write that changes
// what the display controller reads marks damage.
std::string WriteRegisterWithEffects(AdapterState& state, uint16_t address, std::uint8_t value) {
  ++state.diag.counters.registerWrites;
  const DisplaySnapshot before = ReadDisplay(state);
  std::string note = ApplyWrite(state, address, value);
  MarkDisplayChange(state.damage, before, ReadDisplay(state));
  return note;
}

std::uint8_t PeekRegister(const AdapterState& state, uint16_t address) {
  switch (address) {
    case reg::kI2cCommandStatus: return state.i2c.PeekStatus();
    case reg::kI2cData: return state.i2c.Received();
    case reg::kPinControlData: {
      const std::uint8_t index = state.registers.Get(reg::kPinControlIndex);
      // Unlike a write, a read with the index past the table reports no fault and gives 0.
      return index < state.pinControl.size() ? state.pinControl[index] : 0;
    }
    default: return state.registers.Get(address);
  }
}

std::uint8_t ReadRegisterWithEffects(AdapterState& state, uint16_t address) {
  ++state.diag.counters.registerReads;
  // The status register is the one address whose read can change state, so it is handled before
  // the const peek.
  if (address == reg::kI2cCommandStatus) return state.i2c.ReadStatus();
  return PeekRegister(state, address);
}

}  // namespace emu
