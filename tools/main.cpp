// usbdisp: a user-mode tool for the USB display adapter, run against an
// emulated adapter and the real driver on a simulated machine in-process.
//   usbdisp ctl [OPTIONS] COMMAND [ARGS] [-- COMMAND [ARGS]]...
//   usbdisp ctl --connect [PATH] COMMAND [ARGS] [-- COMMAND [ARGS]]...
//   usbdisp machine [OPTIONS] [--socket PATH] [--vnc [HOST:]DISPLAY [--web]]
//   usbdisp demo [OPTIONS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "tools/commands.h"
#include "tools/animated_demo.h"
#include "tools/demo.h"
#include "tools/demo_connect.h"
#include "tools/embedded_machine.h"
#include "tools/file_access.h"
#include "tools/machine_command.h"
#include "tools/png_input.h"
#include "tools/socket_channel.h"
#include "tools/version.h"
#include "tools/vnc_view.h"
#include "tools/numbers.h"
#include "tools/tool_error.h"

namespace {

constexpr int kExitFailed = 1;  // a command or the machine failed
constexpr int kExitUsage = 2;   // the command line is wrong
constexpr std::string_view kHelpWord = "help";

struct MachineWords {
  std::string ddrPhase;
  std::string ep2Timeout;
};

void AddMachineOptions(CLI::App& command, tools::MachineConfig& config, MachineWords& words) {
  command.add_option("--trace", config.tracePath, "write one line per transfer to FILE ('-': standard output)")
      ->option_text("FILE");
  command.add_option("--pcap", config.pcapPath, "write the transfers as a USBPcap capture ('-': standard output)")
      ->option_text("FILE");
  command.add_option("--edid", config.edidPath, "the monitor's EDID from a file ('-': standard input)")
      ->option_text("FILE");
  command.add_flag("--edid-raw", config.edidRaw, "take --edid's bytes as they are, without checking them")
      ->needs(command.get_option("--edid"));
  command.add_flag("--no-monitor", config.noMonitor, "no monitor on the adapter");
  command.add_flag("--no-companion", config.noCompanion, "no I2C companion device");
  command.add_flag("--full-speed", config.fullSpeed, "a full-speed adapter (64-byte packets)");
  command.add_option("--ddrphase", words.ddrPhase, "the DDRPHASE setting (one byte)")->option_text("VALUE");
  command.add_option("--ep2timeout", words.ep2Timeout, "the EP2Timeout setting (32 bits)")->option_text("VALUE");
}

struct ClientWords {
  bool noClient = false;
  bool secondaryClient = false;
};

// The display clients of the tool's machine (not the demo's: it brings its own).
void AddClientOptions(CLI::App& command, ClientWords& words) {
  command.add_flag("--no-client", words.noClient, "no primary display client on the machine");
  command.add_flag("--secondary-client", words.secondaryClient, "a secondary display client on the machine too");
}

void ApplyClients(const ClientWords& words, tools::MachineConfig& config) {
  config.primaryClient = !words.noClient;
  config.secondaryClient = words.secondaryClient;
}

// Settings are parsed like command arguments, with the same messages.
void ApplySettings(const MachineWords& words, tools::MachineConfig& config) {
  try {
    if (!words.ddrPhase.empty()) config.ddrPhase = tools::ParseByte(words.ddrPhase);
  } catch (const tools::ToolError& error) {
    throw tools::ToolError(fmt::format("--ddrphase: {}", error.what()));
  }
  try {
    if (!words.ep2Timeout.empty()) config.ep2Timeout = tools::ParseDword(words.ep2Timeout);
  } catch (const tools::ToolError& error) {
    throw tools::ToolError(fmt::format("--ep2timeout: {}", error.what()));
  }
}

// Output files of the machine are checked before it starts, so that a bad
// path costs no bring-up and leaves nothing half-written.
void CheckMachineOutputs(const tools::MachineConfig& config) {
  const std::pair<const char*, const std::string*> outputs[] = {{"--trace", &config.tracePath},
                                                                {"--pcap", &config.pcapPath}};
  for (const auto& [option, path] : outputs) {
    if (path->empty() || (option == std::string_view("--trace") && *path == tools::kStandardStream)) continue;
    try {
      tools::CheckWritable(*path);
    } catch (const tools::FileError& error) {
      throw tools::FileError(fmt::format("{}: {}", option, error.what()));
    }
  }
}

void CheckDemoScreenshot(const std::string& path) {
  try {
    tools::CheckWritable(path);
  } catch (const tools::FileError& error) {
    throw tools::FileError(fmt::format("demo: --screenshot: {}", error.what()));
  }
}

void CheckDemoImage(const std::string& path) {
  try {
    tools::CheckPngFitsTheScreen(path);
  } catch (const tools::FileError& error) {
    throw tools::FileError(fmt::format("demo: --image: {}", error.what()));
  }
}

constexpr char kVncPasswordVariable[] = "USBDISP_VNC_PASSWORD";
constexpr std::size_t kMaxPasswordFileBytes = 1024;

// The viewers' password: the file's first line, else the environment's, else none.
std::string VncPassword(const std::string& file) {
  if (file.empty()) {
    const char* variable = std::getenv(kVncPasswordVariable);
    return variable != nullptr ? variable : "";
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes = tools::ReadFileBytes(file, kMaxPasswordFileBytes);
  } catch (const tools::FileError& error) {
    throw tools::ToolError(fmt::format("--vnc-password-file: {}", error.what()));
  }
  std::string password(bytes.begin(), bytes.end());
  password.resize(std::min(password.find('\n'), password.size()));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) throw tools::ToolError(fmt::format("--vnc-password-file: '{}' has no password", file));
  return password;
}

