/*
 * Runs one machine from start to teardown and blocks in its socket service until there is a reason
 * to stop. The stop signals are blocked first, then the machine, the optional desktop and view,
 * and the service come up in that order. The inner block ends before the last message, so the
 * machine has been destroyed by the time that message is printed.
 */
#include "tools/machine_command.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "tools/desktop_carrier.h"
#include "tools/machine_service.h"
#include "tools/status_line.h"
#include "tools/unix_socket.h"

namespace tools {

void RunMachine(const MachineConfig& config, const MachineRunOptions& options) {
  const std::string socketPath = options.socketPath.empty() ? PrepareDefaultSocketPath() : options.socketPath;
  // Before the machine's threads exist, so that they all leave the signals to this one.
  SignalWatch signals;
  {
    EmbeddedMachine machine(config);
    std::unique_ptr<DesktopCarrier> desktop;
    if (options.desktop) desktop = std::make_unique<DesktopCarrier>(machine, *options.desktop);
    std::unique_ptr<VncView> view;
    std::unique_ptr<StatusLine> status;
    ServiceOptions serviceOptions;
    serviceOptions.socketPath = socketPath;
    serviceOptions.quitFromTerminal = true;
    // Captures the pointer itself by reference: it is still empty when the service receives these
    // options, and is filled later if output goes to a terminal.
    serviceOptions.tick = [&status] {
      if (status) status->Tick();
    };
    // The view first: once the socket answers, everything is up.
    if (options.vnc) {
      view = std::make_unique<VncView>([&machine] { return machine.ScanOut(); }, *options.vnc,
                                       desktop ? desktop->Input() : VncInput{});
    }
    MachineService service(machine, serviceOptions, signals);

    fmt::print("machine running; control socket {}\n", socketPath);
    if (view) fmt::print("VNC view on {}:{} (display :{})\n", options.vnc->address.host, view->Port(),
                         options.vnc->address.display);
    if (view && options.vnc->web) fmt::print("web view: {}\n", view->WebUrl());
    if (desktop) {
      fmt::print("desktop: X display {} ({}x{}{}) through the primary display client\n", desktop->Display(),
                 desktop->Width(), desktop->Height(), desktop->StartedServer() ? ", Xvfb with a terminal, started here" : "");
    }
    fmt::print("stop it with 'usbdisp ctl --connect {} quit', Ctrl-C, or 'quit' typed here\n", socketPath);
    // Output to a pipe or file is block-buffered, so without this a reader waiting for the socket
    // path could see nothing while the service runs.
    std::fflush(stdout);
    if (::isatty(STDOUT_FILENO) == 1) {
      status = std::make_unique<StatusLine>(machine, view ? std::function<std::uint64_t()>([&view] {
        return view->Frames();
      })
                                                          : std::function<std::uint64_t()>());
    }

    const std::string reason = service.Run();
    if (status) status->Finish();
    fmt::print("{}: stopping\n", reason);
    std::fflush(stdout);
    // The order matters: the status line reads the view's frame count, and the view uses the
    // desktop's input and the machine's picture.
    status.reset();
    view.reset();
    desktop.reset();
  }
  fmt::print("removed and unloaded; no pool left allocated\n");
}

}  // namespace tools
