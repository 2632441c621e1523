// The USB display adapter as a device model: bytes in on its bulk
// endpoints, replies out, registers, frame memory, I2C bus, configuration
// memory, monitor and the picture it shows. Safe to call from several
// threads: every entry takes the internal mutex; inspection returns copies.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/adapter_state.h"
#include "emulator/types.h"

namespace emu {

class Adapter {
 public:
  using Counters = AdapterCounters;

  explicit Adapter(AdapterOptions options = {});

  std::vector<std::uint8_t> DeviceDescriptor() const;  // 18 bytes
  // wTotalLength bytes; empty if no such index.
  std::vector<std::uint8_t> ConfigurationDescriptor(std::uint8_t index) const;

  // OUT on 0x03 is one command packet; OUT on 0x02 continues the pixel
  // stream. Endpoints the interface lacks stall.
  BulkResult BulkOut(std::uint8_t endpoint, const std::uint8_t* data, size_t length);
  // IN on 0x81 hands out the oldest queued reply (what does not fit stays
  // for the next IN); NoData when none is queued.
  BulkResult BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, size_t capacity);

  // Bus power lost: registers, colour table, pin control, overlay, frame
  // memory, pending replies and a partly received rectangle are forgotten.
  // Configuration words and the I2C devices' registers are non-volatile and
  // stay; counters and events stay (they belong to the observer).
  void PowerDown();
  // A factory-fresh adapter: power-on state, erased configuration memory
  // (0xFFFF words) and I2C devices (zeros), counters and events cleared.
  void Reset();

  // Inspection for tests, tools and the trace.
  std::uint8_t Register(uint16_t address) const;  // without side effects; 0 outside 0xFB00..0xFCFF
  std::vector<std::uint8_t> FrameMemory(uint32_t address, size_t length) const;  // copy, clamped
  // The same into a caller's buffer of `length` bytes, so a check that reads
  // the frame often reuses one; returns the bytes copied.
  size_t ReadFrameMemory(uint32_t address, std::uint8_t* out, size_t length) const;
  std::optional<VideoMode> DecodeVideoMode() const;
  Image ScanOut() const;
  bool WritePng(const std::string& path) const;
  std::vector<std::string> TakeEvents();
  // Parts of the picture that may have changed since the last call (all of
  // it on the first): frame-memory writes that show, overlay register
  // changes, mode, colour-table and display stop/start changes. Cut to the
  // picture's current size; tiles of DamageMap::kTileSide pixels.
  std::vector<DamageRect> TakeDamage();
  Counters GetCounters() const;

  std::array<std::uint8_t, 768> ColourTable() const;
  uint16_t ConfigWord(std::uint8_t index) const;
  std::vector<uint16_t> ConfigWords() const;
  std::uint8_t PinControl(std::uint8_t index) const;  // 0 past the table
  // Registers of the I2C device at an 8-bit bus address; empty if absent.
  std::vector<std::uint8_t> I2cDeviceMemory(std::uint8_t address) const;
  uint32_t OverlayBufferAddress(unsigned buffer) const;  // 0 = A, 1 = B
  uint32_t DataPipeTimeout() const;
  size_t PendingReplies() const;
  bool StreamBetweenRectangles() const;
  const AdapterOptions& Options() const { return options_; }

 private:
  const AdapterOptions options_;
  mutable std::mutex mutex_;
  AdapterState state_;
};

}  // namespace emu
