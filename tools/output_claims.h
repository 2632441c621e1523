// Standard output has room for one writer per run: the first option or
// command that names '-' (or --json, whose documents fill it) claims it,
// and a second one is refused before the machine starts.
#pragma once
#include <string>
#include <string_view>

namespace tools {

// Claims standard output for `owner` ("--pcap -", "screenshot -", "--json").
// Throws UsageError naming both owners when it is held already, by another
// owner or by the same one (two screenshots into one stream are no picture).
void ClaimStandardOutput(std::string_view owner);
// Claims it for "OWNER -" when `path` is '-'; any other path claims nothing.
void ClaimStandardOutputFor(std::string_view owner, const std::string& path);
// The owner, empty while standard output is unclaimed.
const std::string& StandardOutputOwner();

}  // namespace tools
