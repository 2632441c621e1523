#include "hw/frame_memory.h"

#include "device/registry_settings.h"
#include "transport/pixel_rectangle.h"
#include "hw/hw_timing.h"
#include "hw/mode_catalogue.h"
#include "hw/register_sequence.h"
#include "hw/registers.h"
#include "transport/command_protocol.h"

namespace usbdisp {

using namespace hwreg;

namespace {

// 32 black pixels of 24 bits at the start of frame memory.
constexpr std::uint32_t kFirstWritePixels = 32;
constexpr std::uint32_t kFirstWriteBytes = kFirstWritePixels * kFrameBytesPerPixel;

// Display stopped, memory clock synthesiser set, clock control back to idle.
constexpr RegisterValue kMemoryClockSetup[] = {
    {kRegDisplayControl, kDisplayStopped},
    {kRegClockControl, kClockControlMemorySetup},
    {kRegMemoryInterface1, kMemoryInterface1Value},
    {kRegMemoryInterface2, kMemoryInterface2Value},
    {kRegMemoryClock0, kMemoryClock0Value},
    {kRegMemoryClock1, kMemoryClock1Value},
    {kRegMemoryClock2, kMemoryClock2Value},
    {kRegClockControl, kClockControlIdle},
};

}  // namespace

std::uint8_t ReadDdrPhase() {
  // Room for exactly one byte: a longer value (a 32-bit number, say) does
  // not fit and leaves the default, as does a missing or empty one.
  std::uint8_t phase = 0;
  std::uint32_t capacity = sizeof(phase);
  if (ReadRegistryValue(u"DDRPHASE", &phase, &capacity) && capacity == sizeof(phase)) return phase;
  return kDefaultDdrPhase;
}

void InitFrameMemory(DeviceExtension* extension) {
  extension->DdrPhase = ReadDdrPhase();
  StoreShared(extension->UpdateEncoding, ReadUpdateEncoding());
  NoteFrameMemoryWritten(extension);  // the adapter forgot its frame while powered down
  // The bring-up runs to its end whatever the adapter answers.
  (void)WriteRegisters(extension, kMemoryClockSetup);
  plat::Delay(kClockSettleMicroseconds);

  // The pitch is that of the current mode: 0 before the first mode set.
  const std::uint8_t black[kFirstWriteBytes] = {};
  // The bring-up runs to its end whatever its transfers do.
  (void)SendPixelRectangle(extension, kFirstWritePixels, 1, kFirstWritePixels, 1, kPixelFormat24Bit, 0, 0,
                           extension->ModeWidth * kFrameBytesPerPixel, kScaleOneToOne, kScaleOneToOne, black,
                           kFirstWriteBytes);

  WriteRegister(extension, kRegMemoryControl, kMemoryControlValue);
  // Low bits that the setting itself carries stay set.
  WriteRegister(extension, kRegMemoryPhase, static_cast<std::uint8_t>(extension->DdrPhase | kMemoryPhaseLatch));
  WriteRegister(extension, kRegMemoryPhase, static_cast<std::uint8_t>(extension->DdrPhase | kMemoryPhaseRun));
  NoteFrameMemoryWritten(extension);
}

}  // namespace usbdisp
