/*
 * Finds the adapter's device interface, opens it and carries control codes to it, turning each
 * Win32 outcome into an NTSTATUS with the bytes returned. The constructor either leaves an open
 * device handle or throws, and the requests made through Control use that handle until the
 * destructor closes it. Control also notes the mode number of a successful mode-setting request,
 * which is what CurrentModeNumber later reports. The picture and video mode take another path:
 * VideoMode and ScanOut open the test bus's screen device for the length of one call and decode
 * its answer. Both paths share the same request helper.
 */
#include "tools/windows/windows_channel.h"

#include <setupapi.h>

#include <algorithm>

#include <fmt/format.h>

#include "rigs/windows/screen_wire.h"
#include "public/device_interface.h"
#include "tools/mode_lookup.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// Tries this many times when the screen changes size between the header and
// the picture.
constexpr int kScreenReadAttempts = 3;

GUID ToGuid(const usbdisp::InterfaceClassId& id) {
  GUID guid{id.data1, id.data2, id.data3, {}};
  std::copy(id.data4.begin(), id.data4.end(), guid.Data4);
  return guid;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The device path of the first present adapter interface; empty when none.
std::wstring FindAdapterPath() {
  const GUID guid = ToGuid(usbdisp::kAdapterInterfaceId);
  HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return {};
  std::wstring path;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  // Stops at the first interface that yields a path, or when the enumeration has no more entries.
  // An interface whose details cannot be read is skipped and the next index tried.
  for (DWORD index = 0; path.empty() && SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data); ++index) {
    DWORD size = 0;
    // This call is expected to fail: with no buffer it only reports the size needed. If it reports
    // nothing, size stays 0 and the check below skips the entry.
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<std::uint8_t> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // SetupAPI wants the size of the fixed structure here, not of the whole buffer with the path
    // behind it.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr)) path = detail->DevicePath;
  }
  SetupDiDestroyDeviceInfoList(set);
  return path;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The Wine test bus's screen device; throws ToolError where there is none.
Handle OpenScreen() {
  HANDLE screen = CreateFileW(winebus::kScreenUserPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    throw ToolError("the adapter's screen is not readable here (only the Wine test bus shows it to the tool)");
  }
  // Handle cannot be copied or moved; this works because the returned temporary is constructed
  // directly in the caller's object.
  return Handle(screen);
}

// One buffered request on a handle: the status and the bytes returned.
ControlResult Call(HANDLE handle, std::uint32_t code, std::span<const std::uint8_t> input,
                   std::vector<std::uint8_t> output) {
  DWORD returned = 0;
  // The const_cast is there because DeviceIoControl declares its input pointer without const.
  const BOOL done = DeviceIoControl(handle, code, const_cast<std::uint8_t*>(input.data()),
                                    static_cast<DWORD>(input.size()), output.empty() ? nullptr : output.data(),
                                    static_cast<DWORD>(output.size()), &returned, nullptr);
  // Read straight after the failed call, before another system call can replace the thread's last
  // status.
  const plat::NtStatus status = done ? plat::kStatusSuccess : LastNtStatus();
  // Trims the buffer to what was returned and never grows it: 16 bytes with 40 reported stay 16.
  // Bytes that came with a failure status are kept too, because ScanOut reads the header from
  // them.
  output.resize(std::min<std::size_t>(returned, output.size()));
  return {status, std::move(output)};
}

}  // namespace

plat::NtStatus LastNtStatus() {
  using LastStatus = LONG(WINAPI*)();
  const auto query = reinterpret_cast<LastStatus>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
  // The function is looked up at run time; where it is absent, a failure is reported as the
  // general kStatusUnsuccessful.
  return query != nullptr ? static_cast<plat::NtStatus>(query()) : plat::kStatusUnsuccessful;
}

WindowsChannel::WindowsChannel() : path_(FindAdapterPath()) {
  // A throw from this constructor skips the destructor, which leaks nothing: at both throws no
  // device handle is open.
  if (path_.empty()) throw FileError("no adapter found (no present device interface of the adapter's class)");
  device_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  if (device_ == INVALID_HANDLE_VALUE) {
    throw FileError(fmt::format("cannot open the adapter {}: {}", Narrow(path_), StatusText(LastNtStatus())));
  }
}

WindowsChannel::~WindowsChannel() {
  if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
}

ControlResult WindowsChannel::Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                      std::vector<std::uint8_t> output) {
  ControlResult result = Call(device_, code, input, std::move(output));
  if (plat::NtSuccess(result.status)) {
    const ModeChange change = ModeChangeOf(code, input);
    // Reached only after success, so a refused request leaves the remembered number alone. A
    // mode-setting request that carries no mode clears it.
    if (change.setsMode) modeNumber_ = change.mode ? std::optional(change.mode->number) : std::nullopt;
  }
  return result;
}

void WindowsChannel::Event(MachineEvent event) {
  throw ToolError(fmt::format("'{}' is the system's to do here (Device Manager or the cable), not the tool's",
                              MachineEventName(event)));
}

std::optional<emu::VideoMode> WindowsChannel::VideoMode() {
  const Handle screen = OpenScreen();
  const ControlResult result = Call(screen.Get(), winebus::kIoctlReadVideoMode, {},
                                    std::vector<std::uint8_t>(winebus::kVideoModeBytes));
  if (!plat::NtSuccess(result.status)) throw ToolError("the screen device answered " + StatusText(result.status));
  return winebus::DecodeVideoMode(result.output);
}

emu::Image WindowsChannel::ScanOut() {
  const Handle screen = OpenScreen();
  // The first request has room for the header only; its answer gives the capacity for the next
  // one. Three attempts thus allow one size change: header, outdated size, picture.
  std::size_t capacity = winebus::kScreenHeaderBytes;
  for (int attempt = 0; attempt < kScreenReadAttempts; ++attempt) {
    const ControlResult result =
        Call(screen.Get(), winebus::kIoctlReadScreen, {}, std::vector<std::uint8_t>(capacity));
    // Compared with the exact success code, not through NtSuccess: any other status is taken as an
    // answer that holds at most the header.
    if (result.status == plat::kStatusSuccess) {
      if (std::optional<emu::Image> image = winebus::DecodeScreen(result.output)) return std::move(*image);
      throw ToolError("the screen device's answer does not match its header");
    }
    // A failure that still brought a full header is not an error here; it goes on to set the
    // larger capacity.
    if (!plat::NtSuccess(result.status) && result.output.size() < winebus::kScreenHeaderBytes) {
      throw ToolError("the screen device answered " + StatusText(result.status));
    }
    // Too small: the header tells the size.
    const std::optional<emu::Image> header = winebus::DecodeScreenHeader(result.output);
    if (!header) throw ToolError("the screen device's header is malformed");
    capacity = winebus::ScreenBytes(*header);
  }
  throw ToolError("the screen kept changing size while it was read");
}

// Empty until a mode is set through this object, whatever mode the adapter was in before.
std::optional<std::uint32_t> WindowsChannel::CurrentModeNumber() { return modeNumber_; }

void WindowsChannel::Quit() { throw ToolError("quit ends a running machine; here the adapter is the system's"); }

}  // namespace tools
