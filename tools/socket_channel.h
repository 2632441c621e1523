// The device channel of a machine started with `usbdisp machine`: every
// call is one request on its control socket.
#pragma once
#include <chrono>
#include <string>

#include "tools/control_protocol.h"
#include "tools/device_channel.h"
#include "tools/unix_socket.h"

namespace tools {

class SocketChannel : public DeviceChannel {
 public:
  // Throws FileError when nothing listens at the path.
  explicit SocketChannel(const std::string& path);

  using DeviceChannel::Control;
  ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input,
                        std::vector<std::uint8_t> output) override;
  void Event(MachineEvent event) override;
  std::optional<emu::VideoMode> VideoMode() override;
  emu::Image ScanOut() override;
  std::optional<std::uint32_t> CurrentModeNumber() override;
  void Quit() override;
  std::vector<std::uint8_t> Client(const ClientCall& call) override;
  MachineActivity Activity() override;

 private:
  // Sends the request and returns the answer when it is Done; a refusal or
  // a malformed-request answer becomes a ToolError with the machine's text.
  protocol::Answer Exchange(const protocol::Request& request);

  std::string path_;
  Socket socket_;
};

}  // namespace tools
