// The emulated adapter as the Wine bus driver sees it: plain calls over one
// emulator instance, so that the driver side needs no C++ library header
// beside the kernel's.
#pragma once
#include <cstddef>
#include <cstdint>

namespace winebus {

enum class Transfer { Ok, Stall, NoData };

void CreateAdapter();
void DestroyAdapter();
// Copies up to `capacity` bytes of a descriptor; returns the bytes copied.
size_t DeviceDescriptor(uint8_t* buffer, size_t capacity);
size_t ConfigurationDescriptor(uint8_t index, uint8_t* buffer, size_t capacity);
// Vendor and product ID and device class from the device descriptor.
bool AdapterIds(unsigned* vendor, unsigned* product, unsigned* deviceClass = nullptr);
// Bulk transfers on an endpoint address; `done` is the bytes taken or given.
Transfer BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* done);
Transfer BulkIn(uint8_t endpoint, uint8_t* buffer, size_t capacity, size_t* done);
// The adapter's state as a few lines of text, and its screen as a PNG file.
bool WriteReport(const char* path);
bool WriteScreen(const char* path);
// The screen and the video mode as the screen device answers them
// (screen_wire.h). The screen is copied whole or, when `capacity` is too
// small, its header alone; `needed` is the whole answer's size.
size_t ScreenAnswer(uint8_t* buffer, size_t capacity, size_t* needed);
size_t VideoModeAnswer(uint8_t* buffer, size_t capacity);

}  // namespace winebus
