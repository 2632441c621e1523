#include "control/control_answers.h"

#include "platform/memory.h"

namespace usbdisp {

namespace {

// The bit depth that the mode-information answer gives.
constexpr std::uint32_t kModeInfoBits = 32;
constexpr std::uint32_t kReservedValue = 0;
// Tools count chip generations from 1.
constexpr std::uint32_t kChipGenerationBase = 1;

}  // namespace

void ServeIsWorking(ControlRequest* request) {
  const std::uint32_t state = CurrentDeviceState(request->Extension);
  const bool gone = state == SurpriseRemoved || state == Removed || IsDeviceGone(request->Extension);
  AnswerValue(request, gone ? 0 : 1);
}

// A block that no read filled is not an EDID: EdidReadTick stays 0 until a
// read succeeds.
void ServeGetEdid(ControlRequest* request) {
  if (request->Extension->EdidReadTick == 0) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  AnswerBytes(request, request->Extension->EdidBlock, kEdidBlockSize);
}

void ServeGetMonitorName(ControlRequest* request) {
  AnswerBytes(request, request->Extension->MonitorName, kMonitorNameSize);
}

void ServeIgnored28(ControlRequest* request) { Succeed(request, kControlValueSize); }

void ServeGetReserved(ControlRequest* request) { AnswerValue(request, kReservedValue); }

void ServeGetModeInfo(ControlRequest* request) {
  if (!OutputHolds(request, kModeInfoAnswerSize)) {
    Fail(request, plat::kStatusBufferTooSmall);
    return;
  }
  plat::ZeroMemory(request->Buffer, kModeInfoAnswerSize);
  PutLe32(request->Buffer + kModeInfoBitsOffset, kModeInfoBits);
  Succeed(request, kModeInfoAnswerSize);
}

void ServeGetChipGeneration(ControlRequest* request) {
  AnswerValue(request, request->Extension->ChipGeneration + kChipGenerationBase);
}

}  // namespace usbdisp
