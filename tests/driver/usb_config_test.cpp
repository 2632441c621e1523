// Reading the descriptors, selecting the configuration and finding the pipes,
// on well-formed and on lying descriptors.
#include "driver_fixture.h"
#include "sim/usb_descriptors.h"

namespace usbdisp::testing {
namespace {

using UsbConfigTest = DriverFixture;

// Bit 7 of the address gives the direction: 0x81 is endpoint 1 IN, 0x03 is endpoint 3 OUT. 512
// bytes is the high-speed bulk packet size.
sim::EndpointDescription Bulk(std::uint8_t address, std::uint16_t packet = 512) {
  return {address, sim::kUsbTransferTypeBulk, packet, 0};
}

// The value is the number the device is told to select, which is separate from the configuration's
// index in the list.
std::vector<std::uint8_t> Configuration(std::vector<sim::InterfaceDescription> interfaces, std::uint8_t value = 1) {
  sim::ConfigurationDescription configuration;
  configuration.value = value;
  configuration.interfaces = std::move(interfaces);
  return sim::BuildConfigurationDescriptor(configuration);
}

TEST_F(UsbConfigTest, FindsTheThreePipesOfAVendorClassAdapter) {
  ConfigureAndWork();
  EXPECT_TRUE(extension_->VendorClassDevice);
  EXPECT_NE(extension_->CommandPipe, nullptr);
  EXPECT_NE(extension_->ReplyPipe, nullptr);
  EXPECT_NE(extension_->DataPipe, nullptr);
  // 0x100000 is 1 MiB, and the loop below checks that every pipe of the interface was given the
  // same limit.
  EXPECT_EQ(extension_->MaxTransferSize, 0x100000u);
  ASSERT_NE(extension_->InterfaceInfo, nullptr);
  for (std::uint32_t i = 0; i < extension_->InterfaceInfo->NumberOfPipes; ++i) {
    EXPECT_EQ(extension_->InterfaceInfo->Pipes[i].MaximumTransferSize, 0x100000u);
  }
}

// The first configuration has an interface without endpoints, so a driver that picked index 0
// would find no pipes.
TEST_F(UsbConfigTest, TwoConfigurationsSelectIndexOne) {
  sim::DeviceDescription description;
  description.numConfigurations = 2;
  description.deviceClass = 0x00;
  device_.SetDeviceDescriptor(sim::BuildDeviceDescriptor(description));
  device_.SetConfigurationDescriptors(
      {Configuration({{0, 0, 0xFF, 0, 0, {}}}),
       Configuration({{0, 0, 0xFF, 0, 0, {Bulk(0x03), Bulk(0x81), Bulk(0x02)}}}, 2)});
  ConfigureAndWork();
  // Here index and value differ: the descriptor is read by index 1, but the configuration selected
  // carries the value 2.
  EXPECT_EQ(machine_->Bus().SelectedConfiguration(), 2);
  EXPECT_FALSE(extension_->VendorClassDevice);
  EXPECT_NE(extension_->DataPipe, nullptr);
  // Both configuration reads (header, then whole) ask for index 1: the
  // setup packet carries the descriptor type in byte 3 and the index in 2.
  int configurationReads = 0;
  for (const sim::TransferRecord& transfer : machine_->Bus().Transfers()) {
    // The transfer type is tested first, so the setup bytes are looked at only for control
    // transfers. Reads of other descriptors are skipped.
    if (transfer.type != sim::TransferType::Control || transfer.setup[3] != plat::kUsbConfigurationDescriptorType) {
      continue;
    }
    ++configurationReads;
    EXPECT_EQ(transfer.setup[2], 1);
  }
  EXPECT_EQ(configurationReads, 2);
}

TEST_F(UsbConfigTest, FullSpeedDataPipeLowersTheTransferSize) {
  // 64 bytes is the largest full-speed bulk packet. With it the limit falls from 1 MiB to 0x10000,
  // or 64 KiB.
  device_.SetConfigurationDescriptors({Configuration({{0, 0, 0xFF, 0, 0, {Bulk(0x03, 64), Bulk(0x81, 64), Bulk(0x02, 64)}}})});
  ConfigureAndWork();
  EXPECT_EQ(extension_->MaxTransferSize, 0x10000u);
}

struct MissingPipeCase {
  const char* name;
  std::vector<sim::InterfaceDescription> interfaces;
  const char* missing;  // what the debug print names
};

// Only the first interface's bulk pipes count; a configuration that lacks one
// of the three (absent, another type, the other direction) cannot work.
TEST_F(UsbConfigTest, AConfigurationWithoutAllThreeBulkPipesFailsNamingTheMissingOne) {
  // Same address and direction as the real reply endpoint; only the transfer type is wrong, so a
  // search by address alone would accept it.
  const sim::EndpointDescription interruptIn = {0x81, sim::kUsbTransferTypeInterrupt, 64, 1};
  // In the first case interface 1 does offer a bulk 0x81, which must not stand in for the one
  // missing on interface 0.
  const MissingPipeCase cases[] = {
      {"reply pipe is interrupt, the rest on interface 1",
       {{0, 0, 0xFF, 0, 0, {Bulk(0x03), interruptIn}}, {1, 0, 0xFF, 0, 0, {Bulk(0x02, 64), Bulk(0x81)}}},
       "bulk IN reply endpoint"},
      {"no reply endpoint", {{0, 0, 0xFF, 0, 0, {Bulk(0x03), Bulk(0x02)}}}, "bulk IN reply endpoint"},
      {"command endpoint points in", {{0, 0, 0xFF, 0, 0, {Bulk(0x83), Bulk(0x81), Bulk(0x02)}}},
       "bulk OUT command endpoint"},
      {"data endpoint points in", {{0, 0, 0xFF, 0, 0, {Bulk(0x03), Bulk(0x81), Bulk(0x82)}}}, "bulk OUT data endpoint"},
      {"reply endpoint points out", {{0, 0, 0xFF, 0, 0, {Bulk(0x03), Bulk(0x01), Bulk(0x02)}}},
       "bulk IN reply endpoint"},
  };
  // One device serves all the cases, so each failed ConfigureUsb must leave it fit to be
  // configured again.
  AddDevice();
  for (const MissingPipeCase& c : cases) {
    SCOPED_TRACE(c.name);
    device_.SetConfigurationDescriptors({Configuration(c.interfaces)});
    // Without this, a line printed for an earlier case could satisfy the search, since several
    // cases name the same endpoint.
    plat::host::ClearDebugLog();
    EXPECT_EQ(ConfigureUsb(machine_->FunctionDevice()), plat::kStatusDeviceConfigurationError);
    bool named = false;
    for (const auto& line : plat::host::DebugLog()) named = named || line.text.find(c.missing) != std::string::npos;
    EXPECT_TRUE(named) << "no debug print names the " << c.missing;
  }
}

// A start on such a device fails and the device never becomes Working.
TEST_F(UsbConfigTest, AStartWithoutTheReplyPipeFails) {
  device_.SetConfigurationDescriptors({Configuration({{0, 0, 0xFF, 0, 0, {Bulk(0x03), Bulk(0x02)}}})});
  AddDevice();
  const sim::RequestResult started = machine_->Start();
  // The status means something only for a completed request, so the test stops here if the start
  // is still pending.
  ASSERT_TRUE(started.completed);
  EXPECT_EQ(started.status, plat::kStatusDeviceConfigurationError);
  EXPECT_NE(extension_->DeviceState, Working);
}

struct BadDescriptorCase {
  const char* name;
  std::vector<std::uint8_t> (*make)();
};

// Byte 4 is bNumInterfaces: it claims 200 interfaces where one follows, so a parser that trusts
// the count runs past the end.
std::vector<std::uint8_t> ClaimsMoreInterfaces() {
  auto bytes = Configuration({{0, 0, 0xFF, 0, 0, {Bulk(0x03), Bulk(0x81), Bulk(0x02)}}});
  bytes[4] = 200;
  return bytes;
}
// Bytes 2 and 3 hold wTotalLength, low byte first: 0x0FFF, or 4095. The records themselves need
// only 9 + 9 + 3 * 7 = 39 bytes.
std::vector<std::uint8_t> TotalLengthBeyondBytes() {
  auto bytes = Configuration({{0, 0, 0xFF, 0, 0, {Bulk(0x03), Bulk(0x81), Bulk(0x02)}}});
  bytes[2] = 0xFF;
  bytes[3] = 0x0F;
  return bytes;
}
// Byte 9 is the length of the first record after the 9-byte header. A walk that steps by this
// length would stay on the spot for ever.
std::vector<std::uint8_t> ZeroLengthRecord() {
  auto bytes = Configuration({{0, 0, 0xFF, 0, 0, {Bulk(0x03), Bulk(0x81), Bulk(0x02)}}});
  bytes[9] = 0;
  return bytes;
}
// The total length of 9 is true, but the header announces one interface and no record follows it.
std::vector<std::uint8_t> HeaderOnly() { return {9, 2, 9, 0, 1, 1, 0, 0x80, 250}; }
// Three bytes of a header that gives its own length as 9. They end in the middle of wTotalLength,
// so even that field cannot be read whole.
std::vector<std::uint8_t> ShortHeader() { return {9, 2, 0x20}; }

TEST_F(UsbConfigTest, LyingDescriptorsAreParsedInsideTheBytesReceived) {
  const BadDescriptorCase cases[] = {
      {"claims more interfaces", ClaimsMoreInterfaces},
      {"wTotalLength beyond the bytes", TotalLengthBeyondBytes},
      {"zero-length record", ZeroLengthRecord},
      {"header only", HeaderOnly},
      {"short header", ShortHeader},
  };
  AddDevice();
  for (const BadDescriptorCase& c : cases) {
    device_.SetConfigurationDescriptors({c.make()});
    // The result may be success (the interface that is there) or failure;
    // what matters is that nothing is read or written outside a buffer,
    // which the sanitizers and the pool verifier check.
    const plat::NtStatus status = ConfigureUsb(machine_->FunctionDevice());
    SCOPED_TRACE(c.name);
    // Success is allowed only together with an interface; a failure needs no further check.
    if (plat::NtSuccess(status)) {
      EXPECT_NE(extension_->InterfaceInfo, nullptr);
    }
  }
}

}  // namespace
}  // namespace usbdisp::testing
