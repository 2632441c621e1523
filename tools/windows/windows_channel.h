// The device channel of usbdisp.exe on Windows: the adapter's device
// interface, found through SetupAPI and opened, takes the control codes with
// DeviceIoControl. Under Wine's test bus the emulated screen and video mode
// are read from the bus driver's screen device; a real adapter shows its
// picture on a monitor, not to the tool.
#pragma once
#include <windows.h>

#include <string>

#include "tools/device_channel.h"

namespace tools {

class WindowsChannel : public DeviceChannel {
 public:
  // Opens the first present adapter; throws FileError when none is found or
  // it cannot be opened.
  WindowsChannel();
  ~WindowsChannel() override;
  WindowsChannel(const WindowsChannel&) = delete;
  WindowsChannel& operator=(const WindowsChannel&) = delete;

  using DeviceChannel::Control;
  ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input,
                        std::vector<std::uint8_t> output) override;
  // Plug and Play and power events belong to the system here; refused.
  void Event(MachineEvent event) override;
  std::optional<emu::VideoMode> VideoMode() override;
  emu::Image ScanOut() override;
  // The mode last set through this channel: the driver keeps no answer for it.
  std::optional<std::uint32_t> CurrentModeNumber() override;
  void Quit() override;

  const std::wstring& DevicePath() const { return path_; }

 private:
  std::wstring path_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
  std::optional<std::uint32_t> modeNumber_;
};

// The NTSTATUS a failed Win32 call left behind (the system keeps it with the
// Win32 error it was mapped to).
plat::NtStatus LastNtStatus();

}  // namespace tools
