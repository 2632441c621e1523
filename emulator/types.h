// Public value types of the adapter emulator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu {

// Configuration, fixed at construction.
struct AdapterOptions {
  std::uint8_t deviceClass = 0xFF;  // vendor-specific by default
  bool fullSpeed = false;           // 64-byte bulk packets instead of 512
  bool twoConfigurations = false;   // bNumConfigurations 2 (config index 1 is the real one)
  std::uint8_t omitEndpoint = 0;    // 0 = none, else 0x81/0x02/0x03 left out of the interface
  bool companionPresent = true;     // I2C device at 0xB6 answers
  bool monitorPresent = true;
  std::vector<std::uint8_t> edid;  // empty = built-in EDID; else 128+ bytes (shorter is zero-padded)
  bool bandwidthModel = false;     // add USB bus time per transfer to the counters (report only)
  std::uint8_t i2cBusyReads = 0;   // status reads that still show TransferInProgress after a transfer
};

enum class BulkStatus { Ok, Stall, NoData /* IN with nothing to send: a real device NAKs */ };

struct BulkResult {
  BulkStatus status;
  size_t length;  // bytes accepted (OUT) or written (IN)
};

struct VideoMode {
  double pixelClockHz;
  unsigned hActive, hTotal, hSync, hBackPorch, vActive, vTotal, vSync, vBackPorch;
  bool hSyncNegative, vSyncNegative;
  double frameRateHz;
};

struct Image {
  unsigned width, height;
  std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, R,G,B
};

// Largest picture composed; larger programmed sizes are cut to it.
inline constexpr unsigned kMaxScanOutSide = 4096;
// Size of the black picture shown while no mode is programmed.
inline constexpr unsigned kNoSignalWidth = 640;
inline constexpr unsigned kNoSignalHeight = 480;

// A part of the picture that may have changed: pixels [x, x + width) of
// lines [y, y + height).
struct DamageRect {
  unsigned x, y, width, height;
  bool operator==(const DamageRect&) const = default;
};

// Kinds of bad input the adapter notices; each is counted on its own.
enum class Fault : std::uint8_t {
  UnknownOpcode,          // command packet with an opcode the adapter does not know
  BadLength,              // command packet too short or too long for its opcode
  BadFixedField,          // a byte that must hold a fixed value does not
  RegisterOutOfRange,     // register address outside 0xFB00..0xFCFF
  OddBlockCount,          // register-block count not a whole number of pairs
  ConfigAccessDenied,     // configuration memory used without the access bit
  EmptyPacket,            // bulk OUT of zero bytes on the command endpoint
  UnknownEndpoint,        // transfer to an endpoint the interface lacks
  ReplyOverflow,          // reply queue full: reply dropped
  BadPixelOpcode,         // data stream byte where a rectangle header should start
  UnknownPixelFormat,     // rectangle with a format code the adapter does not decode
  ByteCountMismatch,      // rectangle byte count differs from width x height x pixel size
  BadReservedByte,        // rectangle header byte 4 not zero
  FrameMemoryOverrun,     // rectangle reaches past the end of frame memory (clipped)
  PinControlIndex,        // pin-control data written while the index is past the table
  I2cDisabled,            // I2C command while the controller is not enabled
  I2cBadCommand,          // I2C command asking to read and write at once
  kCount
};
inline constexpr size_t kFaultKinds = static_cast<size_t>(Fault::kCount);

// Short names of the faults, in the order of the enumeration.
const char* FaultName(Fault fault);

struct AdapterCounters {
  uint64_t packets = 0;         // bulk OUT transfers taken (command packets and data transfers)
  uint64_t pixelBytes = 0;      // bytes of rectangle pixel data consumed
  uint64_t protocolErrors = 0;  // all faults together
  uint64_t commandPackets = 0;
  uint64_t dataTransfers = 0;
  uint64_t rectangles = 0;
  uint64_t registerWrites = 0;
  uint64_t registerReads = 0;
  uint64_t replies = 0;         // replies queued
  uint64_t replyBytesRead = 0;  // bytes handed out on the reply endpoint
  uint64_t stalls = 0;
  uint64_t i2cTransfers = 0;    // I2C byte transfers (address, data, receive)
  uint64_t i2cNoAcknowledge = 0;
  uint64_t eventsDropped = 0;
  uint64_t busTimeNs = 0;       // bandwidth model only
  std::array<uint64_t, kFaultKinds> faults{};
};

}  // namespace emu
