/*
 * Builds the usbdisp command line as a tree of CLI11 subcommands whose options write straight into
 * the fields of one CommandLine. BuildCommandLine creates that object, sets the top-level texts
 * and lets one Add function per larger subcommand attach its options. The pointers to the
 * top-level subcommands are stored in the same object, and the man page and completion writers
 * walk them later. Nothing is parsed or run here. The help strings and option texts therefore
 * serve both --help and the man page.
 */
#include "tools/command_line.h"

#include <fmt/format.h>

#include "tools/commands.h"
#include "tools/control_protocol.h"
#include "tools/version.h"

namespace tools {
namespace {

// Used for ctl, machine and demo, which all bind the same config and words; they cannot clash
// because the parser accepts exactly one subcommand per run. CLI11 keeps references to these
// fields and writes them during the parse, so both objects must outlive the parser.
void AddMachineOptions(CLI::App& command, MachineConfig& config, MachineWords& words) {
  // The option text replaces the type name CLI11 would show after the option, and ManOptions
  // prints it as the value in the man page.
  command.add_option("--trace", config.tracePath, "write one line per transfer to FILE ('-': standard output)")
      ->option_text("FILE");
  command.add_option("--pcap", config.pcapPath, "write the transfers as a USBPcap capture ('-': standard output)")
      ->option_text("FILE");
  command.add_option("--edid", config.edidPath, "the monitor's EDID from a file ('-': standard input)")
      ->option_text("FILE");
  command.add_flag("--edid-raw", config.edidRaw, "take --edid's bytes as they are, without checking them");
  command.add_flag("--no-monitor", config.noMonitor, "no monitor on the adapter");
  command.add_flag("--no-companion", config.noCompanion, "no I2C companion device");
  command.add_flag("--full-speed", config.fullSpeed, "a full-speed adapter (64-byte packets)");
  command.add_option("--ddrphase", words.ddrPhase, "the DDRPHASE setting (one byte)")->option_text("VALUE");
  command.add_option("--ep2timeout", words.ep2Timeout, "the EP2Timeout setting (32 bits)")->option_text("VALUE");
  command.add_option("--encoding", words.encoding, "the UpdateEncoding setting: plain, skip or stretch")
      ->option_text("NAME");
  command.add_option("--kernels", words.kernels, "the pixel kernels' form, the PixelKernels setting (auto: per processor)")
      ->option_text("portable|ssse3|avx2|gather|auto");
}

// The display clients of the tool's machine (not the demo's: it brings its own).
void AddClientOptions(CLI::App& command, MachineWords& words) {
  command.add_flag("--no-client", words.noClient, "no primary display client on the machine");
  command.add_flag("--secondary-client", words.secondaryClient, "a secondary display client on the machine too");
}

// ctl's usage line names its commands, which CLI11 does not know of.
class CtlFormatter : public CLI::Formatter {
 public:
  // Replaces the usage line alone; the option list and the footer still come from the CLI11
  // formatter.
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: usbdisp ctl [OPTIONS] COMMAND [ARGS] [-- COMMAND [ARGS]]...\n";
  }
};

void AddCtl(CommandLine& line) {
  CLI::App* ctl = line.app.add_subcommand("ctl", "start the machine and run commands through the driver's I/O controls");
  line.ctl = ctl;
  AddMachineOptions(*ctl, line.config, line.machineWords);
  AddClientOptions(*ctl, line.machineWords);
  // expected(0, 1) lets --connect stand without a path.
  ctl->add_option("--connect", line.connection.path,
                  "run the commands on a running 'usbdisp machine' (its socket PATH, or the default)")
      ->expected(0, 1)
      ->option_text("[PATH]");
  // Parsing stops at the first word ctl does not know, and the rest is left untouched in the
  // parser's remaining words. In "ctl --no-monitor status --json" only --no-monitor is read here;
  // status and --json stay for the command. Without this CLI11 would reject the command words, and
  // ctl's own options have to come before the first command.
  ctl->prefix_command();
  ctl->formatter(std::make_shared<CtlFormatter>());
  ctl->footer("Commands (usbdisp ctl help COMMAND, or COMMAND --help, shows one with an example):\n" + CommandList() +
              "Every command takes --json: the run then prints one JSON document per command and line.\n"
              "Numbers are decimal or 0x hex; I2C device addresses are 7-bit. A mode: a number (see\n"
              "'modes'), WIDTHxHEIGHT[xBITS][@HZ] (60 Hz and 32 bits by default) or 'preferred'.");
}

void AddMachine(CommandLine& line) {
  CLI::App* machine = line.app.add_subcommand(
      "machine", "start a machine that keeps running: commands through 'ctl --connect', a live VNC view");
  line.machine = machine;
  AddMachineOptions(*machine, line.config, line.machineWords);
  AddClientOptions(*machine, line.machineWords);
  machine->add_option("--socket", line.machineOptions.socketPath,
                      "the control socket (default $XDG_RUNTIME_DIR/usbdisp.sock)")
      ->option_text("PATH");
  machine
      ->add_option("--vnc", line.vnc.address,
                   "serve the screen to VNC viewers on port 5900+DISPLAY (127.0.0.1 by default)")
      ->option_text("[HOST:]DISPLAY");
  // The pairing is stated in the help text only: no needs() ties the two, so the parser itself
  // accepts --web without --vnc. The same holds for --image with --at and --fast with --replay in
  // AddDemo.
  machine->add_flag("--web", line.vnc.web, "serve the noVNC page on port 5800+DISPLAY too (with --vnc)");
  machine
      ->add_option("--vnc-password-file", line.vnc.passwordFile,
                   "viewers must give the password on the file's first line (or in $USBDISP_VNC_PASSWORD)")
      ->option_text("FILE");
  machine->add_flag("--vnc-remote", line.vnc.remote, "allow a --vnc host that is not loopback (needs a password)");
  machine
      ->add_option("--desktop", line.desktopWords.display,
                   "carry X display :N to the adapter (none named: an Xvfb of our own with a terminal); "
                   "viewers type and point into it")
      ->expected(0, 1)
      ->option_text("[:N]");
}

void AddDemo(CommandLine& line) {
  CLI::App* demo = line.app.add_subcommand(
      "demo", "a display client draws an animated desktop; the adapter's screen is written as PNG");
  line.demo = demo;
  AddMachineOptions(*demo, line.config, line.machineWords);
  DemoOptions& options = line.demoOptions;
  DemoWords& words = line.demoWords;
  // Two names for one field. capture_default_str reads the field when it is called, so a default
  // has to be in DemoOptions or DemoWords before this function runs.
  demo->add_option("--out,--screenshot", options.out, "the adapter's screen at the end ('-': standard output)")
      ->option_text("FILE")
      ->capture_default_str();
  demo->add_option("--mode", words.mode, "the mode, as set-mode takes it (a number, WxH[xBITS][@HZ], preferred)")
      ->option_text("MODE")
      ->capture_default_str();
  demo->add_option("--frames", words.frames, "frames to draw after the first (a count)")
      ->option_text("COUNT")
      ->capture_default_str();
  demo->add_option("--every", words.every, "also write out-NNNN.png every N frames")->option_text("N");
  demo->add_option("--client-out", options.clientOut, "the client's desktop as drawn ('-': standard output)")
      ->option_text("FILE");
  demo->add_flag("--usb2", options.usb2, "tell the frame rate a USB 2.0 high-speed bus would allow");
  demo->add_flag("--compare", options.compare, "run the same frames plain and with --encoding, and print both");
  demo->add_option("--rotate", words.rotate, "quarter turns of the desktop (0-3)")->option_text("TURNS");
  demo->add_option("--mirror", words.mirror, "1 none, 2 left-right, 3 top-bottom")->option_text("MODE");
  demo->add_flag("--window", options.window, "an 800x600 desktop centred on the mode");
  demo->add_option("--video", words.video, "a test clip in an overlay window: 565, 24, 32 or yuv (the default)")
      ->expected(0, 1)
      ->option_text("[FORMAT]");
  demo->add_option("--image", options.image, "a PNG put on the screen at the end (with --at)")->option_text("FILE");
  demo->add_option("--at", options.at, "where the image goes on the desktop (with --image)")->option_text("X,Y,W,H");
  demo->add_flag("--bars", words.bars, "the bring-up demo instead: a mode set, colour bars and the mode set's trace");
  // Kept apart from ctl's option of the same name: this one fills the demo's words, ctl's fills
  // line.connection.
  demo->add_option("--connect", words.connect,
                   "draw through the active display client of a running 'usbdisp machine' (its socket PATH, or the "
                   "default) until Ctrl-C or --frames; the machine stays up")
      ->expected(0, 1)
      ->option_text("[PATH]");
  demo->add_option("--replay", line.desktopWords.replay.recording,
                   "play a desktop recording (usbdisp desktop record) instead of the animation")
      ->option_text("FILE");
  demo->add_flag("--fast", line.desktopWords.replay.asFastAsItGoes,
                 "with --replay: as fast as it goes, not at the recorded times");
}

void AddDesktop(CommandLine& line) {
  line.desktop = line.app.add_subcommand("desktop", "record an X display's screen as a desktop workload");
  // "usbdisp desktop" alone is a parse error. The pointer to record is not stored, since it is the
  // one subcommand that can follow; its values land in line.record.
  line.desktop->require_subcommand(1);
  CLI::App* record = line.desktop->add_subcommand(
      "record", "write the screen's damaged areas with their pixels and times, then the final frame");
  // A name without dashes makes this a positional argument, so NamedOptions passes over it.
  record->add_option("DISPLAY", line.record.display, "the X display, :N")->required();
  record->add_option("--seconds", line.record.seconds, "how long to record")->capture_default_str();
  record->add_option("--out", line.record.out, "the recording (gzip; the format is in desktop_recording.h)")
      ->option_text("FILE")
      ->required();
}

}  // namespace

