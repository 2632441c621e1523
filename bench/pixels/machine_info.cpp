/*
 * Turns two Linux proc files, read afresh on each call, into the two lines of text printed ahead
 * of a benchmark run; a file that cannot be opened gives fallback text, not an error.
 */
#include "bench/pixels/machine_info.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

namespace usbdisp::bench {
namespace {

// The first processor's fields of /proc/cpuinfo.
std::map<std::string, std::string> FirstProcessor() {
  std::map<std::string, std::string> fields;
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line) && !line.empty()) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    // The value starts two past the colon, after its space. In a line that ends at the colon,
    // colon + 2 is one past the size and substr would throw, so the value is left empty.
    fields[key] = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
  }
  return fields;
}

}  // namespace

std::string ProcessorName() {
  auto fields = FirstProcessor();
  if (fields.count("model name") == 0) return "unknown processor";
  return fields["model name"] + " (family " + fields["cpu family"] + ", model " + fields["model"] + ")";
}

std::string MachineLoad() {
  std::ifstream file("/proc/loadavg");
  double oneMinute = 0;
  file >> oneMinute;
  char text[96];
  std::snprintf(text, sizeof text, "load average %.2f on %u processors", oneMinute,
                std::thread::hardware_concurrency());
  return text;
}

void PrintMachine() {
  std::printf("processor: %s\nmachine:   %s\n", ProcessorName().c_str(), MachineLoad().c_str());
  std::fflush(stdout);
}

}  // namespace usbdisp::bench
