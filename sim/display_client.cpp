/*
 * Keeps a frame buffer that the driver's update worker reads while the client draws into it.
 * Connect fetches the device object and function table that the later driver calls go through;
 * SetMode then sizes the buffer, StartUpdates hands its address to the driver, and Fill or Blit
 * followed by Post changes pixels and reports them. The mutex is recursive because these methods
 * call one another with it held. The flags drawing_ and removed_ are atomics instead, so that a
 * Notify call can change them without waiting for a thread that holds the mutex.
 */
#include "sim/display_client.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "public/display_modes.h"
#include "public/ioctl_codes.h"

namespace sim {

namespace {

constexpr std::uint32_t kBitsPerByte = 8;
constexpr std::uint32_t kQuarterTurn = 1;
constexpr std::uint32_t kThreeQuarterTurns = 3;

const usbdisp::PublishedMode* FindMode(std::uint32_t modeNumber) {
  for (const usbdisp::PublishedMode& mode : usbdisp::kPublishedModes) {
    if (mode.Number == modeNumber) return &mode;
  }
  return nullptr;
}

// The two GUID types are distinct, so they are compared field by field.
bool SameGuid(const plat::Guid& guid, const usbdisp::NotificationGuid& known) {
  return guid.Data1 == known.Data1 && guid.Data2 == known.Data2 && guid.Data3 == known.Data3 &&
         std::memcmp(guid.Data4, known.Data4, sizeof guid.Data4) == 0;
}

// 5-6-5 with red in the high bits, as the adapter's 16-bit format.
std::uint16_t Pack565(Colour colour) {
  // Each channel loses its low bits. Red 255, green 128, blue 8 become 31, 32 and 1, which pack to
  // 0xF800 | 0x0400 | 0x0001 = 0xFC01.
  return static_cast<std::uint16_t>((colour.Red >> 3) << 11 | (colour.Green >> 2) << 5 | colour.Blue >> 3);
}

}  // namespace

KernelDisplayClient::KernelDisplayClient(Machine& machine, ClientRole role) : machine_(machine), role_(role) {
  holder_.record.Notify = OnNotify;
  holder_.owner = this;
  subscription_ = machine_.Notifications().Subscribe(
      machine_.PhysicalDevice(),
      [this](const plat::Guid& event, const std::vector<std::uint8_t>&) { OnTargetChange(event); });
}

KernelDisplayClient::~KernelDisplayClient() {
  machine_.Notifications().Unsubscribe(subscription_);
  // The worker goes before the lock is taken: a queued power-up reaction locks mutex_ itself, so
  // waiting for it with the mutex held could deadlock.
  reactions_.reset();
  std::lock_guard guard(mutex_);
  // The worker must not read a frame buffer that is about to be freed.
  if (updating_ && Usable()) table_.StopUpdates(device_);
}

std::uint32_t KernelDisplayClient::TableCode() const {
  return role_ == ClientRole::Primary ? usbdisp::kIoctlGetPrimaryTable : usbdisp::kIoctlGetSecondaryTable;
}

plat::NtStatus KernelDisplayClient::Connect() {
  std::uintptr_t address = 0;
  RequestResult result = machine_.Io().KernelIoControl(
      usbdisp::kIoctlGetDeviceObject, {}, std::span(reinterpret_cast<std::uint8_t*>(&address), sizeof address));
  if (!result.completed) return plat::kStatusTimeout;
  if (!plat::NtSuccess(result.status)) return result.status;
  usbdisp::ClientFunctionTable table{};
  result = machine_.Io().KernelIoControl(TableCode(), {},
                                         std::span(reinterpret_cast<std::uint8_t*>(&table), sizeof table));
  if (!result.completed) return plat::kStatusTimeout;
  if (!plat::NtSuccess(result.status)) return result.status;
  // Both values are stored together and only after both requests succeeded, so a failed reconnect
  // leaves the earlier device and table in place.
  std::lock_guard guard(mutex_);
  device_ = reinterpret_cast<plat::DeviceObject*>(address);
  table_ = table;
  return plat::kStatusSuccess;
}

bool KernelDisplayClient::Register() {
  std::lock_guard guard(mutex_);
  return Usable() && table_.RegisterClient(device_, &holder_.record);
}

bool KernelDisplayClient::SetMode(std::uint32_t modeNumber) {
  const usbdisp::PublishedMode* mode = FindMode(modeNumber);
  std::lock_guard guard(mutex_);
  if (mode == nullptr || !Usable()) return false;
  const bool wasUpdating = updating_;
  // The driver holds the address given to StartUpdates, and the resize below may move the bytes,
  // so the stop has to come first.
  if (wasUpdating) StopUpdates();
  table_.SetMode(device_, modeNumber);
  modeNumber_ = modeNumber;
  modeSet_ = true;
  // The record is shared with the driver, so the rotation is read atomically, and once, so that
  // width and height follow the same value. A 1024x768 mode gives 768x1024 at rotation 1 or 3 and
  // stays 1024x768 otherwise. A nonzero desktop width or height overrides its own dimension,
  // already in turned terms.
  const std::uint32_t rotation = __atomic_load_n(&holder_.record.Rotation, __ATOMIC_ACQUIRE);
  const bool turned = rotation == kQuarterTurn || rotation == kThreeQuarterTurns;
  width_ = desktopWidth_ != 0 ? desktopWidth_ : turned ? mode->Height : mode->Width;
  height_ = desktopHeight_ != 0 ? desktopHeight_ : turned ? mode->Width : mode->Height;
  bitsPerPixel_ = mode->BitsPerPixel;
  // Widened before multiplying, so the product is not cut to 32 bits. 1024x768 at 32 bits gives
  // 1024 * 768 * 4 = 3,145,728 bytes.
  const std::size_t desktopBytes = static_cast<std::size_t>(width_) * height_ * (bitsPerPixel_ / kBitsPerByte);
  frame_.resize(std::max(desktopBytes, frameFloor_));
  // Bytes that resize adds are zero already, so clearing stops at the drawn mark. With a floor of
  // 1000, a desktop of 400 bytes and 700 drawn, bytes 0 to 399 are cleared and the mark stays at
  // 700, because 400 to 699 are still dirty. A later desktop of 800 bytes clears all 700 and
  // resets the mark to 0.
  drawnBytes_ = std::min(drawnBytes_, frame_.size());
  std::fill_n(frame_.begin(), std::min(desktopBytes, drawnBytes_), std::uint8_t{0});
  if (drawnBytes_ <= desktopBytes) drawnBytes_ = 0;
  if (wasUpdating) StartUpdates();
  return true;
}

void KernelDisplayClient::SetDesktopSize(std::uint32_t width, std::uint32_t height) {
  std::lock_guard guard(mutex_);
  desktopWidth_ = width;
  desktopHeight_ = height;
}

void KernelDisplayClient::KeepFrameAtLeast(std::size_t bytes) {
  std::lock_guard guard(mutex_);
  frameFloor_ = bytes;
}

void KernelDisplayClient::LoadColorTable(std::span<const std::uint8_t, kColorTableBytes> table) {
  std::lock_guard guard(mutex_);
  // The copy is kept even when the device is not usable and nothing is sent, so a later power-up
  // reaction can still deliver it.
  colorTable_.emplace();
  std::copy(table.begin(), table.end(), colorTable_->begin());
  SendColorTable();
}

void KernelDisplayClient::SendColorTable() {
  std::lock_guard guard(mutex_);
  if (colorTable_ && Usable()) table_.LoadColorTable(device_, colorTable_->data());
}

bool KernelDisplayClient::StartUpdates() {
  std::lock_guard guard(mutex_);
  // An empty frame means that no mode has given it a size yet, so there is no address to hand
  // over.
  if (!Usable() || frame_.empty()) return false;
  // A refused start stops nothing: a worker this client started earlier may
  // still read the frame, which stays until a stop succeeds.
  const bool started = table_.StartUpdates(device_, frame_.data(), 0, 0, 0, 0);
  if (started) updating_ = true;
  return started;
}

bool KernelDisplayClient::StopUpdates() {
  std::lock_guard guard(mutex_);
  if (!Usable()) return false;
  const bool stopped = table_.StopUpdates(device_);
  // A refused stop leaves the flag set, so the destructor tries once more before the frame is
  // freed.
  if (stopped) updating_ = false;
  return stopped;
}

// The caller holds the mutex and has clipped the offset to the frame; nothing is checked here.
void KernelDisplayClient::StorePixel(std::size_t offset, Colour colour) {
  switch (bitsPerPixel_) {
    case 16: {
      const std::uint16_t packed = Pack565(colour);
      // Low byte first: 0xFC01 is stored as 01 FC.
      frame_[offset] = static_cast<std::uint8_t>(packed);
      frame_[offset + 1] = static_cast<std::uint8_t>(packed >> 8);
      break;
    }
    case 24:
    case 32:
      // At 32 bits the fourth byte keeps whatever it held.
      frame_[offset] = colour.Blue;
      frame_[offset + 1] = colour.Green;
      frame_[offset + 2] = colour.Red;
      break;
    default:  // 8-bit modes hold colour-table indices
      // The index travels in Blue; Green and Red are ignored.
      frame_[offset] = colour.Blue;
      break;
  }
}

void KernelDisplayClient::Fill(const usbdisp::UpdateRectangle& area, Colour colour) {
  std::lock_guard guard(mutex_);
  if (!drawing_.load() || frame_.empty()) return;
  // Clamping in 64 bits lets a negative coordinate and an unsigned width be compared correctly.
  // With a width of 640, Left -10 and Right 700 become 0 and 640.
  const auto clampX = [&](std::int32_t x) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(x, 0, width_)); };
  const auto clampY = [&](std::int32_t y) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(y, 0, height_)); };
  const std::uint32_t bytes = bitsPerPixel_ / kBitsPerByte;
  const std::uint32_t left = clampX(area.Left), right = clampX(area.Right);
  const std::uint32_t top = clampY(area.Top), bottom = clampY(area.Bottom);
  // Covers inverted areas and those wholly outside the frame. It also keeps bottom above 0, which
  // the bottom - 1 below relies on.
  if (left >= right || top >= bottom) return;
  for (std::uint32_t y = top; y < bottom; ++y) {
    // Rows follow each other without padding: pixel (2, 1) of a 640-wide frame at 4 bytes starts
    // at (640 + 2) * 4 = 2568.
    for (std::uint32_t x = left; x < right; ++x) StorePixel((static_cast<std::size_t>(y) * width_ + x) * bytes, colour);
  }
  // Raises the mark to just past the area's last pixel, so the next SetMode knows how far to
  // clear.
  drawnBytes_ = std::max(drawnBytes_, (static_cast<std::size_t>(bottom - 1) * width_ + right) * bytes);
}

