// Descriptor reads, configuration selection and malformed URBs on the bus.
#include <cstring>

#include "bus_fixture.h"
#include "sim/little_endian.h"
#include "sim/usb_descriptors.h"

namespace simtest {
namespace {

class BusUrb : public BusFixture {};

// Each case submits one descriptor request and checks two statuses, the reported count and the
// buffer. The expected count is the smaller of the capacity and the descriptor's length: an
// 18-byte device descriptor read with capacity 64 gives 18, and with capacity 8 gives 8. A
// truncated read still counts as success.
TEST_F(BusUrb, DescriptorReadsCopyAtMostTheBufferAndReportTheCount) {
  const std::vector<std::uint8_t> deviceBytes = Dev().DeviceDescriptor();
  const std::vector<std::uint8_t> configBytes = Dev().ConfigurationDescriptor(0);
  struct Case {
    const char* name;
    std::uint8_t type;
    std::uint8_t index;
    std::uint32_t capacity;
    const std::vector<std::uint8_t>* source;  // null: the device has no such descriptor
  };
  const Case cases[] = {
      {"device descriptor whole", plat::kUsbDeviceDescriptorType, 0, 64, &deviceBytes},
      {"device descriptor cut to 8", plat::kUsbDeviceDescriptorType, 0, 8, &deviceBytes},
      {"configuration header", plat::kUsbConfigurationDescriptorType, 0, 9, &configBytes},
      {"configuration whole", plat::kUsbConfigurationDescriptorType, 0, 255, &configBytes},
      {"configuration index missing", plat::kUsbConfigurationDescriptorType, 3, 255, nullptr},
      {"string descriptor", 0x03, 0, 255, nullptr},
  };
  for (const Case& c : cases) {
    // The fill value marks untouched bytes, so the last check in the loop can tell whether
    // anything was written beyond the reported count.
    std::vector<std::uint8_t> buffer(c.capacity, 0xEE);
    auto urb = DescriptorUrb(c.type, c.index, buffer.data(), c.capacity);
    const plat::NtStatus status = SubmitAndWait(Pdo(), urb.get());
    // A descriptor the device lacks shows up as a stalled control transfer. The URB then carries
    // the stall code, the request a general failure, and the count drops from the full capacity to
    // zero.
    if (c.source == nullptr) {
      EXPECT_EQ(status, plat::kStatusUnsuccessful) << c.name;
      EXPECT_EQ(urb->Hdr.Status, plat::kUsbdStatusStallPid) << c.name;
      EXPECT_EQ(urb->TransferBufferLength, 0u) << c.name;
      continue;
    }
    const std::size_t expected = std::min<std::size_t>(c.capacity, c.source->size());
    EXPECT_EQ(status, plat::kStatusSuccess) << c.name;
    EXPECT_EQ(urb->Hdr.Status, plat::kUsbdStatusSuccess) << c.name;
    ASSERT_EQ(urb->TransferBufferLength, expected) << c.name;
    EXPECT_TRUE(std::equal(c.source->begin(), c.source->begin() + static_cast<std::ptrdiff_t>(expected), buffer.begin()))
        << c.name;
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(expected), buffer.end(),
                            [](std::uint8_t b) { return b == 0xEE; }))
        << c.name << ": wrote past the count";
  }
}

