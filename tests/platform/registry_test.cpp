// Registry keys and the full value record, including a buffer too small.
#include <cstring>

#include "platform/host/host.h"
#include "platform/registry.h"
#include "tests/platform/host_fixture.h"

namespace plat::test {
namespace {

constexpr char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\usbdisp";

class RegistryTest : public HostTest {
 protected:
  // A failed open is recorded but does not stop the test, since ASSERT macros cannot be used in a
  // function that returns a value; the caller then gets a null handle.
  Handle Open(const char16_t* path) {
    UnicodeString text{};
    InitUnicodeString(&text, path);
    Handle key = nullptr;
    EXPECT_EQ(OpenKey(&key, &text, kKeyQueryValue), kStatusSuccess);
    return key;
  }
  // The buffer's size is passed as the capacity, so a test picks the case by sizing the vector.
  NtStatus Query(Handle key, const char16_t* name, std::vector<std::uint8_t>& buffer, std::uint32_t* needed) {
    UnicodeString text{};
    InitUnicodeString(&text, name);
    return QueryValueFull(key, &text, buffer.data(), static_cast<std::uint32_t>(buffer.size()), needed);
  }
};

TEST_F(RegistryTest, QueryFillsTheFullRecord) {
  // Also creates the key, which no test makes beforehand here. The bytes are little-endian: 0x10,
  // 0x27 is 0x2710, the 10000 expected below.
  host::SetRegistryValue(kServiceKey, u"EP2Timeout", kRegDword, {0x10, 0x27, 0, 0});
  // The path compares case-insensitively.
  Handle key = Open(u"\\REGISTRY\\machine\\System\\CurrentControlSet\\Services\\USBDISP");
  std::vector<std::uint8_t> buffer(256, 0xEE);
  std::uint32_t needed = 0;
  ASSERT_EQ(Query(key, u"ep2timeout", buffer, &needed), kStatusSuccess);

  KeyValueFullInformation header;
  // Copied out because a byte buffer promises no alignment for the structure.
  std::memcpy(&header, buffer.data(), sizeof header);
  EXPECT_EQ(header.TitleIndex, 0u);
  EXPECT_EQ(header.Type, kRegDword);
  // Lengths are in bytes and leave out a terminator: 10 characters make 20.
  EXPECT_EQ(header.NameLength, 10u * sizeof(char16_t));
  EXPECT_EQ(header.DataLength, 4u);
  // At least, not equal, as padding may separate the name from the data.
  EXPECT_GE(header.DataOffset, offsetof(KeyValueFullInformation, Name) + header.NameLength);
  EXPECT_EQ(needed, header.DataOffset + header.DataLength);
  std::u16string name(header.NameLength / sizeof(char16_t), u'\0');
  std::memcpy(name.data(), buffer.data() + offsetof(KeyValueFullInformation, Name), header.NameLength);
  // The name comes back as it was stored, not in the lower case of the query.
  EXPECT_EQ(name, u"EP2Timeout");
  std::uint32_t data = 0;
  std::memcpy(&data, buffer.data() + header.DataOffset, sizeof data);
  EXPECT_EQ(data, 10000u);
  EXPECT_EQ(CloseHandle(key), kStatusSuccess);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(RegistryTest, TooSmallBufferReportsTheNeededSize) {
  host::SetRegistryValue(kServiceKey, u"DDRPHASE", kRegBinary, {0x98});
  Handle key = Open(kServiceKey);
  // Room for the fixed part and 4 bytes of a 16-byte name.
  std::vector<std::uint8_t> small(offsetof(KeyValueFullInformation, Name) + 4);
  std::uint32_t needed = 0;
  EXPECT_EQ(Query(key, u"DDRPHASE", small, &needed), kStatusBufferTooSmall);
  std::vector<std::uint8_t> exact(needed);
  EXPECT_EQ(Query(key, u"DDRPHASE", exact, &needed), kStatusSuccess);
  EXPECT_EQ(exact.back(), 0x98);
  // One byte less than the reported size fails again, so that size is exact and not merely
  // sufficient.
  std::vector<std::uint8_t> oneShort(needed - 1);
  EXPECT_EQ(Query(key, u"DDRPHASE", oneShort, &needed), kStatusBufferTooSmall);
  (void)CloseHandle(key);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
  UnicodeString path{};
  InitUnicodeString(&path, kServiceKey);
  Handle key = nullptr;
  EXPECT_EQ(OpenKey(&key, &path, kKeyQueryValue), kStatusObjectNameNotFound);
  host::CreateRegistryKey(kServiceKey);
  // The key exists by now, so the refusal is due to the empty access mask.
  EXPECT_EQ(OpenKey(&key, &path, 0), kStatusAccessDenied);
  ASSERT_EQ(OpenKey(&key, &path, kKeyQueryValue), kStatusSuccess);
  std::vector<std::uint8_t> buffer(64);
  std::uint32_t needed = 0;
  EXPECT_EQ(Query(key, u"EP2Timeout", buffer, &needed), kStatusObjectNameNotFound);
  host::SetRegistryValue(kServiceKey, u"EP2Timeout", kRegDword, {1, 0, 0, 0});
  // Deletion ignores case too, and the handle opened earlier sees the value gone.
  host::DeleteRegistryValue(kServiceKey, u"EP2TIMEOUT");
  EXPECT_EQ(Query(key, u"EP2Timeout", buffer, &needed), kStatusObjectNameNotFound);
  EXPECT_EQ(CloseHandle(key), kStatusSuccess);
  EXPECT_EQ(CloseHandle(key), kStatusInvalidHandle);  // closed handles are unknown
  EXPECT_TRUE(OneFaultMentioning("unknown handle"));
}

}  // namespace
}  // namespace plat::test
