// usbdisp.exe: the usbdisp tool on Windows. The same commands as on Linux,
// sent to the installed driver through the adapter's device interface.
//   usbdisp ctl COMMAND [ARGS] [-- COMMAND [ARGS]]...
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "tools/commands.h"
#include "tools/tool_error.h"
#include "tools/version.h"
#include "tools/windows/windows_channel.h"

namespace {

constexpr int kExitFailed = 1;  // a command or the adapter failed
constexpr int kExitUsage = 2;   // the command line is wrong

int Fail(const std::string& message, int code) {
  (void)std::fflush(stdout);
  (void)std::fprintf(stderr, "usbdisp: %s\n", message.c_str());
  return code;
}

// All words are parsed before the adapter is opened, so a mistake in a later command stops the run
// before the device sees the first one.
int RunCtl(const CLI::App& ctl) {
  const std::vector<std::string> words = ctl.remaining();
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
  // Declared outside the try block because the session in the next one refers to it; the adapter
  // stays open until this function returns.
  std::unique_ptr<tools::WindowsChannel> adapter;
  try {
    adapter = std::make_unique<tools::WindowsChannel>();
  } catch (const tools::ToolError& error) {
    return Fail(error.what(), kExitFailed);
  }
  try {
    tools::Session session{*adapter};
    tools::RunCommands(session, commands);
  } catch (const tools::FileError& error) {
    return Fail(error.what(), kExitUsage);
  } catch (const tools::ToolError& error) {
    return Fail(error.what(), kExitFailed);
  }
  return 0;
}

int Run(int argc, char** argv) {
  CLI::App app{"usbdisp: the USB display adapter's tool, through the installed driver"};
  app.require_subcommand(1);
  app.set_version_flag("--version", fmt::format("usbdisp {} (Windows)", tools::kToolVersion));
  CLI::App* ctl = app.add_subcommand("ctl", "run commands through the driver's I/O controls");
  ctl->prefix_command();
  ctl->footer("Usage: usbdisp ctl COMMAND [ARGS] [-- COMMAND [ARGS]]...\nCommands:\n" + tools::CommandList() +
              "Numbers are decimal or 0x hex. A mode: a number, or WIDTHxHEIGHT[@HZ][xBITS]\n"
              "(60 Hz and 32 bits by default), looked up in the catalogue and set by number.");
  if (argc == 1) return Fail("no command given (see 'usbdisp --help')", kExitUsage);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& helpOrVersion) {
    return app.exit(helpOrVersion);
  } catch (const CLI::ParseError& error) {
    return Fail(error.what(), kExitUsage);
  }
  return RunCtl(*ctl);
}

}  // namespace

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
