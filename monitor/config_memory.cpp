#include "monitor/config_memory.h"

#include "device/device_session.h"
#include "hw/registers.h"
#include "public/byte_order.h"
#include "transport/command_protocol.h"

namespace usbdisp {

namespace {

constexpr std::uint8_t kConfigReadWholeAnswer = 0xFF;
constexpr std::uint8_t kConfigPacketReserved = 0x00;
// Input entries are 4 bytes apart, though only the low two bytes of each are used.
constexpr std::uint32_t kConfigEntrySize = 4;
constexpr std::uint32_t kLastConfigWord = kConfigWordCount - 1;
// A read from word 0 reaches words 0..254; one from word 1 reaches 1..255.
constexpr std::uint8_t kAnswerFromWord0 = 0;
constexpr std::uint8_t kAnswerFromWord1 = 1;

// A device session with the access bit set; Open fails, taking nothing,
// when the session cannot begin or the register's old value cannot be read.
class ConfigAccessBracket {
 public:
  explicit ConfigAccessBracket(DeviceExtension* extension) : extension_(extension), session_(extension) {
    if (!session_.Open()) return;
    if (!ReadRegister(extension_, hwreg::kRegSyncControl, &saved_)) {
      session_.End();
      return;
    }
    // The other bits of the saved value are kept, so only configuration access changes.
    WriteRegister(extension_, hwreg::kRegSyncControl, static_cast<std::uint8_t>(saved_ | hwreg::kConfigAccessBit));
    open_ = true;
  }
  // The session member ends after the register is restored.
  ~ConfigAccessBracket() {
    // When opening failed the register was not changed and saved_ may hold no real value, so
    // nothing is written.
    if (open_) WriteRegister(extension_, hwreg::kRegSyncControl, saved_);
  }
  // A copy would restore the register a second time, possibly while the other bracket still needs
  // access.
  ConfigAccessBracket(const ConfigAccessBracket&) = delete;
  ConfigAccessBracket& operator=(const ConfigAccessBracket&) = delete;

  bool Open() const { return open_; }

 private:
  DeviceExtension* extension_;
  DeviceSession session_;
  std::uint8_t saved_ = 0;
  bool open_ = false;
};

bool ReadAnswer(DeviceExtension* extension, std::uint8_t firstWord, ReplyBlock* answer) {
  std::uint8_t packet[kConfigReadPacketSize];
  BuildConfigReadPacket(packet, firstWord);
  return ReadReplyBlock(extension, packet, sizeof packet, answer);
}

}  // namespace

std::uint32_t BuildConfigWritePacket(std::uint8_t* packet, std::uint8_t first, const std::uint16_t* words,
                                     std::uint32_t n) {
  packet[0] = kOpConfigWordWrite;
  packet[1] = first;
  // The count must fit one byte: 255 does, while 256 would be sent as 0.
  packet[2] = static_cast<std::uint8_t>(n);
  packet[3] = kConfigPacketReserved;
  // For first 5 and the single word 0x1234, bytes 1 to 5 are 05 01 00 12 34 and the length is 6.
  for (std::uint32_t i = 0; i < n; ++i) PutBe16(packet + kConfigPacketHeaderSize + kConfigWordSize * i, words[i]);
  return kConfigPacketHeaderSize + kConfigWordSize * n;
}

void BuildConfigReadPacket(std::uint8_t* packet, std::uint8_t firstWord) {
  packet[0] = kOpConfigWordRead;
  packet[1] = firstWord;
  packet[2] = kConfigReadWholeAnswer;
  packet[3] = kConfigPacketReserved;
}

// index must not be below firstWord, or the unsigned subtraction wraps. Word 255 of an answer from
// word 1 is at bytes 508 and 509.
std::uint16_t ConfigWordFromAnswer(const ReplyBlock& answer, std::uint32_t index, std::uint32_t firstWord) {
  return GetBe16(answer.data() + kConfigWordSize * (index - firstWord));
}

bool WriteConfigWord(DeviceExtension* extension, std::uint8_t index, std::uint16_t value) {
  ConfigAccessBracket bracket(extension);
  if (!bracket.Open()) return false;
  std::uint8_t packet[kConfigPacketHeaderSize + kConfigWordSize];
  BuildConfigWritePacket(packet, index, &value, 1);
  // The writes do not examine their sends: their callers report success.
  (void)SendCommand(extension, packet, sizeof packet);
  return true;
}

bool ReadConfigWord(DeviceExtension* extension, std::uint32_t index, std::uint32_t* out) {
  if (index > kLastConfigWord) return false;
  const std::uint8_t firstWord = index == kLastConfigWord ? kAnswerFromWord1 : kAnswerFromWord0;
  ConfigAccessBracket bracket(extension);
  if (!bracket.Open()) return false;
  ReplyBlock answer;
  if (!ReadAnswer(extension, firstWord, &answer)) return false;
  *out = ConfigWordFromAnswer(answer, index, firstWord);
  return true;
}

bool WriteConfigWords(DeviceExtension* extension, std::uint8_t first, std::uint32_t count,
                      const std::uint8_t* entries) {
  ConfigAccessBracket bracket(extension);
  if (!bracket.Open()) return false;
  const std::uint32_t n = count < kConfigWordsPerPacket ? count : kConfigWordsPerPacket;
  std::uint16_t words[kConfigWordsPerPacket];
  for (std::uint32_t i = 0; i < n; ++i) words[i] = GetLe16(entries + kConfigEntrySize * i);
  std::uint8_t packet[kConfigWriteMaxSize];
  (void)SendCommand(extension, packet, BuildConfigWritePacket(packet, first, words, n));
  if (count > kConfigWordsPerPacket) {
    // The 256th word belongs to the index just before the first one.
    const std::uint16_t last = GetLe16(entries + kConfigEntrySize * kConfigWordsPerPacket);
    const auto lastIndex = static_cast<std::uint8_t>(first - 1);
    (void)SendCommand(extension, packet, BuildConfigWritePacket(packet, lastIndex, &last, 1));
  }
  return true;
}

bool ReadConfigWords(DeviceExtension* extension, std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
  // Checking both limits first keeps the sum below at no more than 511, so it cannot overflow.
  if (first > kLastConfigWord || count > kConfigWordCount) return false;
  // With first 250 and count 10, count becomes 6.
  if (first + count > kConfigWordCount) count = kConfigWordCount - first;
  // A nonzero first leaves at most 255 words, all within reach of an answer from word 1.
  const std::uint8_t firstWord = first == 0 ? kAnswerFromWord0 : kAnswerFromWord1;
  ConfigAccessBracket bracket(extension);
  if (!bracket.Open()) return false;
  ReplyBlock answer;
  if (!ReadAnswer(extension, firstWord, &answer)) return false;
  const std::uint32_t fromFirstAnswer = count < kConfigWordsPerPacket ? count : kConfigWordsPerPacket;
  for (std::uint32_t i = 0; i < fromFirstAnswer; ++i) {
    PutLe16(out + kConfigWordSize * i, ConfigWordFromAnswer(answer, first + i, firstWord));
  }
  // Only first 0 can still have 256 words here. If the second read fails, out already holds the
  // first 255 words although the result is false.
  if (count == kConfigWordCount) {
    // Word 255 lies beyond an answer from word 0: a second read from word 1.
    if (!ReadAnswer(extension, kAnswerFromWord1, &answer)) return false;
    PutLe16(out + kConfigWordSize * kLastConfigWord, ConfigWordFromAnswer(answer, kLastConfigWord, kAnswerFromWord1));
  }
  return true;
}

}  // namespace usbdisp