bool KernelDisplayClient::Blit(const usbdisp::UpdateRectangle& area, std::span<const std::uint8_t> pixels) {
  std::lock_guard guard(mutex_);
  const std::uint32_t bytes = bitsPerPixel_ / kBitsPerByte;
  // An empty or inverted area matches only an empty pixel span.
  if (area.Left >= area.Right || area.Top >= area.Bottom) return pixels.empty();
  // Subtracted in 64 bits, since the distance between two 32-bit coordinates can exceed the signed
  // 32-bit range.
  const std::uint64_t areaWidth = static_cast<std::uint64_t>(std::int64_t{area.Right} - area.Left);
  const std::uint64_t areaHeight = static_cast<std::uint64_t>(std::int64_t{area.Bottom} - area.Top);
  const std::uint64_t rowBytes = areaWidth * bytes;
  if (bytes == 0 || rowBytes * areaHeight != pixels.size()) return false;
  // Comes after the size check, so a wrongly sized span is reported even while drawing is off, and
  // a correct one returns true though nothing is copied.
  if (!drawing_.load() || frame_.empty()) return true;
  const std::int64_t left = std::max<std::int64_t>(area.Left, 0), right = std::min<std::int64_t>(area.Right, width_);
  const std::int64_t top = std::max<std::int64_t>(area.Top, 0), bottom = std::min<std::int64_t>(area.Bottom, height_);
  if (left >= right || top >= bottom) return true;
  const std::size_t copied = static_cast<std::size_t>(right - left) * bytes;
  for (std::int64_t y = top; y < bottom; ++y) {
    // Skips the source rows and columns that were clipped away. For Left -2, Right 2, Top 0 and 4
    // bytes per pixel, a source row is 16 bytes; row y is read from y * 16 + 8 and 8 bytes are
    // copied to column 0.
    const std::size_t from = static_cast<std::size_t>(y - area.Top) * rowBytes + static_cast<std::size_t>(left - area.Left) * bytes;
    std::memcpy(frame_.data() + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(left)) * bytes,
                pixels.data() + from, copied);
  }
  drawnBytes_ = std::max(drawnBytes_, (static_cast<std::size_t>(bottom - 1) * width_ + static_cast<std::size_t>(right)) * bytes);
  return true;
}