// Carries two independent numbers: the tool's version and that of the control socket protocol.
std::string VersionText() {
  return fmt::format("usbdisp {} (control socket protocol {})", kToolVersion, protocol::kVersion);
}

// Shown as the help footer and, between .nf and .fi, in the man page, so the line breaks and
// indents are the final layout. No later line may begin with a dot or an apostrophe, which roff
// would read as a request.
std::string FirstMinutesText() {
  return "First five minutes:\n"
         "  usbdisp demo\n"
         "      a display client draws an animated desktop through the driver; the screen lands in demo.png\n"
         "  usbdisp ctl set-mode 1024x768 -- test-pattern -- status -- screenshot bars.png\n"
         "      one run of commands on a fresh machine: a mode, colour bars, the state, the picture\n"
         "  usbdisp machine --vnc 1 --web\n"
         "      a machine that keeps running: open the web view it prints in a browser, then steer it\n"
         "      from another terminal with 'usbdisp ctl --connect set-mode 800x600 -- test-pattern'\n"
         "More: usbdisp help ctl, usbdisp help COMMAND, and the man page usbdisp(1).";
}

std::unique_ptr<CommandLine> BuildCommandLine() {
  // On the heap because the options hold references into this object: handing over the unique_ptr
  // leaves its address unchanged, while a move of the object itself would leave them dangling.
  auto line = std::make_unique<CommandLine>();
  CLI::App& app = line->app;
  app.name("usbdisp");
  app.description("usbdisp: the USB display adapter's tool, run against an emulated adapter and the driver");
  app.set_version_flag("-V,--version", VersionText(), "print the version and exit");
  // A CLI11 subcommand copies its parent's footer when it is added, so setting it before the Add
  // calls puts this text under their help too. AddCtl then replaces it with the command list.
  app.footer(FirstMinutesText());
  AddCtl(*line);
  AddMachine(*line);
  AddDemo(*line);
  AddDesktop(*line);
  line->help = app.add_subcommand("help", "the usage of usbdisp, of ctl, machine, demo or desktop, or of one ctl command");
  // The topic is optional, and the parser takes any word for it.
  line->help->add_option("TOPIC", line->helpTopic, "ctl, machine, demo, desktop or a command of ctl");
  line->version = app.add_subcommand("version", "print the version");
  // Exactly one subcommand is required, so a bare "usbdisp" is a parse error.
  app.require_subcommand(1);
  return line;
}

}  // namespace tools
