/*
 * Holds one heap-allocated emulator instance and turns its vectors, optionals and result structs
 * into caller-supplied buffers and plain values. CreateAdapter must come before the descriptor,
 * transfer and report calls, which use the instance without a check; ScreenAnswer and
 * VideoModeAnswer instead answer zero bytes when there is none. Bulk transfers in both directions
 * pass through FromResult, and BulkOut also feeds the byte count that DataPipeBytes reads.
 */
#include "rigs/windows/wine/emulated_adapter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "emulator/adapter.h"
#include "emulator/byte_order.h"
#include "emulator/usb_configuration.h"
#include "rigs/windows/screen_wire.h"

namespace winebus {
namespace {

// One adapter per bus driver (the bus enumerates exactly one child). A plain
// pointer: nothing runs static constructors or destructors in a driver image.
emu::Adapter* gAdapter = nullptr;

emu::Adapter* Instance() { return gAdapter; }

constexpr uint8_t kDataEndpoint = 0x02;
// Atomic so that one thread can poll it while another is in BulkOut. Neither CreateAdapter nor
// DestroyAdapter resets it, so compare two readings instead of expecting a start from zero.
std::atomic<uint64_t> gDataPipeBytes{0};

// Cuts the answer off at `capacity` without an error; the return value is the number of bytes
// stored.
size_t CopyOut(const std::vector<uint8_t>& bytes, uint8_t* buffer, size_t capacity) {
  const size_t n = std::min(bytes.size(), capacity);
  std::copy_n(bytes.begin(), n, buffer);
  return n;
}

Transfer FromResult(const emu::BulkResult& result, size_t* done) {
  *done = result.length;
  switch (result.status) {
    case emu::BulkStatus::Ok:
      return Transfer::Ok;
    case emu::BulkStatus::Stall:
      return Transfer::Stall;
    case emu::BulkStatus::NoData:
      // Leaves the switch for the shared return below, which also gives a defined answer for a
      // value outside the enumeration.
      break;
  }
  return Transfer::NoData;
}

}  // namespace

void CreateAdapter() { gAdapter = new emu::Adapter(); }
void DestroyAdapter() {
  delete gAdapter;
  // Cleared so that ScreenAnswer and VideoModeAnswer find null afterwards, not a dangling pointer.
  gAdapter = nullptr;
}

bool AdapterIds(unsigned* vendor, unsigned* product, unsigned* deviceClass) {
  // Standard device-descriptor offsets.
  constexpr size_t kDeviceClassOffset = 4;
  constexpr size_t kVendorIdOffset = 8;
  constexpr size_t kProductIdOffset = 10;
  constexpr size_t kLength = 18;
  const std::vector<uint8_t> d = Instance()->DeviceDescriptor();
  // Checked before any offset is read; on false the outputs are untouched. The IDs are
  // little-endian, so bytes 0x34 0x12 at offset 8 read as 0x1234.
  if (d.size() < kLength) return false;
  *vendor = emu::ReadLe16(&d[kVendorIdOffset]);
  *product = emu::ReadLe16(&d[kProductIdOffset]);
  if (deviceClass != nullptr) *deviceClass = d[kDeviceClassOffset];
  return true;
}

bool DescriptorAnswer(uint8_t type, uint8_t index, uint8_t* buffer, size_t capacity, size_t* copied) {
  const std::vector<uint8_t> bytes = emu::DescriptorAnswer(*Instance(), type, index);
  *copied = CopyOut(bytes, buffer, capacity);
  // Judged by the emulator's answer, not by what was copied: a descriptor read with capacity 0
  // still returns true, with `copied` at 0.
  return !bytes.empty();
}

bool ConfigurationInterface(const uint8_t* given, uint8_t number, uint8_t alternateSetting, InterfaceAnswer* answer) {
  const std::optional<emu::ConfigurationDescription> configuration = emu::SelectedConfiguration(*Instance(), given);
  if (!configuration) return false;
  const emu::InterfaceDescription* interface = emu::FindInterface(*configuration, number, alternateSetting);
  // The pipe limit must be tested before the loop below, which fills a fixed array of kMaxPipes
  // entries. Nothing has been written to `answer` when this fails.
  if (interface == nullptr || interface->endpoints.size() > kMaxPipes) return false;
  answer->interfaceClass = interface->interfaceClass;
  answer->subClass = interface->interfaceSubClass;
  answer->protocol = interface->interfaceProtocol;
  answer->pipeCount = interface->endpoints.size();
  for (size_t p = 0; p < answer->pipeCount; ++p) {
    const emu::EndpointDescription& endpoint = interface->endpoints[p];
    answer->pipes[p] = {endpoint.address, emu::PipeType(endpoint), emu::PipeMaxPacketSize(endpoint), endpoint.interval};
  }
  return true;
}

Transfer BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* done) {
  const Transfer result = FromResult(Instance()->BulkOut(endpoint, data, length), done);
  // Adds the bytes the emulator took, which FromResult has just stored in `done`, not the length
  // offered: if 100 of 512 bytes are taken, the count grows by 100.
  if (endpoint == kDataEndpoint) gDataPipeBytes.fetch_add(*done);
  return result;
}

