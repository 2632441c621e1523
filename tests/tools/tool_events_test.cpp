// After a start or a wake the tool says whether the mode set before the stop
// or the sleep is still what the adapter shows.
#include <gtest/gtest.h>

#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

// The last line of a start or wake depends on what went before: a lost mode is named, a kept one
// is reported as set, and with none there is "no mode set". A start without a stop, or a wake
// without a sleep, loses nothing. ModeSetAfterTheStop checks that the remembered mode is replaced:
// the second loss must name 800x600, set as mode 14, and not the earlier 1024x768.
const Invocation kEventCases[] = {
    {"SleepLosesTheMode", "ctl set-mode 22 -- sleep -- wake", 0,
     "mode 22: 1024x768, 32 bits, 60 Hz\nasleep (system S3, adapter D3)\nawake (system S0, adapter D0)\n"
     "the mode did not survive: 1024x768, 32 bits, 60 Hz is no longer set; set a mode again\n",
     ""},
    {"StopLosesTheMode", "ctl set-mode 800x600 -- stop -- start", 0,
     "mode 14: 800x600, 32 bits, 60 Hz\nstopped\nstarted\n"
     "the mode did not survive: 800x600, 32 bits, 60 Hz is no longer set; set a mode again\n",
     ""},
    {"NoModeBefore", "ctl sleep -- wake", 0,
     "asleep (system S3, adapter D3)\nawake (system S0, adapter D0)\nno mode set\n", ""},
    {"ModeSetAfterTheStop", "ctl set-mode 22 -- stop -- start -- set-mode 14 -- stop -- start", 0,
     "mode 22: 1024x768, 32 bits, 60 Hz\nstopped\nstarted\n"
     "the mode did not survive: 1024x768, 32 bits, 60 Hz is no longer set; set a mode again\n"
     "mode 14: 800x600, 32 bits, 60 Hz\nstopped\nstarted\n"
     "the mode did not survive: 800x600, 32 bits, 60 Hz is no longer set; set a mode again\n",
     ""},
    {"StartOfAStartedAdapterKeepsIt", "ctl set-mode 14 -- start", 0,
     "mode 14: 800x600, 32 bits, 60 Hz\nstarted\nmode set: 800x600, 32 bits, 60 Hz\n", ""},
    {"WakeOfAnAwakeAdapterKeepsIt", "ctl set-mode 1920x1080 -- wake", 0,
     "mode 87: 1920x1080, 32 bits, 60 Hz\nawake (system S0, adapter D0)\nmode set: 1920x1080, 32 bits, 60 Hz\n", ""},
};

class UsbdispEvents : public ::testing::TestWithParam<Invocation> {};
// Commands in a row share one adapter, and the whole output is compared, so the order of the lines
// is tested too.
TEST_P(UsbdispEvents, PrintsAsTheTableSays) { ExpectInvocation(GetParam()); }
// The prefix Table can be reused in other test files because the suite name differs.
INSTANTIATE_TEST_SUITE_P(Table, UsbdispEvents, ::testing::ValuesIn(kEventCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace tools::testing
