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
// What a select-configuration reports of one interface and its pipes.
inline constexpr size_t kMaxPipes = 32;
struct PipeAnswer {
  uint8_t address;
  uint8_t type;  // bulk, interrupt, ... as the endpoint's attributes give it
  uint16_t maxPacketSize;
  uint8_t interval;
};
struct InterfaceAnswer {
  uint8_t interfaceClass;
  uint8_t subClass;
  uint8_t protocol;
  size_t pipeCount;
  PipeAnswer pipes[kMaxPipes];
};

// The descriptor a GET_DESCRIPTOR of `type` and `index` reads, up to
// `capacity` bytes of it; false when the device has none (it stalls).
bool DescriptorAnswer(uint8_t type, uint8_t index, uint8_t* buffer, size_t capacity, size_t* copied);
// Interface `number` with `alternateSetting` of `given`, the configuration
// descriptor a select-configuration names; false unless `given` is one of the
// device's own, byte for byte, and holds that interface.
bool ConfigurationInterface(const uint8_t* given, uint8_t number, uint8_t alternateSetting, InterfaceAnswer* answer);
// Vendor and product ID and device class from the device descriptor.
bool AdapterIds(unsigned* vendor, unsigned* product, unsigned* deviceClass = nullptr);
// Bulk transfers on an endpoint address; `done` is the bytes taken or given.
Transfer BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* done);
Transfer BulkIn(uint8_t endpoint, uint8_t* buffer, size_t capacity, size_t* done);
// Bytes taken on the data pipe so far: quiet once the update worker is idle.
uint64_t DataPipeBytes();
// The adapter's state as a few lines of text, and its screen as a PNG file.
bool WriteReport(const char* path);
bool WriteScreen(const char* path);
// The screen and the video mode as the screen device answers them
// (screen_wire.h). The screen is copied whole or, when `capacity` is too
// small, its header alone; `needed` is the whole answer's size.
size_t ScreenAnswer(uint8_t* buffer, size_t capacity, size_t* needed);
size_t VideoModeAnswer(uint8_t* buffer, size_t capacity);

}  // namespace winebus