uint64_t DataPipeBytes() { return gDataPipeBytes.load(); }

Transfer BulkIn(uint8_t endpoint, uint8_t* buffer, size_t capacity, size_t* done) {
  return FromResult(Instance()->BulkIn(endpoint, buffer, capacity), done);
}

bool WriteReport(const char* path) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  const emu::Adapter& adapter = *Instance();
  const emu::AdapterCounters c = adapter.GetCounters();
  std::fprintf(file, "commandPackets %llu\nregisterWrites %llu\nregisterReads %llu\nreplies %llu\n"
               "i2cTransfers %llu\nrectangles %llu\nprotocolErrors %llu\nstalls %llu\n",
               static_cast<unsigned long long>(c.commandPackets), static_cast<unsigned long long>(c.registerWrites),
               static_cast<unsigned long long>(c.registerReads), static_cast<unsigned long long>(c.replies),
               static_cast<unsigned long long>(c.i2cTransfers), static_cast<unsigned long long>(c.rectangles),
               static_cast<unsigned long long>(c.protocolErrors), static_cast<unsigned long long>(c.stalls));
  std::fprintf(file, "dataPipeTimeout %#x\n", adapter.DataPipeTimeout());
  // The report has no mode line when the registers decode to no video mode, so a reader must treat
  // that line as optional.
  if (const std::optional<emu::VideoMode> mode = adapter.DecodeVideoMode()) {
    std::fprintf(file, "video mode %ux%u %.0f Hz\n", mode->hActive, mode->vActive, mode->frameRateHz);
  }
  for (const std::string& event : Instance()->TakeEvents()) std::fprintf(file, "event %s\n", event.c_str());
  // Buffered text may reach the disk only at the close, so a failed close means the report may be
  // incomplete.
  return std::fclose(file) == 0;
}

bool WriteScreen(const char* path) { return Instance()->WritePng(path); }

size_t ScreenAnswer(uint8_t* buffer, size_t capacity, size_t* needed) {
  *needed = 0;
  if (Instance() == nullptr) return 0;
  const std::vector<uint8_t> answer = EncodeScreen(Instance()->ScanOut());
  *needed = answer.size();
  // A short buffer gets no partial pixels. `needed` is already set, so the caller can come back
  // with enough room, and CopyOut still caps the copy if even the header does not fit.
  if (capacity < answer.size()) return CopyOut({answer.begin(), answer.begin() + kScreenHeaderBytes}, buffer, capacity);
  return CopyOut(answer, buffer, capacity);
}

size_t VideoModeAnswer(uint8_t* buffer, size_t capacity) {
  if (Instance() == nullptr) return 0;
  return CopyOut(EncodeVideoMode(Instance()->DecodeVideoMode()), buffer, capacity);
}

}  // namespace winebus
