// The adapter's configuration memory: 256 words of 16 bits, written and read
// with their own command packets while the configuration-access bit of
// register 0xFC6F is set.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "transport/reply_block.h"

namespace usbdisp {

constexpr std::uint32_t kConfigWordCount = 256;
// One write packet carries at most this many words; a read answer reaches
// the 255 words from its first word on.
constexpr std::uint32_t kConfigWordsPerPacket = 255;
constexpr std::uint32_t kConfigPacketHeaderSize = 4;
constexpr std::uint32_t kConfigWordSize = 2;
constexpr std::uint32_t kConfigWriteMaxSize = kConfigPacketHeaderSize + kConfigWordSize * kConfigWordsPerPacket;
constexpr std::uint32_t kConfigReadPacketSize = 4;

// Write packet for n (at most 255) words from index `first`, each word high
// byte first; returns its length, 4 + 2n.
std::uint32_t BuildConfigWritePacket(std::uint8_t* packet, std::uint8_t first, const std::uint16_t* words,
                                     std::uint32_t n);
// Read packet whose answer starts at word `firstWord` (0 or 1).
void BuildConfigReadPacket(std::uint8_t* packet, std::uint8_t firstWord);
// Word `index` (at least firstWord) of an answer that starts at firstWord.
std::uint16_t ConfigWordFromAnswer(const ReplyBlock& answer, std::uint32_t index, std::uint32_t firstWord);

// Each runs only while the device is working and brackets its packets with
// the configuration-access bit under the DeviceMutex, so that the 512-byte
// answer of a read is not taken by another command's reader. They fail when
// the bit's register cannot be read (nothing is sent then).
[[nodiscard]] bool WriteConfigWord(DeviceExtension* extension, std::uint8_t index, std::uint16_t value);
// index 0..255; *out is written only on success.
[[nodiscard]] bool ReadConfigWord(DeviceExtension* extension, std::uint32_t index, std::uint32_t* out);
// Words from index `first`: the low 16 bits of `count` 32-bit little-endian
// entries, of which min(count, 256) are present. A 256th word goes to index
// first - 1 (modulo 256) in a packet of its own.
[[nodiscard]] bool WriteConfigWords(DeviceExtension* extension, std::uint8_t first, std::uint32_t count,
                                    const std::uint8_t* entries);
// Reads `count` words from index `first` (first 0..255, count 0..256; cut at
// index 255) into out as little-endian 16-bit values; out holds 2 × count
// bytes and is left as it is for words beyond the cut.
[[nodiscard]] bool ReadConfigWords(DeviceExtension* extension, std::uint32_t first, std::uint32_t count,
                                   std::uint8_t* out);

}  // namespace usbdisp