// Builds a configuration with two interfaces, selects it and compares what the bus filled in with
// the description it was built from. The subclass and protocol are set to unlike values so that a
// swap of the two fields would fail.
TEST_F(BusUrb, SelectConfigurationDescribesEveryInterfaceAndPipe) {
  sim::ConfigurationDescription wanted = sim::AdapterLikeConfiguration(64);
  wanted.value = 3;
  wanted.interfaces[0].interfaceSubClass = 0x12;
  wanted.interfaces[0].interfaceProtocol = 0x34;
  sim::InterfaceDescription second;
  second.number = 1;
  second.interfaceClass = 0x03;
  // Address 0x84 is endpoint 4 with the IN bit (0x80) set. It is an interrupt endpoint with 8-byte
  // packets and an interval of 10.
  second.endpoints = {{0x84, sim::kUsbTransferTypeInterrupt, 8, 10}};
  wanted.interfaces.push_back(second);
  // The descriptor must be in place before the selection below, because the results are compared
  // with it and not with the device's default configuration.
  Dev().SetConfigurationDescriptors({sim::BuildConfigurationDescriptor(wanted)});

  Configured configured(Pdo());
  ASSERT_EQ(configured.Status(), plat::kStatusSuccess);
  ASSERT_EQ(configured.Interfaces(), wanted.interfaces.size());
  EXPECT_EQ(Bus().SelectedConfiguration(), wanted.value);
  std::vector<plat::UsbPipeHandle> handles;
  for (std::size_t i = 0; i < wanted.interfaces.size(); ++i) {
    const sim::InterfaceDescription& want = wanted.interfaces[i];
    const plat::UsbInterfaceInformation* got = configured.Interface(i);
    EXPECT_NE(got->InterfaceHandle, nullptr);
    EXPECT_EQ(got->Class, want.interfaceClass);
    EXPECT_EQ(got->SubClass, want.interfaceSubClass);
    EXPECT_EQ(got->Protocol, want.interfaceProtocol);
    ASSERT_EQ(got->NumberOfPipes, want.endpoints.size());
    for (std::size_t p = 0; p < want.endpoints.size(); ++p) {
      const plat::UsbPipeInformation& pipe = got->Pipes[p];
      EXPECT_EQ(pipe.EndpointAddress, want.endpoints[p].address);
      EXPECT_EQ(pipe.MaximumPacketSize, want.endpoints[p].maxPacketSize);
      EXPECT_EQ(pipe.Interval, want.endpoints[p].interval);
      // The transfer type sits in the low bits of the endpoint attributes, so the mask drops the
      // other bits before the comparison.
      EXPECT_EQ(static_cast<int>(pipe.PipeType), want.endpoints[p].attributes & sim::kUsbEndpointTypeMask);
      EXPECT_NE(pipe.PipeHandle, nullptr);
      handles.push_back(pipe.PipeHandle);
    }
  }
  // Sorting puts equal handles next to each other, so one adjacent_find catches a duplicate within
  // an interface as well as one shared between the two interfaces.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end()) << "pipe handles must differ";
}

// MaximumTransferSize is an input that the caller writes into the request between building and
// submitting it. The bus fills in the other pipe fields around it and must leave this one as it
// was.
TEST_F(BusUrb, SelectKeepsTheCallersMaximumTransferSize) {
  std::vector<std::uint8_t> descriptor = Dev().ConfigurationDescriptor(0);
  // The arguments ask for interface 0, alternate setting 0, with -1 accepting any class, subclass
  // and protocol. The empty second entry ends the list.
  plat::UsbInterfaceListEntry list[2] = {
      {plat::ParseConfigurationDescriptor(descriptor.data(), static_cast<std::uint32_t>(descriptor.size()),
                                          descriptor.data(), 0, 0, -1, -1, -1),
       nullptr},
      {}};
  plat::UrbSelectConfiguration* urb =
      plat::CreateConfigurationRequest(descriptor.data(), static_cast<std::uint32_t>(descriptor.size()), list);
  ASSERT_NE(urb, nullptr);
  // CreateConfigurationRequest pointed list[0].Interface at the interface information inside the
  // URB. Giving each pipe its own value, 0x10000, 0x10001 and so on, also exposes values moved
  // between pipes.
  for (std::uint32_t p = 0; p < list[0].Interface->NumberOfPipes; ++p) {
    list[0].Interface->Pipes[p].MaximumTransferSize = 0x10000 + p;
  }
  EXPECT_EQ(SubmitAndWait(Pdo(), urb), plat::kStatusSuccess);
  for (std::uint32_t p = 0; p < list[0].Interface->NumberOfPipes; ++p) {
    EXPECT_EQ(list[0].Interface->Pipes[p].MaximumTransferSize, 0x10000 + p);
  }
  // The interface information lives in the same allocation as the URB, so this has to come after
  // the last read through list[0].Interface.
  plat::FreePool(urb);
}

