// The machine's side of the client calls (tools/client_call.h): each is
// carried out on the machine's own display client through its function
// table, and a call the table's gate would refuse is answered with why
// (the other client is active, the adapter is not working) instead of the
// table's silent false.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sim/client_video.h"
#include "sim/display_client.h"
#include "sim/test_clip.h"
#include "tools/client_call.h"

namespace tools {

class ClientDesk {
 public:
  // An overlay's surface: a generated clip or a still picture.
  struct Surface {
    std::unique_ptr<sim::TestClip> clip;
    std::unique_ptr<sim::ClientImage> picture;
  };

  // Either client may be absent. Throws ToolError with a message for the
  // user; the answer's bytes otherwise (ClientInfo for most calls).
  std::vector<std::uint8_t> Serve(sim::KernelDisplayClient* primary, sim::KernelDisplayClient* secondary,
                                  const ClientCall& call);
  // Draw calls served so far: one per frame of a drawing tool.
  std::uint64_t Frames() const { return frames_.load(); }
  // Forgets the overlay surfaces; only once the clients' updates have stopped.
  void Forget() { surfaces_.clear(); }

 private:
  std::vector<std::uint8_t> Carry(sim::KernelDisplayClient& client, bool secondary, const ClientCall& call);

  // The surfaces posted overlay records point at. The worker may still read
  // a surface after a newer one is posted, so the last few are kept.
  std::deque<Surface> surfaces_;
  std::atomic<std::uint64_t> frames_{0};
};

// The description of a client as ClientOp::Info answers it.
ClientInfo DescribeClient(sim::KernelDisplayClient& client);

}  // namespace tools