void KernelDisplayClient::Post(const usbdisp::UpdateRectangle& area) {
  std::lock_guard guard(mutex_);
  if (!drawing_.load() || !Usable()) return;
  // The rectangle goes to the driver as the caller gave it, without the clipping that Fill and
  // Blit apply.
  table_.PostUpdateRectangle(device_, &area);
}

void KernelDisplayClient::FillAndPost(const usbdisp::UpdateRectangle& area, Colour colour) {
  // Held across both calls, so no mode change or drawing from another thread that takes the mutex
  // falls between the fill and its post.
  std::lock_guard guard(mutex_);
  Fill(area, colour);
  Post(area);
}

std::vector<std::uint32_t> KernelDisplayClient::Events() const {
  std::lock_guard guard(eventsMutex_);
  return events_;
}

void KernelDisplayClient::OnNotify(usbdisp::DisplayClient* record, std::uint32_t eventCode, std::uint32_t) {
  // The cast works because record is the first member of RecordHolder, so both share one address.
  // Moving that member would break the way back to the client.
  reinterpret_cast<RecordHolder*>(record)->owner->OnEvent(eventCode);
}

// Runs in the driver's Plug and Play or power thread: only flags change
// here; calls back into the driver go to the client's own thread.
void KernelDisplayClient::OnEvent(std::uint32_t eventCode) {
  {
    std::lock_guard guard(eventsMutex_);
    events_.push_back(eventCode);
  }
  switch (eventCode) {
    case usbdisp::kNotifyUnavailable:
    case usbdisp::kNotifySurpriseRemoved:
      drawing_.store(false);
      break;
    case usbdisp::kNotifyRemoved:
      drawing_.store(false);
      // Nothing sets this flag back, so from here on Usable is false and further driver calls are
      // skipped.
      removed_.store(true);
      break;
    case usbdisp::kNotifyRestored:
      drawing_.store(true);
      break;
    case usbdisp::kNotifyPoweredUp:
      // Drawing resumes last, after the mode and colour table are back. The mutex is held
      // throughout, so a Fill waiting on it finds the finished buffer.
      reactions_->Post([this] {
        std::lock_guard guard(mutex_);
        if (modeSet_) SetMode(modeNumber_);
        SendColorTable();
        drawing_.store(true);
      });
      break;
    default:
      break;
  }
}

// On the notification thread: an attach is answered by registering; after a
// detach the driver has forgotten the record and stopped the updates.
void KernelDisplayClient::OnTargetChange(const plat::Guid& event) {
  if (SameGuid(event, usbdisp::kAttachNotification)) {
    if (Register()) attachesAnswered_.fetch_add(1);
  } else if (SameGuid(event, usbdisp::kDetachNotification)) {
    std::lock_guard guard(mutex_);
    // Without this, a later SetMode would take the updates for running and try to stop and restart
    // them.
    updating_ = false;
  }
}

}  // namespace sim
