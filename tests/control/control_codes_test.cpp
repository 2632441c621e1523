// The code numbers, the resolution table and the register window.
#include <gtest/gtest.h>

#include "control/control_display.h"
#include "control/control_registers.h"
#include "control/control_table.h"
#include "public/ioctl_codes.h"

namespace usbdisp::testing {
namespace {

// The tests pin down fixed numbers and lookups that tools outside the driver depend on. Control
// codes are compared with literal values and then looked up by those literals, so a changed
// constant and a missing table entry both show up. Resolutions are looked up by exact width,
// height and refresh rate, and the register window is probed on both sides of each limit.
struct CodeCase {
  const char* name;
  std::uint32_t code;
  std::uint32_t number;  // as tools know it
};

constexpr CodeCase kCodes[] = {
    {"IOCTL_SEND_OPCODE_26", kIoctlSendOpcode26, 0x00222140},
    {"IOCTL_WRITE_CONFIG_WORD_9", kIoctlWriteConfigWord9, 0x00222160},
    {"IOCTL_READ_CONFIG_WORD", kIoctlReadConfigWord, 0x00222168},
    {"IOCTL_WRITE_CONFIG_WORD", kIoctlWriteConfigWord, 0x0022216C},
    {"IOCTL_READ_REGISTER", kIoctlReadRegister, 0x00222174},
    {"IOCTL_WRITE_REGISTER", kIoctlWriteRegister, 0x00222178},
    {"IOCTL_GET_EDID", kIoctlGetEdid, 0x0022218C},
    {"IOCTL_IS_WORKING", kIoctlIsWorking, 0x00222194},
    {"IOCTL_IGNORED_28", kIoctlIgnored28, 0x00222198},
    {"IOCTL_SET_MODE", kIoctlSetMode, 0x0022219C},
    {"IOCTL_GET_RESERVED", kIoctlGetReserved, 0x002221A0},
    {"IOCTL_GET_MONITOR_NAME", kIoctlGetMonitorName, 0x002221A4},
    {"IOCTL_SEND_COMMAND", kIoctlSendCommand, 0x002221A8},
    {"IOCTL_SEND_DATA", kIoctlSendData, 0x00222404},
    {"IOCTL_WRITE_DATA", kIoctlWriteData, 0x00222408},
    {"IOCTL_SET_MODE_BY_RESOLUTION", kIoctlSetModeByResolution, 0x00222418},
    {"IOCTL_WRITE_DATA_DIRECT", kIoctlWriteDataDirect, 0x0022241D},
    {"IOCTL_SEND_RECTANGLE_HEADER", kIoctlSendRectangleHeader, 0x00222440},
    {"IOCTL_GET_CHIP_GENERATION", kIoctlGetChipGeneration, 0x00222444},
    {"IOCTL_WRITE_CONFIG_WORDS", kIoctlWriteConfigWords, 0x00222484},
    {"IOCTL_I2C_WRITE", kIoctlI2cWrite, 0x00222488},
    {"IOCTL_I2C_READ", kIoctlI2cRead, 0x0022248C},
    {"IOCTL_READ_CONFIG_WORDS", kIoctlReadConfigWords, 0x0022249C},
    {"IOCTL_GET_MODE_INFO", kIoctlGetModeInfo, 0x002224A4},
    {"IOCTL_I2C_COMMAND_READ", kIoctlI2cCommandRead, 0x002224AC},
    {"IOCTL_I2C_COMMAND_WRITE", kIoctlI2cCommandWrite, 0x002224B0},
    {"IOCTL_SET_MONITOR_LINES", kIoctlSetMonitorLines, 0x002224B4},
    {"IOCTL_PROBE_COMPANION", kIoctlProbeCompanion, 0x002224B8},
};

TEST(ControlCodes, NumbersMatchWhatToolsSendAndEachHasAnEntry) {
  for (const CodeCase& each : kCodes) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(each.code, each.number);
    // The lookup uses the literal number rather than the constant, so it follows the path of a
    // tool's request even if the constant were changed.
    const ControlCodeEntry* entry = FindControlCode(each.number);
    // This has to be an ASSERT, because the next check dereferences the entry.
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->Handler, nullptr);
  }
  // In a Windows control code the low two bits give the transfer method, and 0 means buffered.
  // 0x00222408 ends in binary 00, while 0x0022241D ends in 01, which is direct input.
  EXPECT_TRUE(IsBufferedCode(kIoctlWriteData));
  EXPECT_FALSE(IsBufferedCode(kIoctlWriteDataDirect));
}

struct ResolutionCase {
  const char* name;
  std::uint32_t width, height, refresh;
  bool found;
  std::uint32_t modeNumber;
};

// All three values must match, with no nearest choice: 1280x1024 exists at 60 and 75 but is
// refused at 70, and 1024x1280 does not match 1280x1024 with its sides swapped. The all-zero
// request must not hit an empty entry either.
constexpr ResolutionCase kResolutions[] = {
    {"640x480@60", 640, 480, 60, true, 6},       {"640x480@75", 640, 480, 75, true, 7},
    {"800x480@60", 800, 480, 60, true, 39},      {"800x600@60", 800, 600, 60, true, 14},
    {"800x600@75", 800, 600, 75, true, 15},      {"1024x768@60", 1024, 768, 60, true, 22},
    {"1024x768@75", 1024, 768, 75, true, 23},    {"1280x800@60", 1280, 800, 60, true, 51},
    {"1280x1024@60", 1280, 1024, 60, true, 28},  {"1280x1024@75", 1280, 1024, 75, true, 31},
    {"1280x1024@70", 1280, 1024, 70, false, 0},  {"1024x1280@60", 1024, 1280, 60, false, 0},
    {"800x480@75", 800, 480, 75, false, 0},      {"0x0@0", 0, 0, 0, false, 0},
};

TEST(ControlCodes, ResolutionsNameTheirModes) {
  for (const ResolutionCase& each : kResolutions) {
    SCOPED_TRACE(each.name);
    // A value that is no expected mode number. If the lookup fails it must still be there
    // afterwards, which shows that the output is written only on success.
    std::uint32_t modeNumber = 0xDEAD;
    EXPECT_EQ(FindModeByResolution(each.width, each.height, each.refresh, &modeNumber), each.found);
    EXPECT_EQ(modeNumber, each.found ? each.modeNumber : 0xDEADu);
  }
}

// The window runs from 0xFB00 to 0xFCFF inclusive, and the first and last address are tested along
// with their neighbours just outside.
TEST(ControlCodes, RegisterWindowIsPagesFbAndFc) {
  EXPECT_FALSE(InRegisterWindow(0xFAFF));
  EXPECT_TRUE(InRegisterWindow(0xFB00));
  EXPECT_TRUE(InRegisterWindow(0xFCFF));
  EXPECT_FALSE(InRegisterWindow(0xFD00));
  // The full 32-bit address counts, not only its low 16 bits.
  EXPECT_FALSE(InRegisterWindow(0x1FB00));
}

}  // namespace
}  // namespace usbdisp::testing
