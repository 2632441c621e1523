// The device interface class under which the driver registers every adapter;
// a user-mode tool finds and opens the adapter through it.
#pragma once
#include <array>
#include <cstdint>

namespace usbdisp {

struct InterfaceClassId {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::array<std::uint8_t, 8> data4;
};

// {D27C03D8-2E01-43A3-9912-AB3F051AD3C7}
constexpr InterfaceClassId kAdapterInterfaceId = {
    0xD27C03D8, 0x2E01, 0x43A3, {0x99, 0x12, 0xAB, 0x3F, 0x05, 0x1A, 0xD3, 0xC7}};

}  // namespace usbdisp
