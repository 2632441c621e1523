// Seed inputs for the harnesses, written as the traffic a tool and a working
// adapter really exchange: the requests the usbdisp tool sends, and plugs of
// an honest adapter with faults at chosen points. `usbdisp_fuzz_seeds DIR`
// writes them out as corpus files; the replay tests run them directly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace usbdisp::fuzz {

struct NamedInput {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

std::vector<NamedInput> ControlCodeSeeds();
std::vector<NamedInput> LyingDeviceSeeds();
std::vector<NamedInput> ClientCallSeeds();

}  // namespace usbdisp::fuzz