// The screen goes beyond this machine only with a password and when asked for.
void CheckVncReach(const tools::VncOptions& vnc, bool remote) {
  if (tools::IsLoopback(vnc.address.host)) return;
  if (vnc.password.empty() || !remote) {
    throw tools::ToolError(fmt::format(
        "'{}' is not a loopback address: viewers from other machines need a password (--vnc-password-file or ${}) "
        "and --vnc-remote",
        vnc.address.host, kVncPasswordVariable));
  }
}

int Fail(const std::string& message, int code) {
  std::fflush(stdout);
  std::fprintf(stderr, "usbdisp: %s\n", message.c_str());
  return code;
}

// The machine's own options belong to `usbdisp machine` when a running one is used.
bool HasMachineOptions(const tools::MachineConfig& config) {
  return !config.tracePath.empty() || !config.pcapPath.empty() || !config.edidPath.empty() || config.edidRaw ||
         config.noMonitor ||
         config.noCompanion || config.fullSpeed || config.ddrPhase || config.ep2Timeout || !config.primaryClient ||
         config.secondaryClient;
}

// ctl's usage line names its commands, which CLI11 does not know of.
class CtlFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: usbdisp ctl [OPTIONS] COMMAND [ARGS] [-- COMMAND [ARGS]]...\n";
  }
};

int PrintCommandHelp(const std::string& name) {
  const auto help = tools::CommandHelp(name);
  if (!help) return Fail(fmt::format("'{}' is not a command (see 'usbdisp ctl --help')", name), kExitUsage);
  fmt::print("{}", *help);
  return 0;
}

struct Connection {
  bool wanted = false;
  std::string path;
};

