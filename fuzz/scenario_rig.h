// A fresh simulated machine around the emulated adapter for one scenario or
// sweep point, with the checks every run ends with: nothing hung, removal
// completed, no pool by tag, no IRP, MDL or system thread left, verifier
// silent. Failures are collected as text, never thrown.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/adapter.h"
#include "sim/display_client.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"

namespace usbdisp::fuzz {

class ScenarioRig {
 public:
  // serveOnSubmittingThread: the bus completes what the device answers at
  // once inside the dispatch call, instead of from its own thread.
  explicit ScenarioRig(bool serveOnSubmittingThread = false);
  ~ScenarioRig();
  ScenarioRig(const ScenarioRig&) = delete;
  ScenarioRig& operator=(const ScenarioRig&) = delete;

  sim::Machine& Machine() { return *machine_; }
  emu::Adapter& Adapter() { return adapter_; }

  // Records a failure unless the request completed.
  bool Completed(const sim::RequestResult& result, const std::string& what);
  void Fail(const std::string& what) { failures_.push_back(what); }

  // Add-device and start on a plugged cable; false (recorded) on failure.
  bool PlugAndStart();
  bool Present() const;
  // Takes the device away as the system does after the cable came out, or
  // by an orderly removal when it is still there.
  void TakeAway();
  // A tool's handle on the adapter (opened once present; kept across removal
  // until CloseHandle).
  plat::FileObject* Handle() const { return handle_; }
  void OpenHandle();
  void CloseHandle();

  // The client's desktop: small, so a whole update is a few transfers.
  static constexpr std::uint32_t kClientWidth = 640;
  static constexpr std::uint32_t kClientHeight = 480;
  // The primary display client: connected and registered, in a 640x480
  // 32-bit mode with its updates started. Built again once the device it
  // knew is gone. Null (and recorded) when it cannot get there.
  sim::KernelDisplayClient* Client();
  // Connected and registered only, for the operations that go on from there.
  sim::KernelDisplayClient* RegisteredClient();
  // Lets the client finish what it does on its own thread after a
  // notification, so the next step never removes the device under it.
  void SettleClient() {
    if (client_ != nullptr) client_->WaitForReactions();
  }
  // Waits until the bus has carried nothing for a while (the worker has
  // sent what it was given) or the cable came out; false past the deadline.
  bool WaitForQuietBus();

  // A second adapter beside the first, on its own bus port: started, its
  // own client showing a pattern, its worker idle. The operations and faults
  // go to the first adapter; Finish checks that the neighbour is still
  // there and shows its client's desktop unchanged.
  void AddNeighbour();

  // The closing checks; the failures of the whole run, empty when clean.
  std::vector<std::string> Finish();

 private:
  struct Neighbour {
    emu::Adapter adapter;
    sim::EmulatorDevice device{adapter};
    sim::Machine* machine = nullptr;
    std::unique_ptr<sim::KernelDisplayClient> client;
  };
  bool WaitForQuietBus(sim::Machine& machine);
  void CheckNeighbour();
  void RemoveNeighbour();

  emu::Adapter adapter_;
  sim::EmulatorDevice device_{adapter_};
  // Its device is on the machine's second bus: it goes after the machine.
  std::unique_ptr<Neighbour> neighbour_;
  std::unique_ptr<sim::Machine> machine_;
  plat::FileObject* handle_ = nullptr;
  // Kept until the device's removal: the driver holds the client's record.
  std::unique_ptr<sim::KernelDisplayClient> client_;
  std::vector<std::string> failures_;
  bool finished_ = false;
};

}  // namespace usbdisp::fuzz
