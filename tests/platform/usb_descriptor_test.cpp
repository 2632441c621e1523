// Configuration-descriptor parsing and the select-configuration URB, on a
// well-formed descriptor and on malformed ones. Buffers are sized exactly so
// that AddressSanitizer catches any read past them.
#include <functional>
#include <vector>

#include "platform/host/host.h"
#include "platform/pool.h"
#include "platform/usb.h"
#include "tests/platform/host_fixture.h"

namespace plat::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Offsets of the descriptors in the image below.
constexpr std::size_t kInterface0Alt0 = 9;
// Each offset is the sum of the descriptor lengths before it: 9 + 9 + 3 * 7 = 39 here, then 39 + 9
// + 7 = 55 for interface 1, and 55 + 9 + 9 = 73 for the total.
constexpr std::size_t kInterface0Alt1 = 39;
constexpr std::size_t kInterface1 = 55;
constexpr std::size_t kTotalLength = 73;

// Builds a fresh image on each call, so a test may damage its copy freely. Bytes 2 and 3 hold
// wTotalLength in little-endian order. The last descriptor is as long as an interface descriptor,
// so only its type byte tells the two apart.
Bytes Configuration() {
  Bytes d = {
      9, 2, kTotalLength, 0, 2, 1, 0, 0x80, 50,  // configuration
      9, 4, 0, 0, 3, 0xFF, 0, 0, 0,             // interface 0, alternate 0, vendor class
      7, 5, 0x81, 2, 0x00, 0x02, 0,             // bulk IN 1
      7, 5, 0x02, 2, 0x00, 0x02, 0,             // bulk OUT 2
      7, 5, 0x03, 2, 0x00, 0x02, 0,             // bulk OUT 3
      9, 4, 0, 1, 1, 0xFF, 0, 0, 0,             // interface 0, alternate 1
      7, 5, 0x84, 3, 8, 0, 1,                   // interrupt IN 4
      9, 4, 1, 0, 0, 0x03, 1, 2, 0,             // interface 1, HID class, no endpoints
      9, 0x21, 0x11, 0x01, 0, 1, 0x22, 0x40, 0,  // class-specific descriptor
  };
  // Ties the offset constants to the bytes: adding or removing a descriptor without updating the
  // constants fails here first.
  EXPECT_EQ(d.size(), kTotalLength);
  return d;
}

// Starts the search at the configuration header and leaves subclass and protocol open. A criterion
// of -1 matches any value, which is also the default for the class.
const std::uint8_t* Find(const Bytes& d, std::size_t length, std::int32_t number, std::int32_t alternate,
                         std::int32_t interfaceClass = -1) {
  return ParseConfigurationDescriptor(d.data(), static_cast<std::uint32_t>(length), d.data(), number, alternate,
                                      interfaceClass, -1, -1);
}

// Turns a pointer into an offset so that a failed comparison prints readable numbers. No match
// becomes -1, which cannot be a real offset.
std::ptrdiff_t OffsetOf(const Bytes& d, const std::uint8_t* found) { return found ? found - d.data() : -1; }

TEST(ConfigurationParseTest, FindsInterfacesByNumberSettingAndClass) {
  const Bytes d = Configuration();
  EXPECT_EQ(OffsetOf(d, Find(d, d.size(), 0, 0)), static_cast<std::ptrdiff_t>(kInterface0Alt0));
  EXPECT_EQ(OffsetOf(d, Find(d, d.size(), 0, 1)), static_cast<std::ptrdiff_t>(kInterface0Alt1));
  EXPECT_EQ(OffsetOf(d, Find(d, d.size(), 1, 0, 0x03)), static_cast<std::ptrdiff_t>(kInterface1));
  // Interface 1 exists but has class 3, so asking for class 0xFF must find nothing: all the given
  // criteria have to match the same descriptor.
  EXPECT_EQ(Find(d, d.size(), 1, 0, 0xFF), nullptr);
  EXPECT_EQ(Find(d, d.size(), 2, 0), nullptr);
  // With any number allowed, alternate setting 1 passes over the first descriptor of interface 0
  // and matches the one at 39.
  EXPECT_EQ(OffsetOf(d, Find(d, d.size(), -1, 1)), static_cast<std::ptrdiff_t>(kInterface0Alt1));
  // Searching from a later start skips what lies before it.
  EXPECT_EQ(OffsetOf(d, ParseConfigurationDescriptor(d.data(), static_cast<std::uint32_t>(d.size()),
                                                     d.data() + kInterface0Alt1, -1, -1, -1, -1, -1)),
            static_cast<std::ptrdiff_t>(kInterface0Alt1));
}

