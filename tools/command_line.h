// The command line of usbdisp as one table: the subcommands (ctl, machine,
// demo, help, version), their options and help texts. The program parses
// with it; the man page and the shell completion are generated from it and
// from ctl's command table, so none of them can drift from the others.
#pragma once
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/animated_demo.h"
#include "tools/desktop_record.h"
#include "tools/desktop_replay.h"
#include "tools/embedded_machine.h"
#include "tools/machine_command.h"

namespace tools {

// Options taken as words and read by the tool itself, so that a wrong one
// is told in the tool's own words, not the parser's.
struct MachineWords {
  std::string ddrPhase;
  std::string ep2Timeout;
  std::string encoding;  // plain, skip or stretch
  std::string kernels;
  bool noClient = false;
  bool secondaryClient = false;
};

struct ConnectionWords {
  bool wanted = false;
  std::string path;  // empty: the default socket
};

struct VncWords {
  std::string address;
  bool web = false;
  std::string passwordFile;
  bool remote = false;
};

// `machine --desktop [:N]`, `demo --replay FILE [--fast]`.
struct DesktopWords {
  std::string display;  // empty with the option given: an Xvfb of our own
  ReplayOptions replay;
};

struct DemoWords {
  std::string mode = "1024x768";
  std::string frames = "120";
  std::string every;
  std::string rotate;
  std::string mirror;
  std::string video;
  bool bars = false;
  std::string connect;  // the socket of a running machine, with --connect
};

struct CommandLine {
  CLI::App app;
  CLI::App* ctl = nullptr;
  CLI::App* machine = nullptr;
  CLI::App* demo = nullptr;
  CLI::App* desktop = nullptr;
  CLI::App* help = nullptr;
  CLI::App* version = nullptr;

  MachineConfig config;
  MachineWords machineWords;
  ConnectionWords connection;
  MachineRunOptions machineOptions;
  VncWords vnc;
  DemoOptions demoOptions;
  DemoWords demoWords;
  DesktopWords desktopWords;
  RecordOptions record;
  std::string helpTopic;
};

// What `usbdisp --version` and `usbdisp version` print.
std::string VersionText();
// The first minutes with the tool: what `usbdisp --help` ends with.
std::string FirstMinutesText();

// The whole command line, ready to parse argv into its fields.
std::unique_ptr<CommandLine> BuildCommandLine();

}  // namespace tools