int RunCtl(const CLI::App& ctl, const tools::MachineConfig& config, Connection connection) {
  std::vector<std::string> words = ctl.remaining();
  // "--connect status": the word after --connect is a path only when it names no command.
  if (connection.wanted && tools::IsCommand(connection.path)) {
    words.insert(words.begin(), connection.path);
    connection.path.clear();
  }
  // "help [COMMAND]" and "COMMAND --help" answer without a machine.
  if (!words.empty() && words.front() == kHelpWord) {
    if (words.size() == 1) {
      fmt::print("{}", ctl.help());
      return 0;
    }
    if (words.size() == 2) return PrintCommandHelp(words[1]);
    return Fail("ctl: usage: usbdisp ctl help [COMMAND]", kExitUsage);
  }
  if (const auto help = tools::HelpAskedFor(words)) {
    fmt::print("{}", *help);
    return 0;
  }
  if (connection.wanted && HasMachineOptions(config)) {
    return Fail("ctl: --connect uses a running machine; give machine options to 'usbdisp machine'", kExitUsage);
  }
  if (words.empty()) return Fail("ctl: no command given (see 'usbdisp ctl --help')", kExitUsage);
  if (words.front().starts_with("-") && words.front() != "--") {
    return Fail(fmt::format("ctl: unknown option '{}'", words.front()), kExitUsage);
  }
  std::vector<tools::BoundCommand> commands;
  try {
    commands = tools::ParseCommands(words);
  } catch (const tools::ToolError& error) {
    return Fail(error.what(), kExitUsage);
  }
  // The readable trace goes to standard output only when no data does.
  if (config.tracePath == tools::kStandardStream && tools::StandardOutputCarriesData()) {
    return Fail("ctl: --trace - cannot share standard output with data written to '-'", kExitUsage);
  }
  std::unique_ptr<tools::DeviceChannel> machine;
  try {
    if (connection.wanted) {
      machine = std::make_unique<tools::SocketChannel>(connection.path.empty() ? tools::DefaultSocketPath()
                                                                               : connection.path);
    } else {
      machine = std::make_unique<tools::EmbeddedMachine>(config);
    }
  } catch (const tools::FileError& error) {
    return Fail(error.what(), connection.wanted ? kExitFailed : kExitUsage);
  } catch (const tools::ToolError& error) {
    return Fail(error.what(), kExitUsage);
  }
  try {
    tools::Session session{*machine};
    tools::RunCommands(session, commands);
  } catch (const tools::FileError& error) {
    return Fail(error.what(), kExitUsage);
  } catch (const tools::ToolError& error) {
    return Fail(error.what(), kExitFailed);
  }
  return 0;
}

// `demo --connect`: the running machine's client, mode and settings are the
// demo's, so the options that would set up a machine of its own are refused.
int RunConnectedDemo(const CLI::App& demo, const std::string& socketPath, const tools::DemoOptions& options) {
  for (const char* option : {"--trace", "--pcap", "--edid", "--edid-raw", "--no-monitor", "--no-companion",
                             "--full-speed", "--ddrphase", "--ep2timeout", "--every", "--client-out", "--usb2",
                             "--rotate", "--mirror", "--window", "--video", "--image", "--bars"}) {
    if (demo.count(option) > 0) {
      return Fail(fmt::format("demo: --connect draws with the running machine's settings, so {} does not apply "
                              "(set rotation, mirror and the active client with 'usbdisp ctl --connect')",
                              option),
                  kExitUsage);
    }
  }
  tools::ConnectedDemoOptions connected;
  connected.socketPath = socketPath;
  connected.mode = options.mode;
  if (demo.count("--frames") > 0) connected.frames = options.frames;
  if (demo.count("--out") > 0) connected.out = options.out;
  try {
    return tools::RunConnectedDemo(connected);
  } catch (const tools::FileError& error) {
    return Fail(fmt::format("demo: {}", error.what()), kExitFailed);
  } catch (const tools::ToolError& error) {
    return Fail(fmt::format("demo: {}", error.what()), kExitFailed);
  }
}

}  // namespace

