// The adapter's USB protocol as the emulator reads it: endpoints, command
// opcodes with their packet lengths, and the pixel-rectangle header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace emu::protocol {

// Endpoints of the one interface.
inline constexpr std::uint8_t kReplyEndpoint = 0x81;    // bulk IN: replies
inline constexpr std::uint8_t kDataEndpoint = 0x02;     // bulk OUT: pixel rectangles
inline constexpr std::uint8_t kCommandEndpoint = 0x03;  // bulk OUT: command packets

// Command opcodes (first byte of a packet on the command endpoint).
inline constexpr std::uint8_t kOpRegisterWrite = 0x02;
inline constexpr std::uint8_t kOpRegisterBlock = 0x04;
inline constexpr std::uint8_t kOpRegisterRead = 0x05;
inline constexpr std::uint8_t kOpColourTable = 0x0A;
inline constexpr std::uint8_t kOpRegisterList = 0x22;
inline constexpr std::uint8_t kOpEdidRead = 0x23;
inline constexpr std::uint8_t kOpConfigWrite = 0x24;
inline constexpr std::uint8_t kOpConfigRead = 0x25;
inline constexpr std::uint8_t kOpCommand26 = 0x26;
inline constexpr std::uint8_t kOpDataTimeout = 0x90;

// Fixed packet lengths and layouts.
inline constexpr std::uint8_t kZeroByte = 0x00;     // bytes a packet carries as zero
inline constexpr size_t kRegisterWriteLength = 6;   // 02 00 01 hi lo value
inline constexpr std::uint8_t kRegisterWriteByte1 = 0x00;
inline constexpr std::uint8_t kRegisterWriteByte2 = 0x01;
inline constexpr size_t kRegisterBlockHeader = 3;   // 04 count-lo count-hi, then (low address, value) pairs
inline constexpr size_t kRegisterReadLength = 3;    // 05 lo hi
inline constexpr size_t kColourRunLength = 256;     // colour table: runs of red, green, blue
inline constexpr size_t kColourTableBytes = 3 * kColourRunLength;
inline constexpr size_t kColourTableLength = 1 + kColourTableBytes;
inline constexpr size_t kRegisterListHeader = 2;    // 22 n, then n (hi, lo, value) triples
inline constexpr size_t kRegisterListEntry = 3;
inline constexpr size_t kEdidReadLength = 4;        // 23 00 01 00
inline constexpr std::uint8_t kEdidReadBytes[kEdidReadLength] = {kOpEdidRead, 0x00, 0x01, 0x00};
inline constexpr size_t kEdidReplyLength = 512;
inline constexpr size_t kConfigWriteHeader = 4;     // 24 first n 00, then n words high byte first
inline constexpr size_t kConfigReadLength = 4;      // 25 first FF 00
inline constexpr std::uint8_t kConfigReadByte2 = 0xFF;
inline constexpr size_t kConfigReplyLength = 512;
inline constexpr size_t kCommand26Length = 4;       // 26 00 00 00
inline constexpr size_t kDataTimeoutLength = 8;     // 90 04 04 00 value (32-bit, high byte first)
inline constexpr std::uint8_t kDataTimeoutByte1 = 0x04;
inline constexpr std::uint8_t kDataTimeoutByte2 = 0x04;
inline constexpr size_t kDataTimeoutValueOffset = 4;

// Pixel-rectangle header on the data endpoint, 21 bytes, little-endian fields.
inline constexpr std::uint8_t kOpPixelRectangle = 0x11;
inline constexpr size_t kRectHeaderLength = 21;
inline constexpr size_t kRectAddressOffset = 1;       // 24 bits
inline constexpr size_t kRectReservedOffset = 4;      // 0x00
inline constexpr size_t kRectSourceWidthOffset = 5;
inline constexpr size_t kRectSourceHeightOffset = 7;
inline constexpr size_t kRectDestWidthOffset = 9;
inline constexpr size_t kRectDestHeightOffset = 11;
inline constexpr size_t kRectHScaleOffset = 13;
inline constexpr size_t kRectVScaleOffset = 15;
inline constexpr size_t kRectFormatOffset = 17;
inline constexpr size_t kRectByteCountOffset = 18;    // 24 bits

// Pixel format codes of the header.
inline constexpr std::uint8_t kFormatBgr24 = 0x00;   // 3 bytes B,G,R; 1 index byte while the frame is 8-bit
inline constexpr std::uint8_t kFormatRgb565 = 0x04;  // 16-bit little-endian 5-6-5
inline constexpr std::uint8_t kFormatBgrx32 = 0x0E;  // 4 bytes B,G,R,ignored
inline constexpr std::uint8_t kFormatYuv422 = 0x8A;  // Y0 U Y1 V for a pixel pair

// Scale factors: source size / destination size in 2.14 fixed point.
inline constexpr unsigned kScaleFractionBits = 14;
inline constexpr uint16_t kScaleOne = 1u << kScaleFractionBits;

// Frame memory.
inline constexpr size_t kFrameMemorySize = 16u * 1024u * 1024u;
inline constexpr size_t kBytesPerFramePixel = 3;  // stored B,G,R

// Configuration memory.
inline constexpr size_t kConfigWordCount = 256;

}  // namespace emu::protocol
