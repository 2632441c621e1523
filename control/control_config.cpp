#include "control/control_config.h"

#include "monitor/config_memory.h"
#include "platform/memory.h"

namespace usbdisp {

namespace {

// The word that IOCTL_WRITE_CONFIG_WORD_9 writes.
constexpr std::uint8_t kConfigWord9 = 9;
// The words go back as ReadConfigWords stores them.
static_assert(kConfigWordsAnswerWordSize == kConfigWordSize);

}  // namespace

void ServeWriteConfigWord9(ControlRequest* request) {
  // Reports success whatever the adapter did with the word.
  (void)WriteConfigWord(request->Extension, kConfigWord9, static_cast<std::uint16_t>(InputLe32(request, 0)));
  Succeed(request, 0);
}

void ServeReadConfigWord(ControlRequest* request) {
  const std::uint32_t index = InputLe32(request, 0);
  std::uint32_t word = 0;
  if (index >= kConfigWordCount || !ReadConfigWord(request->Extension, index, &word)) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  PutLe32(request->Buffer, word);
  Succeed(request, kConfigWordAnswerSize);
}

void ServeWriteConfigWord(ControlRequest* request) {
  const std::uint32_t input = InputLe32(request, 0);
  // Reports success whatever the adapter did with the word.
  (void)WriteConfigWord(request->Extension, static_cast<std::uint8_t>(input >> kConfigWordIndexShift),
                        static_cast<std::uint16_t>(input));
  Succeed(request, 0);
}

void ServeWriteConfigWords(ControlRequest* request) {
  const std::uint8_t first = InputByte(request, kConfigWordsFirstOffset);
  const std::uint32_t count = InputLe16(request, kConfigWordsCountOffset);
  const std::uint32_t present = count < kConfigWordCount ? count : kConfigWordCount;
  if (!InputHolds(request, kConfigWordsEntriesOffset + kConfigWordsEntrySize * present)) {
    Fail(request, plat::kStatusBufferTooSmall);
    return;
  }
  if (!WriteConfigWords(request->Extension, first, count, request->Buffer + kConfigWordsEntriesOffset)) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  Succeed(request, 0);
}

void ServeReadConfigWords(ControlRequest* request) {
  const std::uint32_t first = InputLe16(request, kConfigWordsFirstOffset);
  const std::uint32_t count = InputLe16(request, kConfigWordsCountOffset);
  if (count > kConfigWordCount || first >= kConfigWordCount) {
    Fail(request, plat::kStatusInvalidParameter);
    return;
  }
  const std::uint32_t size = kConfigWordsAnswerWordSize * count;
  if (!OutputHolds(request, size)) {
    Fail(request, plat::kStatusBufferTooSmall);
    return;
  }
  // Words cut off at index 255 go back as zero.
  std::uint8_t words[kConfigWordsAnswerWordSize * kConfigWordCount] = {};
  if (!ReadConfigWords(request->Extension, first, count, words)) {
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  plat::CopyMemory(request->Buffer, words, size);
  Succeed(request, size);
}

}  // namespace usbdisp