int Run(int argc, char** argv) {
  CLI::App app{"usbdisp: the USB display adapter's tool, run against an emulated adapter and the driver"};
  app.require_subcommand(1);
  app.set_version_flag("--version", fmt::format("usbdisp {} (control socket protocol {})", tools::kToolVersion,
                                                tools::protocol::kVersion));
  tools::MachineConfig config;
  MachineWords words;
  ClientWords clientWords;

  CLI::App* ctl = app.add_subcommand("ctl", "start the machine and run commands through the driver's I/O controls");
  AddMachineOptions(*ctl, config, words);
  AddClientOptions(*ctl, clientWords);
  ctl->prefix_command();
  ctl->formatter(std::make_shared<CtlFormatter>());
  ctl->footer("Commands (usbdisp ctl help COMMAND, or COMMAND --help, shows one with an example):\n" +
              tools::CommandList() +
              "Numbers are decimal or 0x hex; I2C device addresses are 7-bit. A mode: a number,\n"
              "WIDTHxHEIGHT[@HZ][xBITS] (60 Hz and 32 bits by default) or 'preferred'.");

  Connection connection;
  ctl->add_option("--connect", connection.path,
                  "run the commands on a running 'usbdisp machine' (its socket PATH, or the default)")
      ->expected(0, 1)
      ->option_text("[PATH]");

  CLI::App* machine = app.add_subcommand(
      "machine", "start a machine that keeps running: commands through 'ctl --connect', a live VNC view");
  AddMachineOptions(*machine, config, words);
  AddClientOptions(*machine, clientWords);
  tools::MachineRunOptions machineOptions;
  std::string vncAddress;
  bool web = false;
  machine->add_option("--socket", machineOptions.socketPath,
                      "the control socket (default $XDG_RUNTIME_DIR/usbdisp.sock)")
      ->option_text("PATH");
  CLI::Option* vnc =
      machine->add_option("--vnc", vncAddress, "serve the screen to VNC viewers on port 5900+DISPLAY (127.0.0.1 by default)")
          ->option_text("[HOST:]DISPLAY");
  machine->add_flag("--web", web, "serve the noVNC page on port 5800+DISPLAY too")->needs(vnc);
  std::string vncPasswordFile;
  bool vncRemote = false;
  machine
      ->add_option("--vnc-password-file", vncPasswordFile,
                   "viewers must give the password on the file's first line (or in $USBDISP_VNC_PASSWORD)")
      ->option_text("FILE")
      ->needs(vnc);
  machine->add_flag("--vnc-remote", vncRemote, "allow a --vnc host that is not loopback (needs a password)")->needs(vnc);

  CLI::App* demo = app.add_subcommand(
      "demo", "a display client draws an animated desktop; the adapter's screen is written as PNG");
  AddMachineOptions(*demo, config, words);
  tools::DemoOptions demoOptions;
  std::string& screenshot = demoOptions.out;
  bool bars = false;
  demo->add_option("--out,--screenshot", demoOptions.out, "the adapter's screen at the end")
      ->option_text("FILE")
      ->capture_default_str();
  demo->add_option("--mode", demoOptions.mode, "the mode, as set-mode takes it")->capture_default_str();
  demo->add_option("--frames", demoOptions.frames, "frames to draw after the first (a count)")->capture_default_str();
  demo->add_option("--every", demoOptions.every, "also write out-NNNN.png every N frames (a count)")
      ->option_text("N");
  demo->add_option("--client-out", demoOptions.clientOut, "the client's desktop as drawn")->option_text("FILE");
  demo->add_flag("--usb2", demoOptions.usb2, "tell the frame rate a USB 2.0 high-speed bus would allow");
  demo->add_option("--rotate", demoOptions.rotate, "quarter turns of the desktop")->check(CLI::Range(0, 3));
  demo->add_option("--mirror", demoOptions.mirror, "1 none, 2 left-right, 3 top-bottom")->check(CLI::Range(1, 3));
  demo->add_flag("--window", demoOptions.window, "an 800x600 desktop centred on the mode");
  std::string videoFormat;
  CLI::Option* videoOption =
      demo->add_option("--video", videoFormat, "a test clip in an overlay window: 565, 24, 32 or yuv (the default)")
          ->expected(0, 1)
          ->option_text("[FORMAT]");
  demo->add_option("--image", demoOptions.image, "a PNG put on the screen at the end")->option_text("FILE");
  demo->add_option("--at", demoOptions.at, "where the image goes on the desktop")
      ->option_text("X,Y,W,H")
      ->needs(demo->get_option("--image"));
  demo->get_option("--image")->needs(demo->get_option("--at"));
  demo->add_flag("--bars", bars, "the bring-up demo instead: a mode set, colour bars and the mode set's trace");
  std::string demoSocket;
  CLI::Option* demoConnect =
      demo->add_option("--connect", demoSocket,
                       "draw through the active display client of a running 'usbdisp machine' (its socket PATH, or "
                       "the default) until Ctrl-C or --frames; the machine stays up")
          ->expected(0, 1)
          ->option_text("[PATH]");

  CLI::App* help = app.add_subcommand("help", "the usage of usbdisp, of ctl, machine or demo, or of one ctl command");
  std::string helpTopic;
  help->add_option("TOPIC", helpTopic, "ctl, machine, demo or a command of ctl");

  if (argc == 1) return Fail("no command given (see 'usbdisp --help')", kExitUsage);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& helpOrVersion) {
    return app.exit(helpOrVersion);
  } catch (const CLI::ParseError& error) {
    return Fail(error.what(), kExitUsage);
  }
  try {
    ApplySettings(words, config);
    CheckMachineOutputs(config);
    if (demo->parsed()) {
      if (videoOption->count() > 0) demoOptions.video = videoFormat.empty() ? "yuv" : videoFormat;
      CheckDemoScreenshot(screenshot);
      if (!demoOptions.clientOut.empty()) CheckDemoScreenshot(demoOptions.clientOut);
      if (!demoOptions.image.empty()) CheckDemoImage(demoOptions.image);
    }
  } catch (const tools::ToolError& error) {
    return Fail(error.what(), kExitUsage);
  }

  if (help->parsed()) {
    if (helpTopic.empty()) {
      // App::help() would describe the subcommand that was chosen: this one.
      fmt::print("{}", app.get_formatter()->make_help(&app, "usbdisp", CLI::AppFormatMode::Normal));
      return 0;
    }
    for (CLI::App* topic : {ctl, machine, demo}) {
      if (topic->get_name() == helpTopic) {
        fmt::print("{}", topic->help("usbdisp"));
        return 0;
      }
    }
    return PrintCommandHelp(helpTopic);
  }
  if (ctl->parsed() || machine->parsed()) ApplyClients(clientWords, config);
  if (ctl->parsed()) {
    connection.wanted = ctl->count("--connect") > 0;
    return RunCtl(*ctl, config, connection);
  }
  if (machine->parsed()) {
    try {
      if (!vncAddress.empty()) {
        machineOptions.vnc =
            tools::VncOptions{tools::ParseVncAddress(vncAddress), web, "/usr/share/novnc", VncPassword(vncPasswordFile)};
        CheckVncReach(*machineOptions.vnc, vncRemote);
      }
    } catch (const tools::ToolError& error) {
      return Fail(fmt::format("--vnc: {}", error.what()), kExitUsage);
    }
    try {
      tools::RunMachine(config, machineOptions);
      return 0;
    } catch (const tools::FileError& error) {
      return Fail(fmt::format("machine: {}", error.what()), kExitUsage);
    } catch (const tools::ToolError& error) {
      return Fail(fmt::format("machine: {}", error.what()), kExitFailed);
    }
  }
  if (demoConnect->count() > 0) return RunConnectedDemo(*demo, demoSocket, demoOptions);
  try {
    return bars ? tools::RunDemo(config, screenshot) : tools::RunAnimatedDemo(config, demoOptions);
  } catch (const tools::FileError& error) {
    return Fail(fmt::format("demo: {}", error.what()), kExitUsage);
  } catch (const tools::ToolError& error) {
    return Fail(fmt::format("demo: {}", error.what()), kExitFailed);
  }
}

// Whatever escapes the commands (memory running out, a library's own
// exception) ends the tool with one line, never with an abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory", kExitFailed);
  } catch (const std::exception& error) {
    return Fail(error.what(), kExitFailed);
  }
}
