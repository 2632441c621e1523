// A display client as a kernel-mode display driver is one: it asks the
// adapter's device for its device object and its function table with the
// client control codes (as a kernel requester), registers its record
// through slot 7, draws into a frame buffer of the mode's depth and posts
// the rectangles it changed. It follows the driver's Notify events (stops
// drawing while the adapter is unavailable, sets its mode again after the
// adapter returns to full power) and registers again when the display is
// attached.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "public/client_records.h"
#include "sim/machine.h"
#include "sim/worker_thread.h"

namespace sim {

enum class ClientRole : std::uint8_t { Primary, Secondary };

// A colour table as slot 2 takes it: 256 reds, 256 greens, 256 blues.
constexpr std::size_t kColorTableBytes = 768;

// A colour as blue, green and red bytes; stored in the frame buffer's depth.
struct Colour {
  std::uint8_t Blue;
  std::uint8_t Green;
  std::uint8_t Red;
};

class KernelDisplayClient {
 public:
  KernelDisplayClient(Machine& machine, ClientRole role);
  // Stops the updates this client started (unless the device was removed)
  // and stops listening. The driver holds the record until a detach or the
  // device's removal, so a registered client must outlive both.
  ~KernelDisplayClient();
  KernelDisplayClient(const KernelDisplayClient&) = delete;
  KernelDisplayClient& operator=(const KernelDisplayClient&) = delete;

  // Gets the device object and this role's table; the status of the first
  // request that failed.
  plat::NtStatus Connect();
  // Slot 7 with this client's record.
  bool Register();
  // Slot 1, then a frame buffer for the mode (turned with the record's
  // rotation). Updates that were on are stopped around the change and
  // restarted on the new buffer. False for a mode the catalogue lacks.
  bool SetMode(std::uint32_t modeNumber);
  // A desktop smaller than the mode (a source window centred on it): the
  // next SetMode sizes the frame buffer to it instead of the mode.
  void SetDesktopSize(std::uint32_t width, std::uint32_t height);
  // Keeps the frame buffer at least this long, whatever the mode: for a
  // caller that states source sizes larger than the mode's desktop. Bytes
  // past the desktop are never drawn.
  void KeepFrameAtLeast(std::size_t bytes);
  // Slot 2: the colour table of an 8-bit desktop (runs of 256 reds, greens
  // and blues). Loaded again whenever the client sets its mode after a
  // power-up, since the adapter comes back with an empty table.
  void LoadColorTable(std::span<const std::uint8_t, kColorTableBytes> table);
  bool StartUpdates();  // slot 4 with the frame buffer
  // Returns once the client has finished reacting to the notifications it
  // got so far (a power-up sets its mode again from its own thread).
  void WaitForReactions() { reactions_->Drain(); }
  bool StopUpdates();   // slot 5

  // Drawing into the frame buffer (clipped to it) and posting (slot 6).
  // Nothing is drawn or posted while the adapter is unavailable.
  void Fill(const usbdisp::UpdateRectangle& area, Colour colour);
  void Post(const usbdisp::UpdateRectangle& area);
  void FillAndPost(const usbdisp::UpdateRectangle& area, Colour colour);
  // Copies pixels already in the frame buffer's format (the area's rows one
  // after another) into the frame, clipped to it; false when `pixels` is
  // not exactly the area's size. Nothing is drawn while the adapter is
  // unavailable.
  bool Blit(const usbdisp::UpdateRectangle& area, std::span<const std::uint8_t> pixels);

  const usbdisp::ClientFunctionTable& Table() const { return table_; }
  plat::DeviceObject* Device() const { return device_; }
  usbdisp::DisplayClient& Record() { return holder_.record; }
  bool Drawing() const { return drawing_.load(); }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  std::uint32_t BitsPerPixel() const { return bitsPerPixel_; }
  // The mode set last through slot 1, if any.
  std::optional<std::uint32_t> ModeNumber() const {
    std::lock_guard guard(mutex_);
    return modeSet_ ? std::optional(modeNumber_) : std::nullopt;
  }
  // From a start until a stop succeeds (or a detach).
  bool Updating() const {
    std::lock_guard guard(mutex_);
    return updating_;
  }
  const std::vector<std::uint8_t>& FrameBuffer() const { return frame_; }
  // For drawing code of its own; valid until the next SetMode.
  std::uint8_t* Pixels() {
    std::lock_guard guard(mutex_);
    drawnBytes_ = frame_.size();
    return frame_.data();
  }
  // Notify codes received, in order.
  std::vector<std::uint32_t> Events() const;
  // The device it connected to is still on the machine.
  bool Usable() const {
    return device_ != nullptr && !removed_.load() && machine_.FunctionDevice() == device_;
  }
  // Attach notifications answered by registering.
  int AttachesAnswered() const { return attachesAnswered_.load(); }

 private:
  // The record the driver holds; the client is found from it in Notify.
  struct RecordHolder {
    usbdisp::DisplayClient record;
    KernelDisplayClient* owner;
  };
  static void OnNotify(usbdisp::DisplayClient* record, std::uint32_t eventCode, std::uint32_t reserved);
  void OnEvent(std::uint32_t eventCode);
  void OnTargetChange(const plat::Guid& event);
  std::uint32_t TableCode() const;
  void StorePixel(std::size_t offset, Colour colour);
  void SendColorTable();  // the table last loaded, if any

  Machine& machine_;
  ClientRole role_;
  RecordHolder holder_{};
  plat::DeviceObject* device_ = nullptr;
  usbdisp::ClientFunctionTable table_{};
  std::uint32_t modeNumber_ = 0;
  bool modeSet_ = false;
  std::optional<std::array<std::uint8_t, kColorTableBytes>> colorTable_;
  bool updating_ = false;  // from a start until a stop succeeds: the driver may read frame_
  std::size_t frameFloor_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t bitsPerPixel_ = 0;
  std::uint32_t desktopWidth_ = 0;  // 0: the mode's size
  std::uint32_t desktopHeight_ = 0;
  std::vector<std::uint8_t> frame_;
  // frame_ past this many bytes was never drawn and is still zero, so a
  // mode set clears only what was drawn.
  std::size_t drawnBytes_ = 0;
  std::atomic<bool> drawing_{true};
  std::atomic<bool> removed_{false};  // the device object is gone
  std::atomic<int> attachesAnswered_{0};
  // Guards the frame buffer and the mode against the client's own threads.
  mutable std::recursive_mutex mutex_;
  mutable std::mutex eventsMutex_;
  std::vector<std::uint32_t> events_;
  int subscription_ = 0;
  // Reactions that call the driver run here, never inside Notify.
  std::unique_ptr<WorkerThread> reactions_ = std::make_unique<WorkerThread>();
};

}  // namespace sim
