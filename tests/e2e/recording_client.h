// A display client that records the event codes the driver tells it.
#pragma once
#include <cstdint>
#include <vector>

#include "public/client_records.h"

namespace usbdisp::testing {

struct RecordingClient {
  DisplayClient record{};
  std::vector<std::uint32_t> codes;

  RecordingClient() { record.Notify = Notify; }
  static void Notify(DisplayClient* client, std::uint32_t code, std::uint32_t) {
    // The record is the first member, so its address is the client's.
    reinterpret_cast<RecordingClient*>(client)->codes.push_back(code);
  }
};

}  // namespace usbdisp::testing
