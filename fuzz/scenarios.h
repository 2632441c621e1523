// Seeded Plug and Play and power storms, unplug at every transfer of an
// operation, and a failed allocation at every allocation of an operation.
// Each run builds its own machine and ends with the rig's checks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace usbdisp::fuzz {

struct RunReport {
  std::vector<std::string> failures;  // empty: clean
  std::string log;                    // the steps taken, for a failing run
  std::uint32_t points = 0;           // steps, or sweep points covered
  bool Clean() const { return failures.empty(); }
};

// Steps of one random scenario at most.
constexpr int kScenarioSteps = 16;
RunReport RunRandomScenario(std::uint64_t seed);

// The operations the sweeps cut into.
enum class SweptOperation : std::uint8_t {
  AddDevice,
  Start,
  ModeSet,
  EdidRead,
  I2cCommand,
  PipeWrite,
  ControlCodes,
  DesktopUpdate,    // a display client's whole desktop, sent by the worker
  OverlayFrame,     // one video frame through the overlay
  Image,            // one image put on the screen
  ClientSession,    // a display client registers, sets its mode, starts updates and posts
};
const char* SweptOperationName(SweptOperation operation);
std::vector<SweptOperation> UnplugSweptOperations();
std::vector<SweptOperation> AllocationSweptOperations();

// Whether a second, idle adapter with its own client sits beside the one
// the operation works on; it must come through every point untouched.
enum class Neighbours : std::uint8_t { None, One };

// Unplugs at the 1st, 2nd, ... transfer of the operation until the operation
// runs out of transfers first; points are the transfer indexes covered.
RunReport RunUnplugSweep(SweptOperation operation, Neighbours neighbours = Neighbours::None);
// Fails the 1st, 2nd, ... pool allocation of the operation until it makes no
// more; points are the allocations covered.
RunReport RunAllocationSweep(SweptOperation operation, Neighbours neighbours = Neighbours::None);

}  // namespace usbdisp::fuzz
