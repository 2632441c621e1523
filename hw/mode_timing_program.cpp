/*
 * Turns one row of timing values into two register-block packets and sends them, clock first. The
 * builders only fill packets on the stack; ProgramModeTiming finds the row, sends both and waits
 * in between so that the clock settles before the timing registers change.
 */
#include "hw/mode_timing_program.h"

#include "hw/hw_timing.h"
#include "hw/registers.h"
#include "platform/sync.h"
#include "transport/command_protocol.h"

namespace usbdisp {

using namespace hwreg;

// Clock control comes last, so the pixel clock is switched on only after the synthesiser values
// that precede it in the packet.
ClockBlock BuildClockBlock(const ModeTiming& timing) {
  ClockBlock block;
  block.Add(kRegClockPostDivider, timing.Clock.PostDivider);
  block.Add(kRegClockPostMultiplier, timing.Clock.PostMultiplier);
  block.Add(kRegClockRefDivider, timing.Clock.RefDivider);
  block.Add(kRegClockMultiplier, timing.Clock.Multiplier);
  block.Add(kRegClockRangeBits, timing.Clock.RangeBits);
  block.Add(kRegClockControl, kClockControlPixelClock);
  return block;
}

TimingBlock BuildTimingBlock(const ModeTiming& timing) {
  TimingBlock block;
  // Pulse both reload registers and clear the frame format before the
  // timing registers change.
  block.Add(kRegTimingReset1, kTimingResetOn);
  // Entries are stored in call order and not merged by address, so writing one register twice
  // yields a real 1-to-0 pulse.
  block.Add(kRegTimingReset1, kTimingResetOff);
  block.Add(kRegFrameMode, kFrameModeDirect);
  block.Add(kRegTimingReset2, kTimingResetOn);
  block.Add(kRegTimingReset2, kTimingResetOff);
  block.Add(kRegFrameFormat, kFrameFormatCleared);
  // The row's bytes are copied unchanged, since the table already holds them in register form,
  // offsets included.
  block.Add(kRegHActiveLow, timing.Horizontal.ActiveLow);
  block.Add(kRegHActiveHigh, timing.Horizontal.ActiveHigh);
  block.Add(kRegHBackPorch, timing.Horizontal.BackPorch);
  block.Add(kRegHSyncWidth, timing.Horizontal.SyncWidth);
  block.Add(kRegHTotalLow, timing.Horizontal.TotalLow);
  block.Add(kRegHTotalHigh, timing.Horizontal.TotalHigh);
  block.Add(kRegVActiveLow, timing.Vertical.ActiveLow);
  block.Add(kRegVActiveHigh, timing.Vertical.ActiveHigh);
  block.Add(kRegVBackPorch, timing.Vertical.BackPorch);
  block.Add(kRegVSyncWidth, timing.Vertical.SyncWidth);
  block.Add(kRegVTotalLow, timing.Vertical.TotalLow);
  block.Add(kRegVTotalHigh, timing.Vertical.TotalHigh);
  block.Add(kRegSyncControl, timing.SyncPolarity);
  return block;
}

bool ProgramModeTiming(DeviceExtension* extension, std::uint32_t modeNumber) {
  const ModeTiming* timing = FindModeTiming(modeNumber);
  // Leaves before anything is built or sent.
  if (timing == nullptr) return false;
  const ClockBlock clock = BuildClockBlock(*timing);
  const TimingBlock registers = BuildTimingBlock(*timing);
  // Both blocks go out even when the first fails: the mode set runs to its
  // end either way, and the result reports the failure.
  const bool clockSent = SendCommand(extension, clock.Data(), clock.Size());
  plat::Delay(kClockSettleMicroseconds);
  const bool timingSent = SendCommand(extension, registers.Data(), registers.Size());
  return clockSent && timingSent;
}

}  // namespace usbdisp