// One way to spoil the image, together with a search and its expected outcome. An empty damage
// function leaves the bytes alone, for cases that only cut the buffer.
struct MalformedCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  std::size_t length;  // bytes handed to the parser (the buffer is cut to this too)
  std::int32_t number;
  std::int32_t alternate;
  std::ptrdiff_t expected;  // offset, or -1 for none
};

// Pairs of cases show that a bad part hides only what lies at or behind it. Cut to 40 bytes, the
// descriptor at 39 has one byte left and is lost, while the one at 9 is still found. The bytes
// 0xE8, 0x03 claim 1000 bytes, so the walk must stop at the real 73. A length of 200 at offset 55
// would end at 255, and a length of 4 is below the 9 an interface descriptor needs.
TEST(ConfigurationParseTest, MalformedDescriptorsNeverReadOutsideTheirBounds) {
  const MalformedCase cases[] = {
      {"truncated inside an interface descriptor", nullptr, 40, 0, 1, -1},
      {"truncated: earlier interface still found", nullptr, 40, 0, 0, kInterface0Alt0},
      {"wTotalLength beyond the buffer", [](Bytes& d) { d[2] = 0xE8; d[3] = 0x03; }, kTotalLength, 2, 0, -1},
      {"wTotalLength beyond the buffer: inside found", [](Bytes& d) { d[2] = 0xE8; d[3] = 0x03; }, kTotalLength, 1, 0,
       kInterface1},
      {"wTotalLength shorter than the buffer", [](Bytes& d) { d[2] = 30; }, kTotalLength, 0, 1, -1},
      {"zero bLength stops the walk", [](Bytes& d) { d[kInterface0Alt1] = 0; }, kTotalLength, 1, 0, -1},
      {"bLength running past the end", [](Bytes& d) { d[kInterface1] = 200; }, kTotalLength, 1, 0, -1},
      {"interface descriptor too short to match", [](Bytes& d) { d[kInterface1] = 4; }, kTotalLength, 1, 0, -1},
      {"only the header", nullptr, 1, 0, 0, -1},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes d = Configuration();
    // Damage is done on the full image, before the cut, so the offsets it writes to always exist.
    if (c.damage) c.damage(d);
    d.resize(c.length);
    // Cutting alone keeps the old capacity, and a read past the new end would still land inside
    // the same allocation. This asks for a block of the exact size.
    d.shrink_to_fit();
    EXPECT_EQ(OffsetOf(d, Find(d, d.size(), c.number, c.alternate)), c.expected);
  }
}

class ConfigurationRequestTest : public HostTest {};

