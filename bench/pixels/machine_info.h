// What the figures of a benchmark run depend on: the processor and how busy
// the machine was while it ran.
#pragma once
#include <string>

namespace usbdisp::bench {

// "AMD EPYC (family 26, model 2)", from /proc/cpuinfo.
std::string ProcessorName();
// The one-minute load average and the number of processors.
std::string MachineLoad();
// Prints both, one line each, before the benchmarks' own output.
void PrintMachine();

}  // namespace usbdisp::bench
