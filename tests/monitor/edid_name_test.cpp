// The monitor name taken from EDID base blocks.
#include "monitor/edid_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/monitor/edid_blocks.h"

namespace usbdisp::test {
namespace {

using namespace std::string_literals;

// The block is a function, so each test builds its own copy. The expected name is compared over
// all 16 bytes, zeros after the text included.
struct NameCase {
  const char* name;
  std::function<EdidBytes()> block;
  NameBytes expected;
};

// Fifteen characters and a closing zero fill the 16 bytes. The capital K belongs to the expected
// text.
const NameBytes kDefault = NameOf("UnKnown Monitor");

std::vector<NameCase> NameCases() {
  return {
      {"TwelveCharactersThenLineFeed",
       [] {
         auto b = HeaderOnlyBlock();
         // The line feed is the thirteenth text byte, just past the twelve that are kept.
         PutDisplayDescriptor(&b, 2, 0xFC, "Emulated LCD\n");
         return b;
       },
       NameOf("Emulated LCD")},
      {"ShortNameKeepsPaddingAfterLineFeed",
       [] {
         auto b = HeaderOnlyBlock();
         // The line feed becomes a zero, but the copy does not stop there: of the nine spaces
         // after it, eight fall within the twelve kept bytes. The expected value needs the s
         // suffix, since a plain literal would end at its embedded zero.
         PutDisplayDescriptor(&b, 0, 0xFC, "XYZ\n         ");
         return b;
       },
       NameOf("XYZ\0        "s)},
      {"ThirteenCharactersKeepTwelve",
       [] {
         auto b = HeaderOnlyBlock();
         // The thirteenth character, M, is dropped.
         PutDisplayDescriptor(&b, 1, 0xFC, "ABCDEFGHIJKLM");
         return b;
       },
       NameOf("ABCDEFGHIJKL")},
      {"NameInFourthSlotAfterTagFA",
       [] {
         auto b = HeaderOnlyBlock();
         // A timing descriptor and two descriptors with other tags come first; none of them may
         // end the search before the fourth slot.
         PutTimingDescriptor(&b, 0, 0x40);
         PutDisplayDescriptor(&b, 1, 0xFD, "range");
         PutDisplayDescriptor(&b, 2, 0xFA, "standard");
         PutDisplayDescriptor(&b, 3, 0xFC, "Fourth\n");
         return b;
       },
       NameOf("Fourth")},
      {"LaterNameOverwritesEarlier",
       [] {
         auto b = HeaderOnlyBlock();
         PutDisplayDescriptor(&b, 0, 0xFC, "FirstLongNam");
         // Twelve bytes are copied again for the later descriptor, and its zeros after the line
         // feed wipe the tail of the longer first name.
         PutDisplayDescriptor(&b, 2, 0xFC, "Two\n");
         return b;
       },
       NameOf("Two")},
      {"NoNameDescriptorGivesDefault",
       [] {
         auto b = HeaderOnlyBlock();
         PutDisplayDescriptor(&b, 0, 0xFF, "SERIAL123\n");
         return b;
       },
       kDefault},
      {"TimingDescriptorWithNameTagByteIsNotAName",
       [] {
         auto b = HeaderOnlyBlock();
         // Byte 3 holds the name tag, but the leading bytes are 0x11. A display descriptor starts
         // with zeros, so the tag alone must not be enough.
         PutTimingDescriptor(&b, 0, 0xFC);
         return b;
       },
       kDefault},
      {"BrokenSecondHalfOfHeaderGivesDefault",
       [] {
         auto b = HeaderOnlyBlock();
         PutDisplayDescriptor(&b, 0, 0xFC, "Hidden\n");
         // The name descriptor is valid and the first four header bytes are intact, so the default
         // name here shows that the later header bytes are checked too.
         b[6] = 0x00;
         return b;
       },
       kDefault},
  };
}

class MonitorNameTest : public ::testing::TestWithParam<NameCase> {};

// The parser is given a zeroed buffer, as its callers must provide; the test below covers the
// routine that does the zeroing itself.
TEST_P(MonitorNameTest, ParsesIntoZeroedName) {
  const EdidBytes block = GetParam().block();
  NameBytes name{};
  ParseMonitorNameInto(name.data(), block.data());
  EXPECT_EQ(name, GetParam().expected);
}

// The readers zero the name first, then parse: the same result, whatever the
// previous name was.
TEST_P(MonitorNameTest, UpdateReplacesPreviousName) {
  auto extension = std::make_unique<DeviceExtension>();
  // At fifteen characters the old name is longer than most of the expected ones, so bytes left
  // uncleared would show after the new text.
  const NameBytes previous = NameOf("Previous Name!!");
  std::copy(previous.begin(), previous.end(), extension->MonitorName);
  const EdidBytes block = GetParam().block();
  UpdateMonitorName(extension.get(), block.data());
  NameBytes name{};
  std::copy(std::begin(extension->MonitorName), std::end(extension->MonitorName), name.begin());
  EXPECT_EQ(name, GetParam().expected);
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, MonitorNameTest, ::testing::ValuesIn(NameCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A block that fails in its first header bytes still yields the default name through
// UpdateMonitorName, even when a valid name descriptor follows, as in the second case.
TEST(MonitorName, BlockWithoutHeaderStartGetsDefaultName) {
  struct Case {
    const char* name;
    std::function<EdidBytes()> block;
  };
  const Case cases[] = {
      {"AllZeros", [] { return EdidBytes{}; }},
      {"FirstByteWrong",
       [] {
         auto b = HeaderOnlyBlock();
         PutDisplayDescriptor(&b, 0, 0xFC, "Hidden\n");
         b[0] = 0x01;
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto extension = std::make_unique<DeviceExtension>();
    const EdidBytes block = c.block();
    UpdateMonitorName(extension.get(), block.data());
    NameBytes name{};
    std::copy(std::begin(extension->MonitorName), std::end(extension->MonitorName), name.begin());
    EXPECT_EQ(name, kDefault);
  }
}

}  // namespace
}  // namespace usbdisp::test
