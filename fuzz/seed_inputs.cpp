/*
 * Builds named byte strings that give the fuzz harnesses plausible traffic to start from.
 * Control-code seeds come from one table of requests, each encoded once as sent through a user
 * handle and once as sent by the kernel, followed by one seed holding several requests.
 * Lying-device seeds each encode a script of device lies, bus faults and tool requests. Nothing is
 * sent to a machine here; the functions just return the encoded inputs.
 */
#include "fuzz/seed_inputs.h"

#include "fuzz/control_code_target.h"
#include "fuzz/lying_device_target.h"
#include "public/ioctl_codes.h"

namespace usbdisp::fuzz {

namespace {

std::vector<std::uint8_t> Le32s(std::initializer_list<std::uint32_t> values) {
  FuzzInputWriter out;
  for (std::uint32_t value : values) out.Le32(value);
  return out.Data();
}

// The name must be unique in the table: it follows "tool-" and "kernel-" in the seed names, and
// two seeds sharing one could not be told apart.
struct ToolCall {
  const char* name;
  std::uint32_t code;
  std::vector<std::uint8_t> input;
  std::uint32_t outputLength;
};

// Order matters, because the session seed fills up from the front of this table.
std::vector<ToolCall> ToolCalls() {
  // A register-write command packet: opcode, 0, count, address, value.
  const std::vector<std::uint8_t> registerWrite = {0x00, 0x00, 0x01, 0xFB, 0x70, 0x01};
  return {
      {"is-working", kIoctlIsWorking, {}, 4},
      {"get-edid", kIoctlGetEdid, {}, 128},
      {"monitor-name", kIoctlGetMonitorName, {}, 16},
      {"chip-generation", kIoctlGetChipGeneration, {}, 4},
      {"mode-info", kIoctlGetModeInfo, {}, 16},
      {"set-mode-22", kIoctlSetMode, Le32s({22}), 0},
      {"set-mode-1024x768", kIoctlSetModeByResolution, Le32s({1024, 768, 60, 0}), 0},
      {"read-register", kIoctlReadRegister, Le32s({0xFB00}), 4},
      {"write-register", kIoctlWriteRegister, Le32s({0xFB70, 1}), 0},
      {"read-config-word", kIoctlReadConfigWord, Le32s({3}), 4},
      {"read-config-words", kIoctlReadConfigWords, Le32s({0, 4, 0}), 64},
      {"i2c-command-read", kIoctlI2cCommandRead, Le32s({0x50}), 0},
      {"send-command", kIoctlSendCommand, registerWrite, 0},
      {"write-data-direct", kIoctlWriteDataDirect, {}, 64},
      {"rectangle-header", kIoctlSendRectangleHeader, Le32s({0, 0, 16, 16, 16, 16, 768, 0}), 4},
      {"monitor-lines", kIoctlSetMonitorLines, Le32s({1}), 0},
      {"probe-companion", kIoctlProbeCompanion, Le32s({0}), 0},
  };
}

}  // namespace

std::vector<NamedInput> ControlCodeSeeds() {
  std::vector<NamedInput> seeds;
  std::vector<ControlCodeRequest> session;
  for (const ToolCall& call : ToolCalls()) {
    const ControlCodeRequest request{Requester::UserHandle, call.code, call.outputLength, call.input};
    seeds.push_back({std::string("tool-") + call.name, EncodeControlCodeInput({request})});
    // Copied so that the two seeds of a pair differ in nothing but the requester.
    ControlCodeRequest fromKernel = request;
    fromKernel.requester = Requester::Kernel;
    seeds.push_back({std::string("kernel-") + call.name, EncodeControlCodeInput({fromKernel})});
    // Caps the session at what one input may hold. With a limit of 8, the 17 table entries would
    // leave it is-working through read-register; later entries still get their own two seeds.
    if (session.size() < static_cast<std::size_t>(kMaxRequestsPerInput)) session.push_back(request);
  }
  seeds.push_back({"tool-session", EncodeControlCodeInput(session)});
  return seeds;
}

std::vector<NamedInput> LyingDeviceSeeds() {
  // Four of the eight request kinds; the honest-sleep seed adds Sleep and ReadRegister.
  const std::vector<ToolRequest> all = {ToolRequest::GetEdid, ToolRequest::SetMode, ToolRequest::I2cCommandRead,
                                        ToolRequest::PipeWrite};
  std::vector<NamedInput> seeds;
  seeds.push_back({"honest-plug", EncodeLyingDeviceInput({{}, {}, all})});
  seeds.push_back({"honest-sleep", EncodeLyingDeviceInput({{}, {}, {ToolRequest::Sleep, ToolRequest::ReadRegister}})});
  // Each index gets its own seed, so one input holds a single unplug.
  for (std::uint32_t nth : {1u, 5u, 20u, 60u}) {
    sim::FaultRule unplug{sim::FaultKind::Unplug, std::nullopt, nth};
    seeds.push_back({"unplug-at-" + std::to_string(nth), EncodeLyingDeviceInput({{}, {unplug}, all})});
  }
  LyingDeviceScript shortEdid;
  shortEdid.plan.inLies[0] = {Lie::Short, 100, {}};
  shortEdid.requests = all;
  seeds.push_back({"short-edid", EncodeLyingDeviceInput(shortEdid)});
  LyingDeviceScript garbage;
  // Combines two lies in one seed: seven bytes of 0xEE on the in side and a stall on the out side.
  garbage.plan.inLies[1] = {Lie::Garbage, 0, std::vector<std::uint8_t>(7, 0xEE)};
  garbage.plan.outLies[3] = {Lie::Stall, 0, {}};
  garbage.requests = all;
  seeds.push_back({"garbage-reply", EncodeLyingDeviceInput(garbage)});
  LyingDeviceScript noReply;
  noReply.plan.patches.push_back({true, 22, 0x01});  // an endpoint address turned around
  seeds.push_back({"patched-endpoint", EncodeLyingDeviceInput(noReply)});
  return seeds;
}

}  // namespace usbdisp::fuzz
