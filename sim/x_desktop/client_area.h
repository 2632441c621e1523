// Areas of a screen carried into a display client's desktop: cut to the
// part the desktop holds, then posted through slot 6.
#pragma once
#include <optional>

#include "sim/display_client.h"
#include "sim/x_desktop/screen_area.h"

namespace sim {

// The part of the area the client's desktop holds; nothing when none of it.
std::optional<ScreenArea> AreaOnDesktop(const KernelDisplayClient& client, const ScreenArea& area);
// Where the area's top-left pixel is in the client's frame buffer, and the
// distance between its rows.
std::uint8_t* DesktopPixels(KernelDisplayClient& client, const ScreenArea& area, std::size_t* stride);
void PostArea(KernelDisplayClient& client, const ScreenArea& area);

}  // namespace sim
