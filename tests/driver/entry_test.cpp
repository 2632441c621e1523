// Reading settings under the service key, and opening handles by pipe name.
#include <vector>

#include "device/pipe_handle.h"
#include "device/registry_settings.h"
#include "platform/registry.h"
#include "driver_fixture.h"

namespace usbdisp::testing {
namespace {

using EntryTest = DriverFixture;

// Capacity goes in as the buffer's size. A value that fills the buffer exactly is read, while one
// byte more makes the call fail with both the buffer and the capacity left as they were.
TEST_F(EntryTest, ReadsValuesUpToTheCallersCapacity) {
  machine_->SetSetting(u"Exact", plat::kRegBinary, {1, 2, 3, 4});
  machine_->SetSetting(u"TooLong", plat::kRegBinary, {1, 2, 3, 4, 5});
  // Read as a little-endian number these bytes are 0x1388, or 5000. The string type is deliberate,
  // since the raw bytes must come back all the same.
  machine_->SetSetting(u"EP2Timeout", plat::kRegString, {0x88, 0x13, 0x00, 0x00});

  // 0xAA occurs in none of the stored values, so a byte that was not written stands out.
  std::uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  std::uint32_t capacity = sizeof buffer;
  ASSERT_TRUE(ReadRegistryValue(u"Exact", buffer, &capacity));
  EXPECT_EQ(capacity, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));

  std::uint8_t untouched[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  capacity = sizeof untouched;
  EXPECT_FALSE(ReadRegistryValue(u"TooLong", untouched, &capacity));
  EXPECT_EQ(capacity, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(untouched, untouched + 4), (std::vector<std::uint8_t>(4, 0xAA)));

  // The type is not looked at: a string value gives its raw bytes.
  capacity = sizeof buffer;
  ASSERT_TRUE(ReadRegistryValue(u"EP2Timeout", buffer, &capacity));
  EXPECT_EQ(buffer[0], 0x88);
  EXPECT_EQ(buffer[1], 0x13);

  // Capacity is passed by pointer, so it is set again before each call and does not rely on what
  // the last one left there.
  capacity = sizeof buffer;
  EXPECT_FALSE(ReadRegistryValue(u"Missing", buffer, &capacity));
}

TEST_F(EntryTest, OpenNeedsAWorkingDeviceAndAnExistingPipe) {
  AddDevice();
  plat::FileObject* file = nullptr;
  EXPECT_EQ(machine_->Io().Open(u"", plat::host::Caller::Administrator, &file), plat::kStatusInvalidDeviceState);

  // ConfigureUsb supplies the pipes that the names below are matched against. The state is then
  // set by hand, because this test never sends a start request.
  ASSERT_EQ(ConfigureUsb(machine_->FunctionDevice()), plat::kStatusSuccess);
  extension_->DeviceState = Working;

  struct Case {
    const char16_t* name;
    plat::NtStatus status;
    int pipe;  // index into the interface's pipes, or -1 for none
  };
  // The last two characters select the pipe as a decimal number and the text before them is free,
  // as "xxxxx00" shows. Index 2 opens and index 3 is refused, so the bound is the interface's pipe
  // count and not merely two valid digits.
  const Case cases[] = {
      {u"", plat::kStatusSuccess, -1},
      {u"\\PIPE02", plat::kStatusSuccess, 2},
      {u"xxxxx00", plat::kStatusSuccess, 0},
      {u"\\PIPE99", plat::kStatusInvalidParameter, -1},
      {u"\\PIPE03", plat::kStatusInvalidParameter, -1},
      {u"\\PIPE0", plat::kStatusInvalidParameter, -1},
      {u"\\PIPE/2", plat::kStatusInvalidParameter, -1},  // '/' is '0' - 1: not a digit
      {u"\\PIPE0:", plat::kStatusInvalidParameter, -1},  // ':' is '9' + 1: not a digit
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a handle closed in an earlier round cannot be taken for a new one.
    file = nullptr;
    const std::u16string name = c.name;
    const plat::NtStatus status = machine_->Io().Open(name, plat::host::Caller::Administrator, &file);
    EXPECT_EQ(status, c.status) << std::string(name.begin(), name.end());
    if (status != plat::kStatusSuccess) continue;
    // The handle keeps the pipe's index, never a pointer into the interface.
    std::uint32_t index = 0;
    // A handle opened with the empty name belongs to no pipe: the call returns false and the index
    // is not compared.
    const bool hasPipe = PipeIndexFromContext(plat::FileObjectContext(file), &index);
    EXPECT_EQ(hasPipe, c.pipe >= 0);
    if (hasPipe) {
      EXPECT_EQ(index, static_cast<std::uint32_t>(c.pipe));
    }
    EXPECT_EQ(machine_->Io().Close(file), plat::kStatusSuccess);
  }
}

TEST_F(EntryTest, OnlyTheSystemAndAdministratorsMayOpen) {
  ConfigureAndWork();
  plat::FileObject* file = nullptr;
  // The device is already Working here, so this refusal comes from who the caller is and not from
  // the device's state.
  EXPECT_EQ(machine_->Io().Open(u"", plat::host::Caller::User, &file), plat::kStatusAccessDenied);
  ASSERT_EQ(machine_->Io().Open(u"", plat::host::Caller::System, &file), plat::kStatusSuccess);
  EXPECT_EQ(machine_->Io().Close(file), plat::kStatusSuccess);
}

TEST_F(EntryTest, CloseSucceedsAfterSurpriseRemoval) {
  ConfigureAndWork();
  plat::FileObject* file = nullptr;
  ASSERT_EQ(machine_->Io().Open(u"", plat::host::Caller::Administrator, &file), plat::kStatusSuccess);
  // Only the state field changes. The device object stays, so the close still reaches the driver.
  extension_->DeviceState = SurpriseRemoved;
  EXPECT_EQ(machine_->Io().Close(file), plat::kStatusSuccess);
  extension_->DeviceState = Working;
}

}  // namespace
}  // namespace usbdisp::testing
