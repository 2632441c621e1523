// The screen channel's wire format, written once for both of its ends: the
// Wine bus driver's screen device serves it, usbdisp.exe reads it. Under Wine
// the emulator lives in the bus driver's process, so what the monitor shows
// is read through that named device; a real adapter has no such device, so
// the tool's reader finds nothing to open there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "emulator/types.h"
#include "public/ioctl_codes.h"

namespace winebus {

inline constexpr wchar_t kScreenDeviceName[] = L"\\Device\\UsbdispWineScreen";
inline constexpr wchar_t kScreenLinkName[] = L"\\DosDevices\\UsbdispWineScreen";
inline constexpr wchar_t kScreenUserPath[] = L"\\\\.\\UsbdispWineScreen";

// Functions far above the driver's own.
inline constexpr std::uint32_t kIoctlReadScreen = usbdisp::ControlCode(0xA00, usbdisp::kMethodBuffered);
inline constexpr std::uint32_t kIoctlReadVideoMode = usbdisp::ControlCode(0xA01, usbdisp::kMethodBuffered);

// The screen: width and height (little-endian 32 bits), then R, G, B per
// pixel, row after row. A buffer too small for the pixels gets the header
// alone, answered with "buffer overflow".
inline constexpr std::size_t kScreenHeaderBytes = 8;
std::vector<std::uint8_t> EncodeScreen(const emu::Image& image);
// The header's width and height; nullopt when shorter than a header.
std::optional<emu::Image> DecodeScreenHeader(std::span<const std::uint8_t> bytes);
// The whole picture; nullopt unless the bytes hold exactly what the header says.
std::optional<emu::Image> DecodeScreen(std::span<const std::uint8_t> bytes);
std::size_t ScreenBytes(const emu::Image& header);

// The video mode: a presence word, then the clock in Hz, the eight sizes,
// the sync polarities (bit 0 horizontal, bit 1 vertical negative) and the
// frame rate in mHz, each little-endian 32 bits.
inline constexpr std::size_t kVideoModeWords = 12;
inline constexpr std::size_t kVideoModeBytes = kVideoModeWords * 4;
std::vector<std::uint8_t> EncodeVideoMode(const std::optional<emu::VideoMode>& mode);
// nullopt for "no mode"; throws nothing; a short answer reads as no mode.
std::optional<emu::VideoMode> DecodeVideoMode(std::span<const std::uint8_t> bytes);

}  // namespace winebus
