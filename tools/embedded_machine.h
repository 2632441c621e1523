// The machine the tool talks to, in-process: the adapter emulator on the
// simulated bus, the driver loaded with the chosen settings, the adapter
// plugged in and started, a handle opened as an administrator, and the
// trace, pcap and per-endpoint observers on the bus.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/adapter.h"
#include "sim/display_client.h"
#include "sim/emulator_device.h"
#include "sim/hex_trace.h"
#include "sim/machine.h"
#include "sim/pcap_writer.h"
#include "tools/client_desk.h"
#include "tools/device_channel.h"
#include "tools/endpoint_summary.h"

namespace tools {

struct MachineConfig {
  std::string tracePath;  // "-" for standard output; empty for none
  std::string pcapPath;
  std::string edidPath;
  bool edidRaw = false;   // the --edid file's bytes as they are, checked for nothing
  bool noMonitor = false;
  bool noCompanion = false;
  bool fullSpeed = false;
  std::optional<std::uint8_t> ddrPhase;
  std::optional<std::uint32_t> ep2Timeout;
  std::optional<std::uint32_t> updateEncoding;  // 0 plain, 1 skip, 2 stretch
  // The PixelKernels setting: 0 chooses per processor, 1 to 4 force
  // portable, ssse3, avx2 or gather.
  std::optional<std::uint32_t> pixelKernels;
  // Display clients present from the start, as on a system whose display
  // driver is loaded: connected and registered, no mode set.
  bool primaryClient = false;
  bool secondaryClient = false;
};

class EmbeddedMachine : public DeviceChannel {
 public:
  // Throws ToolError when a file cannot be opened or the adapter does not start.
  explicit EmbeddedMachine(const MachineConfig& config);
  // Closes the handle, removes the adapter and unloads the driver.
  ~EmbeddedMachine();
  EmbeddedMachine(const EmbeddedMachine&) = delete;
  EmbeddedMachine& operator=(const EmbeddedMachine&) = delete;

  using DeviceChannel::Control;
  // On the open handle; throws ToolError once the adapter is gone.
  ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input,
                        std::vector<std::uint8_t> output) override;
  void Event(MachineEvent event) override;
  std::optional<emu::VideoMode> VideoMode() override { return adapter_.DecodeVideoMode(); }
  emu::Image ScanOut() override { return adapter_.ScanOut(); }
  std::optional<std::uint32_t> CurrentModeNumber() override;
  void Quit() override;
  std::vector<std::uint8_t> Client(const ClientCall& call) override;
  MachineActivity Activity() override;

  // Closes the handle and removes the adapter now (the destructor does it
  // otherwise); the machine's own display clients go after the removal, as
  // the driver holds their records until then.
  void RemoveAdapter();

  emu::Adapter& Adapter() { return adapter_; }
  sim::Machine& Machine() { return *machine_; }
  const EndpointSummary& Summary() const { return summary_; }

 private:
  void OpenHandle();
  void CloseHandle();
  void RequirePresent() const;
  void Plug();
  void NoteModeSet(std::uint32_t code, std::span<const std::uint8_t> input);
  void AwaitWorkerPasses();
  // Connects and registers the configured clients; throws ToolError.
  void StartClients();
  std::unique_ptr<sim::KernelDisplayClient> StartClient(sim::ClientRole role);
  void ForgetClients();

  struct FileCloser {
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
  };

  // The observers come first so that they outlive the machine's bus.
  emu::Adapter adapter_;
  sim::EmulatorDevice device_{adapter_};
  std::ofstream pcapFile_;
  std::unique_ptr<std::FILE, FileCloser> traceFile_;
  std::unique_ptr<sim::HexTraceWriter> trace_;
  std::unique_ptr<sim::PcapWriter> pcap_;
  EndpointSummary summary_;
  std::unique_ptr<sim::Machine> machine_;
  bool primaryClient_;
  bool secondaryClient_;
  // After the machine, so that they unsubscribe before it goes.
  std::unique_ptr<sim::KernelDisplayClient> primary_;
  std::unique_ptr<sim::KernelDisplayClient> secondary_;
  ClientDesk desk_;
  plat::FileObject* file_ = nullptr;
  bool removed_ = false;
  bool asleep_ = false;
  // Read by the live view's thread while requests set it.
  std::atomic<std::int64_t> modeNumber_{kNoMode};
  static constexpr std::int64_t kNoMode = -1;
};

}  // namespace tools
