/*
 * Keeps a single string for the whole run, the name of whoever writes to standard output, where
 * empty means unclaimed. The first claim fills it; a later one throws and leaves it as it was.
 */
#include "tools/output_claims.h"

#include <fmt/format.h>

#include "tools/file_access.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

std::string& Owner() {
  static std::string owner;
  return owner;
}

}  // namespace

void ClaimStandardOutput(std::string_view owner) {
  std::string& holder = Owner();
  if (holder.empty()) {
    holder = owner;
    return;
  }
  if (holder == owner) {
    throw UsageError(fmt::format("{} twice would write both into standard output; give one of them a file name", owner));
  }
  throw UsageError(fmt::format("{} and {} both write to standard output; give one of them a file name instead of '-'",
                               holder, owner));
}

void ClaimStandardOutputFor(std::string_view owner, const std::string& path) {
  // The quotes are part of the owner: "screenshot" with path "-" is held as "'screenshot -'".
  if (path == kStandardStream) ClaimStandardOutput(fmt::format("'{} -'", owner));
}

const std::string& StandardOutputOwner() { return Owner(); }

}  // namespace tools
