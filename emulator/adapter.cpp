/*
 * Carries bulk transfers into the device state and hands queued replies and copies of that state
 * back out. An OUT transfer goes either to the command decoder, which may queue replies in
 * state_.replies, or to the pixel stream, which writes frame memory and marks damage; a later IN
 * transfer drains the oldest reply. The mutex around state_ is not recursive, so a method holding
 * it must not call another method that locks. The descriptors depend on the const options alone
 * and take no lock.
 */
#include "emulator/adapter.h"

#include <algorithm>
#include <cstring>

#include "emulator/bandwidth_model.h"
#include "emulator/command_decoder.h"
#include "emulator/display_state.h"
#include "emulator/edid.h"
#include "emulator/png_writer.h"
#include "emulator/protocol.h"
#include "emulator/register_access.h"
#include "emulator/scan_out.h"
#include "emulator/usb_descriptors.h"
#include "emulator/video_timing.h"

namespace emu {

// options_ is declared before state_, so it is already filled when state_ is built from it. The
// parameter has been moved from by then and must not be read in the body.
Adapter::Adapter(AdapterOptions options) : options_(std::move(options)), state_(options_) {
  if (!options_.edid.empty() && options_.edid.size() < kEdidBlockLength) {
    state_.diag.Event("EDID of " + std::to_string(options_.edid.size()) + " bytes padded with zeros to 128");
  }
}

std::vector<std::uint8_t> Adapter::DeviceDescriptor() const { return BuildDeviceDescriptor(options_); }

std::vector<std::uint8_t> Adapter::ConfigurationDescriptor(std::uint8_t index) const {
  return BuildConfigurationDescriptor(options_, index);
}

BulkResult Adapter::BulkOut(std::uint8_t endpoint, const std::uint8_t* data, size_t length) {
  std::lock_guard lock(mutex_);
  // A null pointer becomes an empty transfer: the command decoder reports an empty packet, and the
  // pixel stream is not fed.
  if (data == nullptr) length = 0;
  const bool present = HasEndpoint(options_, endpoint);
  // An endpoint the options lack is mapped to 0, which matches neither case, so it stalls like an
  // unknown number.
  switch (present ? endpoint : 0) {
    case protocol::kCommandEndpoint:
      ++state_.diag.counters.packets;
      DecodeCommand(state_, options_, data, length);
      break;
    case protocol::kDataEndpoint:
      ++state_.diag.counters.packets;
      ++state_.diag.counters.dataTransfers;
      if (length != 0) {
        // Rebuilt for each transfer because a command may have changed the display registers since
        // the last one. The watched memory keeps a reference to it, so it must live until Feed
        // returns.
        const MemoryView view = ViewOf(ReadDisplay(state_));
        WatchedMemory memory{state_.frame, state_.damage, view};
        state_.stream.Feed(data, length, CurrentFrameSettings(state_), memory, state_.diag);
      }
      break;
    default:
      ++state_.diag.counters.stalls;
      state_.diag.Error(Fault::UnknownEndpoint, "OUT transfer to endpoint " + Hex8(endpoint) + " stalled");
      return {BulkStatus::Stall, 0};
  }
  if (options_.bandwidthModel) {
    // Started packets are charged whole: 1025 bytes at 512 per packet make 3 packets, 3 * 9615 =
    // 28845 ns at high speed. An empty transfer costs one packet.
    state_.diag.counters.busTimeNs += BulkTransferTimeNs(length, BulkMaxPacketSize(options_), options_.fullSpeed);
  }
  return {BulkStatus::Ok, length};
}

BulkResult Adapter::BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, size_t capacity) {
  std::lock_guard lock(mutex_);
  if (endpoint != protocol::kReplyEndpoint || !HasEndpoint(options_, endpoint)) {
    ++state_.diag.counters.stalls;
    state_.diag.Error(Fault::UnknownEndpoint, "IN transfer from endpoint " + Hex8(endpoint) + " stalled");
    return {BulkStatus::Stall, 0};
  }
  if (state_.replies.empty()) return {BulkStatus::NoData, 0};
  if (buffer == nullptr) capacity = 0;
  auto& reply = state_.replies.front();
  const size_t n = std::min(capacity, reply.size());
  if (n != 0) std::memcpy(buffer, reply.data(), n);
  // Only the bytes handed out are removed, so a 512-byte reply read 64 at a time takes eight
  // calls. A zero capacity returns Ok with 0 bytes and leaves the reply queued.
  reply.erase(reply.begin(), reply.begin() + static_cast<ptrdiff_t>(n));
  if (reply.empty()) state_.replies.pop_front();
  state_.diag.counters.replyBytesRead += n;
  if (options_.bandwidthModel) {
    state_.diag.counters.busTimeNs += BulkTransferTimeNs(n, BulkMaxPacketSize(options_), options_.fullSpeed);
  }
  return {BulkStatus::Ok, n};
}

