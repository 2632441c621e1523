// The layouts of the control codes' input records and of the answers that
// have one: byte offsets and sizes, every multi-byte value little-endian.
// The driver reads these records and the tools build them with the helpers
// of byte_order.h; no structure is ever laid over a buffer.
#pragma once
#include <cstdint>

namespace usbdisp {

// Most setting codes take, and most queries answer, one 32-bit value.
constexpr std::uint32_t kControlValueSize = 4;

// IOCTL_READ_REGISTER: the register address as a 32-bit value; the answer
// is the register's byte. IOCTL_WRITE_REGISTER: the address, then the value
// in the low byte of a second 32-bit value.
constexpr std::uint32_t kRegisterAddressOffset = 0;
constexpr std::uint32_t kRegisterReadRequestSize = 4;
constexpr std::uint32_t kRegisterReadAnswerSize = 1;
constexpr std::uint32_t kRegisterWriteValueOffset = 4;
constexpr std::uint32_t kRegisterWriteRequestSize = 8;
static_assert(kRegisterWriteValueOffset + kControlValueSize == kRegisterWriteRequestSize);

// IOCTL_READ_CONFIG_WORD: the word's index as a 32-bit value; the answer is
// the word as a 32-bit value. IOCTL_WRITE_CONFIG_WORD: one 32-bit value with
// the index in bits 16..23 and the word in bits 0..15.
// IOCTL_WRITE_CONFIG_WORD_9: the word in the low 16 bits of a 32-bit value.
constexpr std::uint32_t kConfigWordRequestSize = 4;
constexpr std::uint32_t kConfigWordAnswerSize = 4;
constexpr std::uint32_t kConfigWordIndexShift = 16;
constexpr std::uint32_t kConfigWordIndexMask = 0xFF;
constexpr std::uint32_t kConfigWordValueMask = 0xFFFF;
constexpr std::uint32_t ConfigWordWriteValue(std::uint32_t index, std::uint32_t word) {
  return (index & kConfigWordIndexMask) << kConfigWordIndexShift | (word & kConfigWordValueMask);
}

// ConfigWordsRequest (IOCTL_WRITE_CONFIG_WORDS, IOCTL_READ_CONFIG_WORDS):
// two unused bytes, the first word's index (the write takes its low byte,
// the read all 16 bits), the 16-bit count and two unused bytes; the write
// form then carries one 4-byte entry per word, the word in its low 16 bits.
// The read answers count words of 2 bytes each.
constexpr std::uint32_t kConfigWordsFirstOffset = 2;
constexpr std::uint32_t kConfigWordsCountOffset = 4;
constexpr std::uint32_t kConfigWordsEntriesOffset = 8;
constexpr std::uint32_t kConfigWordsEntrySize = 4;
constexpr std::uint32_t kConfigWordsRequestSize = 12;  // at least: one entry
constexpr std::uint32_t kConfigWordsAnswerWordSize = 2;
static_assert(kConfigWordsEntriesOffset + kConfigWordsEntrySize == kConfigWordsRequestSize);

// I2cRequest (IOCTL_I2C_WRITE, IOCTL_I2C_READ): the device address in its
// 8-bit write form, an unused byte, the first register, an unused byte, the
// 16-bit count and two unused bytes; the write form then carries one 4-byte
// entry per byte, the byte in its lowest byte.
constexpr std::uint32_t kI2cAddressOffset = 0;
constexpr std::uint32_t kI2cRegisterOffset = 2;
constexpr std::uint32_t kI2cCountOffset = 4;
constexpr std::uint32_t kI2cEntriesOffset = 8;
constexpr std::uint32_t kI2cEntrySize = 4;
constexpr std::uint32_t kI2cRequestSize = 12;  // at least: one entry
static_assert(kI2cEntriesOffset + kI2cEntrySize == kI2cRequestSize);

// The raw header of IOCTL_I2C_COMMAND_READ: the device address, two command
// bytes and the number of bytes to read, 0 standing for 256.
constexpr std::uint32_t kI2cCommandAddressOffset = 0;
constexpr std::uint32_t kI2cCommandFirstOffset = 1;
constexpr std::uint32_t kI2cCommandSecondOffset = 2;
constexpr std::uint32_t kI2cCommandCountOffset = 3;
constexpr std::uint32_t kI2cCommandRequestSize = 4;
static_assert(kI2cCommandCountOffset + 1 == kI2cCommandRequestSize);

// ResolutionRequest (IOCTL_SET_MODE_BY_RESOLUTION): width, height, refresh
// rate in Hz and a value not used, each 32 bits.
constexpr std::uint32_t kResolutionWidthOffset = 0;
constexpr std::uint32_t kResolutionHeightOffset = 4;
constexpr std::uint32_t kResolutionRefreshOffset = 8;
constexpr std::uint32_t kResolutionUnusedOffset = 12;
constexpr std::uint32_t kResolutionRequestSize = 16;
static_assert(kResolutionUnusedOffset + kControlValueSize == kResolutionRequestSize);

// RectangleHeaderRequest (IOCTL_SEND_RECTANGLE_HEADER): eight 32-bit values
// in this order.
constexpr std::uint32_t kRectangleXOffset = 0;
constexpr std::uint32_t kRectangleYOffset = 4;
constexpr std::uint32_t kRectangleSourceWidthOffset = 8;
constexpr std::uint32_t kRectangleSourceHeightOffset = 12;
constexpr std::uint32_t kRectangleDestinationWidthOffset = 16;
constexpr std::uint32_t kRectangleDestinationHeightOffset = 20;
constexpr std::uint32_t kRectangleByteCountOffset = 24;
constexpr std::uint32_t kRectanglePixelFormatOffset = 28;
constexpr std::uint32_t kRectangleHeaderRequestSize = 32;
static_assert(kRectanglePixelFormatOffset + kControlValueSize == kRectangleHeaderRequestSize);

// The mode-information answer (IOCTL_GET_MODE_INFO): three 32-bit values
// that are 0, then the bit depth.
constexpr std::uint32_t kModeInfoBitsOffset = 12;
constexpr std::uint32_t kModeInfoAnswerSize = 16;
static_assert(kModeInfoBitsOffset + kControlValueSize == kModeInfoAnswerSize);

}  // namespace usbdisp
