// The monitor: built-in EDID, a loaded one, and no monitor at all.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "emulator/edid.h"
#include "tests/emulator/emulator_test_support.h"

namespace emu::test {
namespace {

// Compares EDID data with expected bytes and fields: the built-in block, a block supplied through
// the options, a short block and the case without a monitor. Tests of the adapter's answer build
// an Adapter, send the command and then collect up to 512 bytes from the reply pipe, in that
// order. The timing and edid-decode tests take BuiltInEdid directly, and the last test exercises
// the file loader alone.
Bytes ReadEdidReply(Adapter& adapter) {
  Command(adapter, {0x23, 0x00, 0x01, 0x00});
  return Reply(adapter, 512);
}

// The host's reading of the name: descriptors at 54, 72, 90, 108 with tag
// 0xFC, 12 bytes from offset 5, line feed ends it.
std::string MonitorName(const Bytes& edid) {
  std::string name;
  for (const size_t offset : {54u, 72u, 90u, 108u}) {
    // A nonzero pixel clock in the first two bytes marks a detailed timing, so those bytes must be
    // zero before the tag at offset 3 means anything.
    if (edid[offset] != 0 || edid[offset + 1] != 0 || edid[offset + 3] != 0xFC) continue;
    name.clear();
    // The bound matters for "Emulated LCD": its 12 characters fill offsets 5 to 16, so the loop
    // can end without meeting a line feed.
    for (size_t i = 5; i < 17 && edid[offset + i] != 0x0A; ++i) name.push_back(static_cast<char>(edid[offset + i]));
  }
  return name;
}

bool OnPath(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(Edid, BuiltInBlockIsAValidBaseBlock) {
  Adapter adapter;
  const Bytes reply = ReadEdidReply(adapter);
  // A fatal check, because the iterator ranges below need all 512 bytes.
  ASSERT_EQ(reply.size(), 512u);
  const Bytes edid(reply.begin(), reply.begin() + 128);
  EXPECT_EQ(Bytes(edid.begin(), edid.begin() + 8), (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
  unsigned sum = 0;
  // The last byte of an EDID block is a checksum that brings the sum of all 128 bytes to a
  // multiple of 256.
  for (const uint8_t b : edid) sum += b;
  EXPECT_EQ(sum % 256, 0u);
  EXPECT_EQ(MonitorName(edid), "Emulated LCD");
  EXPECT_EQ(Bytes(reply.begin() + 128, reply.end()), Bytes(384, 0));
}

TEST(Edid, PreferredTimingIsTheCatalogues1024x768At60) {
  const auto edid = BuiltInEdid();
  const uint8_t* dtd = edid.data() + 54;
  EXPECT_EQ(dtd[0] | (dtd[1] << 8), 6500);  // 65 MHz in 10 kHz units
  // Sizes are 12 bits wide: 1024 is 0x400, so byte 2 holds 0x00 and the upper half of byte 4 holds
  // 4. The lower half belongs to the blanking, here 1344 - 1024 = 320.
  const unsigned hActive = dtd[2] | ((dtd[4] & 0xF0) << 4);
  const unsigned hBlank = dtd[3] | ((dtd[4] & 0x0F) << 8);
  const unsigned vActive = dtd[5] | ((dtd[7] & 0xF0) << 4);
  const unsigned vBlank = dtd[6] | ((dtd[7] & 0x0F) << 8);
  // The 1024x768 60 Hz registers: totals 0x053F + 1 and 0x0325 + 1.
  EXPECT_EQ(hActive, 1024u);
  EXPECT_EQ(hActive + hBlank, 0x053Fu + 1);
  EXPECT_EQ(vActive, 768u);
  EXPECT_EQ(vActive + vBlank, 0x0325u + 1);
  // A range-limits descriptor is among the others.
  bool rangeLimits = false;
  for (const size_t offset : {72u, 90u, 108u}) rangeLimits |= edid[offset + 3] == 0xFD;
  EXPECT_TRUE(rangeLimits);
}

TEST(Edid, PassesEdidDecodeConformityCheck) {
  if (!OnPath("edid-decode")) GTEST_SKIP() << "edid-decode not installed";
  const auto edid = BuiltInEdid();
  const std::string path = TempPath("edid.bin");
  {
    // The inner scope closes the stream, so the bytes are on disk before the separate process
    // opens the file.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(edid.data()), static_cast<std::streamsize>(edid.size()));
  }
  const std::string command = "edid-decode -c " + path + " > " + path + ".txt 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream report(path + ".txt");
  const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  // Nonfatal checks, so both temporary files are removed even when one fails.
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("Emulated LCD"), std::string::npos) << text;
  std::remove(path.c_str());
  std::remove((path + ".txt").c_str());
}

TEST(Edid, NoMonitorAnswersAllOnes) {
  Adapter adapter(Options([&](AdapterOptions& o) { o.monitorPresent = false; }));
  EXPECT_EQ(ReadEdidReply(adapter), Bytes(512, 0xFF));
}

TEST(Edid, LoadedEdidIsAnsweredWithItsExtensions) {
  Bytes loaded(256);
  // Each of the 256 positions gets a different value, so a shifted or swapped byte shows.
  for (size_t i = 0; i < loaded.size(); ++i) loaded[i] = static_cast<uint8_t>(i ^ 0x5A);
  Adapter adapter(Options([&](AdapterOptions& o) { o.edid = loaded; }));
  const Bytes reply = ReadEdidReply(adapter);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 256), loaded);
  EXPECT_EQ(Bytes(reply.begin() + 256, reply.end()), Bytes(256, 0));
}

TEST(Edid, ShortLoadedEdidIsPaddedAndReported) {
  Adapter adapter(Options([&](AdapterOptions& o) { o.edid = Bytes(100, 0x42); }));
  const Bytes reply = ReadEdidReply(adapter);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 100), Bytes(100, 0x42));
  EXPECT_EQ(Bytes(reply.begin() + 100, reply.begin() + 128), Bytes(28, 0));
  // The padding report must be the first event taken, and 100 given bytes plus 28 zeros make the
  // 128.
  EXPECT_EQ(adapter.TakeEvents().front(), "EDID of 100 bytes padded with zeros to 128");
}

TEST(Edid, FileLoaderReadsBytesAndRejectsMissingFiles) {
  const std::string path = TempPath("loaded.bin");
  {
    std::ofstream file(path, std::ios::binary);
    file << "abc";
  }
  // Three bytes come back as three: the loader does not pad.
  EXPECT_EQ(LoadEdidFile(path), (Bytes{'a', 'b', 'c'}));
  std::remove(path.c_str());
  EXPECT_FALSE(LoadEdidFile(path).has_value());
}

}  // namespace
}  // namespace emu::test