void Adapter::PowerDown() {
  std::lock_guard lock(mutex_);
  state_.PowerOn();
  state_.diag.Event("power down: volatile state lost");
}

void Adapter::Reset() {
  std::lock_guard lock(mutex_);
  state_.PowerOn();
  state_.configWords.fill(kErasedConfigWord);
  state_.i2c.Erase();
  // Cleared last, so nothing the steps above may record survives the reset.
  state_.diag.Clear();
}

std::uint8_t Adapter::Register(uint16_t address) const {
  std::lock_guard lock(mutex_);
  return reg::Contains(address) ? PeekRegister(state_, address) : 0;
}

std::vector<std::uint8_t> Adapter::FrameMemory(uint32_t address, size_t length) const {
  std::lock_guard lock(mutex_);
  return state_.frame.Read(address, length);
}

size_t Adapter::ReadFrameMemory(uint32_t address, std::uint8_t* out, size_t length) const {
  std::lock_guard lock(mutex_);
  return state_.frame.ReadInto(address, out, length);
}

std::optional<VideoMode> Adapter::DecodeVideoMode() const {
  std::lock_guard lock(mutex_);
  // The emu:: qualifier selects the free function; unqualified, the name would find this member
  // first.
  return emu::DecodeVideoMode(state_.registers);
}

Image Adapter::ScanOut() const {
  std::lock_guard lock(mutex_);
  return ComposeScanOut(state_);
}

// ScanOut releases the mutex when it returns, so the file is written without blocking transfers.
// Taking the lock here too would lock it twice on one thread.
bool Adapter::WritePng(const std::string& path) const { return WritePngFile(ScanOut(), path); }

std::vector<DamageRect> Adapter::TakeDamage() {
  std::lock_guard lock(mutex_);
  // The size is read under the same lock as Take, so a mode change cannot fall between the two.
  const PictureLayout layout = ReadPictureLayout(state_);
  return state_.damage.Take(layout.width, layout.height);
}

std::vector<std::string> Adapter::TakeEvents() {
  std::lock_guard lock(mutex_);
  return state_.diag.TakeEvents();
}

Adapter::Counters Adapter::GetCounters() const {
  std::lock_guard lock(mutex_);
  return state_.diag.counters;
}

std::array<std::uint8_t, 768> Adapter::ColourTable() const {
  std::lock_guard lock(mutex_);
  return state_.colourTable;
}

uint16_t Adapter::ConfigWord(std::uint8_t index) const {
  std::lock_guard lock(mutex_);
  return state_.configWords[index];
}

std::vector<uint16_t> Adapter::ConfigWords() const {
  std::lock_guard lock(mutex_);
  return {state_.configWords.begin(), state_.configWords.end()};
}

std::uint8_t Adapter::PinControl(std::uint8_t index) const {
  std::lock_guard lock(mutex_);
  return index < state_.pinControl.size() ? state_.pinControl[index] : 0;
}

std::vector<std::uint8_t> Adapter::I2cDeviceMemory(std::uint8_t address) const {
  std::lock_guard lock(mutex_);
  const I2cRegisterDevice* device = state_.i2c.Device(address);
  if (device == nullptr) return {};
  return {device->Memory().begin(), device->Memory().end()};
}

uint32_t Adapter::OverlayBufferAddress(unsigned buffer) const {
  std::lock_guard lock(mutex_);
  return buffer < state_.overlayBuffer.size() ? state_.overlayBuffer[buffer] : 0;
}

uint32_t Adapter::DataPipeTimeout() const {
  std::lock_guard lock(mutex_);
  return state_.dataPipeTimeout;
}

size_t Adapter::PendingReplies() const {
  std::lock_guard lock(mutex_);
  return state_.replies.size();
}

bool Adapter::StreamBetweenRectangles() const {
  std::lock_guard lock(mutex_);
  return state_.stream.BetweenRectangles();
}

}  // namespace emu
