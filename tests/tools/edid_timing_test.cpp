/*
 * Checks that the preferred timing is read from the EDID's first detailed descriptor, and that
 * none is reported without one.
 */
#include "tools/edid_timing.h"

#include <gtest/gtest.h>

#include "emulator/edid.h"

namespace tools {
namespace {

TEST(EdidTiming, BuiltInMonitorPrefers1024x768At60) {
  const auto edid = emu::BuiltInEdid();
  const auto timing = FindPreferredTiming(edid);
  ASSERT_TRUE(timing.has_value());
  EXPECT_EQ(timing->width, 1024u);
  EXPECT_EQ(timing->height, 768u);
  EXPECT_NEAR(timing->refreshHz, 60.0, 0.01);
}

TEST(EdidTiming, NoTimingWithoutADetailedDescriptor) {
  auto edid = emu::BuiltInEdid();
  edid[54] = 0;  // a zero pixel clock marks a display descriptor
  edid[55] = 0;
  EXPECT_FALSE(FindPreferredTiming(edid).has_value());
  // The 18-byte descriptor starts at byte 54 and ends at 72, so 60 bytes cut it.
  EXPECT_FALSE(FindPreferredTiming(std::span(edid).first(60)).has_value());
}

}  // namespace
}  // namespace tools
