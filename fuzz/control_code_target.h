// One fuzz input as a burst of control requests to a started adapter: any
// code, method bits and buffer lengths, from a user-mode tool's handle or
// from a kernel client. The machine is built once and reused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace usbdisp::fuzz {

// Requests one input holds at most.
constexpr int kMaxRequestsPerInput = 8;
// Largest buffer lengths an input asks for.
constexpr std::uint32_t kMaxControlBuffer = 4096;

int RunControlCodeInput(const std::uint8_t* data, std::size_t size);
// Removes the adapter and unloads the driver with every check, and stops the
// machine's threads; a program calls it before it exits.
void ReleaseControlCodeMachine();

// Layout of one request in an input, for seed corpora.
enum class Requester : std::uint8_t { UserHandle = 0, Kernel = 1, KernelInternal = 2 };
struct ControlCodeRequest {
  Requester requester = Requester::UserHandle;
  std::uint32_t code = 0;
  std::uint32_t outputLength = 0;
  std::vector<std::uint8_t> input;
};
std::vector<std::uint8_t> EncodeControlCodeInput(const std::vector<ControlCodeRequest>& requests);

}  // namespace usbdisp::fuzz