TEST_F(BusUrb, UnconfigureRetiresThePipes) {
  Configured configured(Pdo());
  ASSERT_EQ(configured.Status(), plat::kStatusSuccess);
  // Zero initialisation leaves the configuration descriptor pointer null, which is how a select
  // request asks for the unconfigured state.
  plat::UrbSelectConfiguration unconfigure{};
  unconfigure.Hdr.Length = sizeof unconfigure;
  unconfigure.Hdr.Function = plat::kUrbFunctionSelectConfiguration;
  EXPECT_EQ(SubmitAndWait(Pdo(), &unconfigure), plat::kStatusSuccess);
  EXPECT_FALSE(Bus().SelectedConfiguration());

  std::uint8_t byte = 1;
  // The handle comes from the selection made before the unconfigure. It was valid then, so the
  // refusal shows that the bus dropped it.
  auto urb = BulkUrb(configured.Pipe(0x03), false, &byte, 1);
  EXPECT_EQ(SubmitAndWait(Pdo(), urb.get()), plat::kStatusInvalidParameter);
  EXPECT_EQ(urb->Hdr.Status, plat::kUsbdStatusInvalidPipeHandle);
  EXPECT_TRUE(Dev().OutTransfers().empty());
}

TEST_F(BusUrb, SelectRefusesADescriptorTheDeviceNeverGave) {
  std::vector<std::uint8_t> descriptor = Dev().ConfigurationDescriptor(0);
  // Flipping one bit in the last byte keeps every length and type intact, so parsing and building
  // the request still work. The refusal then has to come from comparing the bytes with the
  // device's own descriptor.
  descriptor[descriptor.size() - 1] ^= 0x01;  // a changed bInterval
  plat::UsbInterfaceListEntry list[2] = {
      {plat::ParseConfigurationDescriptor(descriptor.data(), static_cast<std::uint32_t>(descriptor.size()),
                                          descriptor.data(), 0, 0, -1, -1, -1),
       nullptr},
      {}};
  plat::UrbSelectConfiguration* urb =
      plat::CreateConfigurationRequest(descriptor.data(), static_cast<std::uint32_t>(descriptor.size()), list);
  ASSERT_NE(urb, nullptr);
  EXPECT_EQ(SubmitAndWait(Pdo(), urb), plat::kStatusInvalidParameter);
  EXPECT_EQ(urb->Hdr.Status, plat::kUsbdStatusInvalidParameter);
  // A refused selection hands out no pipe handle and leaves the device unconfigured.
  EXPECT_EQ(list[0].Interface->Pipes[0].PipeHandle, nullptr);
  EXPECT_FALSE(Bus().SelectedConfiguration());
  plat::FreePool(urb);
}

TEST_F(BusUrb, MalformedRequestsFailWithoutReachingTheDevice) {
  Configured configured(Pdo());
  ASSERT_EQ(configured.Status(), plat::kStatusSuccess);
  std::uint8_t buffer[8] = {};
  struct Case {
    const char* name;
    // Breaks one field of an otherwise valid bulk OUT URB, so a refusal can be put down to that
    // field.
    std::function<void(plat::UrbBulkOrInterruptTransfer&)> damage;
    plat::UsbdStatus usbdStatus;
  };
  const Case cases[] = {
      {"unknown function", [](auto& u) { u.Hdr.Function = 0x7F; }, plat::kUsbdStatusInvalidParameter},
      {"header length too short", [](auto& u) { u.Hdr.Length = sizeof(plat::UrbHeader); },
       plat::kUsbdStatusInvalidParameter},
      {"IN flag on an OUT endpoint", [](auto& u) { u.TransferFlags |= plat::kUsbdTransferDirectionIn; },
       plat::kUsbdStatusInvalidParameter},
      {"no buffer for a length", [](auto& u) { u.TransferBuffer = nullptr; }, plat::kUsbdStatusInvalidParameter},
      {"unknown pipe handle", [](auto& u) { u.PipeHandle = &u; }, plat::kUsbdStatusInvalidPipeHandle},
  };
  for (const Case& c : cases) {
    // A fresh URB for each case keeps one case's damage out of the next.
    auto urb = BulkUrb(configured.Pipe(0x03), false, buffer, sizeof buffer);
    c.damage(*urb);
    EXPECT_EQ(SubmitAndWait(Pdo(), urb.get()), plat::kStatusInvalidParameter) << c.name;
    EXPECT_EQ(urb->Hdr.Status, c.usbdStatus) << c.name;
  }
  // Checked once after the loop, since a transfer let through by any case would still be recorded
  // here.
  EXPECT_TRUE(Dev().OutTransfers().empty());
  // Without a URB there is no header to hold a USBD status, so the request status is all there is
  // to check.
  EXPECT_EQ(SubmitAndWait(Pdo(), nullptr), plat::kStatusInvalidParameter) << "no URB at all";
}

}  // namespace
}  // namespace simtest