TEST_F(ConfigurationRequestTest, BuildsOneUrbWithRoomForEveryPipe) {
  const Bytes d = Configuration();
  // The empty entry ends the list. The call fills in the Interface pointers of the entries before
  // it, so the list must be writable.
  UsbInterfaceListEntry list[3] = {{d.data() + kInterface0Alt0, nullptr}, {d.data() + kInterface1, nullptr}, {}};
  UrbSelectConfiguration* urb = CreateConfigurationRequest(d.data(), static_cast<std::uint32_t>(d.size()), list);
  ASSERT_NE(urb, nullptr);
  // Interface 0 has three endpoints in its alternate setting 0 and interface 1 has none. The two
  // variable-length records follow each other directly behind the fixed part of the URB.
  const std::size_t first = UsbInterfaceInformationSize(3);
  const std::size_t second = UsbInterfaceInformationSize(0);
  const std::size_t size = offsetof(UrbSelectConfiguration, Interface) + first + second;
  EXPECT_EQ(urb->Hdr.Length, size);
  EXPECT_EQ(urb->Hdr.Function, kUrbFunctionSelectConfiguration);
  EXPECT_EQ(urb->ConfigurationDescriptor, d.data());

  const auto* base = reinterpret_cast<const std::uint8_t*>(urb);
  // These stop the test on failure because the lines below read through both pointers.
  ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(list[0].Interface), base + offsetof(UrbSelectConfiguration, Interface));
  ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(list[1].Interface),
            base + offsetof(UrbSelectConfiguration, Interface) + first);
  EXPECT_EQ(list[0].Interface->Length, first);
  EXPECT_EQ(list[0].Interface->InterfaceNumber, 0);
  EXPECT_EQ(list[0].Interface->AlternateSetting, 0);
  EXPECT_EQ(list[0].Interface->NumberOfPipes, 3u);  // the alternate setting's endpoint is not counted
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_GT(list[0].Interface->Pipes[i].MaximumTransferSize, 0u);
  EXPECT_EQ(list[1].Interface->Length, second);
  EXPECT_EQ(list[1].Interface->InterfaceNumber, 1);
  EXPECT_EQ(list[1].Interface->NumberOfPipes, 0u);

  // The URB and both interface records share one pool block of exactly the computed size, so the
  // single free below releases everything.
  const auto usage = host::PoolInUse();
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(host::TagText(usage[0].tag), "USBD");
  EXPECT_EQ(usage[0].bytes, size);
  FreePool(urb);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(ConfigurationRequestTest, RefusesForeignDescriptorsAndFailedAllocation) {
  Bytes d = Configuration();
  // Holds the same bytes at another address. A refusal therefore has to come from where the
  // interface pointer lies, not from what it points to.
  const Bytes other = Configuration();
  UsbInterfaceListEntry foreign[2] = {{other.data() + kInterface0Alt0, nullptr}, {}};
  EXPECT_EQ(CreateConfigurationRequest(d.data(), static_cast<std::uint32_t>(d.size()), foreign), nullptr);

  // An interface outside wTotalLength is not part of the configuration.
  d[2] = kInterface1;
  // The configuration now covers bytes 0 to 54, so interface 1 begins exactly at its end, although
  // the buffer still holds the descriptor.
  UsbInterfaceListEntry beyond[2] = {{d.data() + kInterface1, nullptr}, {}};
  EXPECT_EQ(CreateConfigurationRequest(d.data(), static_cast<std::uint32_t>(d.size()), beyond), nullptr);

  // A cut-off endpoint is not counted.
  d = Configuration();
  // Keeps 9 + 9 + 7 + 3 = 28 bytes: the header, the interface, one whole endpoint and three bytes
  // of the second. The interface still claims three endpoints, so the count of 1 must come from
  // walking the descriptors.
  d.resize(kInterface0Alt0 + 9 + 7 + 3);
  d[2] = static_cast<std::uint8_t>(d.size());
  // Each list is built after the image has its final form, because assigning or resizing the
  // vector can move its buffer and leave older pointers dangling.
  UsbInterfaceListEntry cut[2] = {{d.data() + kInterface0Alt0, nullptr}, {}};
  UrbSelectConfiguration* urb = CreateConfigurationRequest(d.data(), static_cast<std::uint32_t>(d.size()), cut);
  ASSERT_NE(urb, nullptr);
  EXPECT_EQ(cut[0].Interface->NumberOfPipes, 1u);
  FreePool(urb);

  host::FailAllocationsWithTag(PoolTag("USBD"));
  d = Configuration();
  UsbInterfaceListEntry list[2] = {{d.data() + kInterface0Alt0, nullptr}, {}};
  EXPECT_EQ(CreateConfigurationRequest(d.data(), static_cast<std::uint32_t>(d.size()), list), nullptr);
  // Covers the whole test: the refused requests left no block behind, and the one URB that was
  // built has been freed.
  EXPECT_EQ(host::PoolBlocksInUse(), 0u);
}

}  // namespace
}  // namespace plat::test
