#include "update/update_queue.h"

#include "device/io_reference.h"
#include "device/min_max.h"
#include "device/pool_tags.h"
#include "platform/pool.h"
#include "platform/sync.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t Next(std::uint32_t slot) { return (slot + 1) % kUpdateQueueSlots; }
constexpr std::uint32_t Previous(std::uint32_t slot) { return (slot + kUpdateQueueSlots - 1) % kUpdateQueueSlots; }

void GrowToHold(UpdateRectangle* a, const UpdateRectangle& b) {
  a->Left = Min(a->Left, b.Left);
  a->Top = Min(a->Top, b.Top);
  a->Right = Max(a->Right, b.Right);
  a->Bottom = Max(a->Bottom, b.Bottom);
}

std::int32_t ClampTo(std::int32_t value, std::int32_t limit) {
  if (value < 0) return 0;
  return value > limit ? limit : value;
}

}  // namespace

bool ClampAndNormalise(UpdateRectangle* r, std::int32_t width, std::int32_t height) {
  r->Left = ClampTo(r->Left, width);
  r->Right = ClampTo(r->Right, width);
  r->Top = ClampTo(r->Top, height);
  r->Bottom = ClampTo(r->Bottom, height);
  if (r->Left == r->Right || r->Top == r->Bottom) return false;
  if (r->Left > r->Right) {
    const std::int32_t swap = r->Left;
    r->Left = r->Right;
    r->Right = swap;
  }
  if (r->Top > r->Bottom) {
    const std::int32_t swap = r->Top;
    r->Top = r->Bottom;
    r->Bottom = swap;
  }
  return true;
}

void QueueRectangleLocked(DeviceExtension* extension, const UpdateRectangle& r) {
  if (MergeIntoQueued(extension, r)) return;
  // Allocation failure drops the rectangle; a later post covering the area
  // repairs the screen.
  auto* block = static_cast<UpdateRectangle*>(
      plat::AllocatePool(plat::PoolType::NonPaged, sizeof(UpdateRectangle), kTagQueuedRectangle));
  if (block == nullptr) return;
  *block = r;
  if (!EnqueueUpdateRectangle(extension, block)) plat::FreePool(block);
}

bool UnionIfTouching(UpdateRectangle* a, const UpdateRectangle& b) {
  if (IsNoRectangle(b)) return true;
  if (a->Bottom < b.Top || a->Top > b.Bottom || a->Right < b.Left || a->Left > b.Right) return false;
  GrowToHold(a, b);
  return true;
}

bool MergeIntoQueued(DeviceExtension* extension, const UpdateRectangle& r) {
  const std::uint32_t head = extension->UpdateQueueHead;
  std::uint32_t slot = extension->UpdateQueueTail;
  while (slot != head) {
    slot = Previous(slot);
    UpdateRectangle* entry = extension->UpdateQueue[slot];
    if (entry == nullptr || !UnionIfTouching(entry, r)) continue;
    // The grown entry may now reach older entries: fold them in.
    for (std::uint32_t older = slot; older != head;) {
      older = Previous(older);
      UpdateRectangle*& other = extension->UpdateQueue[older];
      if (other != nullptr && UnionIfTouching(entry, *other)) {
        plat::FreePool(other);
        other = nullptr;
      }
    }
    return true;
  }
  return false;
}

bool EnqueueUpdateRectangle(DeviceExtension* extension, UpdateRectangle* block) {
  const std::uint32_t tail = extension->UpdateQueueTail;
  if (Next(tail) != extension->UpdateQueueHead) {
    extension->UpdateQueue[tail] = block;
    extension->UpdateQueueTail = Next(tail);
    return true;
  }
  // Full: the newest entry (never null) grows to hold the new area.
  if (!IsNoRectangle(*block)) GrowToHold(extension->UpdateQueue[Previous(tail)], *block);
  return false;
}

void DiscardUpdateRectangles(DeviceExtension* extension) {
  while (extension->UpdateQueueHead != extension->UpdateQueueTail) {
    UpdateRectangle*& slot = extension->UpdateQueue[extension->UpdateQueueHead];
    if (slot != nullptr) plat::FreePool(slot);
    slot = nullptr;
    extension->UpdateQueueHead = Next(extension->UpdateQueueHead);
  }
}

void PostUpdateRectangle(plat::DeviceObject* device, const UpdateRectangle* rectangle) {
  UpdateRectangle r = *rectangle;
  DeviceExtension* extension = ExtensionOf(device);
  if (!IsWorking(extension)) return;
  const IoReference reference(extension);
  if (!reference.Held()) return;
  if (__atomic_load_n(&extension->WorkerRunning, __ATOMIC_ACQUIRE) != 0 && !IsNoRectangle(r) &&
      ClampAndNormalise(&r, static_cast<std::int32_t>(LoadShared(extension->VisibleWidth)),
                static_cast<std::int32_t>(LoadShared(extension->VisibleHeight)))) {
    {
      plat::SpinLockGuard guard(&extension->UpdateQueueLock);
      QueueRectangleLocked(extension, r);
    }
    plat::SetEvent(&extension->WorkerWakeEvent);
  }
}

void TakeUpdateRectangle(DeviceExtension* extension, UpdateRectangle* rectangle, TakenSourceWindow* window) {
  *rectangle = {0, 0, 0, 0};
  UpdateRectangle* taken = nullptr;
  plat::SpinLockGuard guard(&extension->UpdateQueueLock);
  while (taken == nullptr && extension->UpdateQueueHead != extension->UpdateQueueTail) {
    UpdateRectangle*& slot = extension->UpdateQueue[extension->UpdateQueueHead];
    taken = slot;
    slot = nullptr;
    extension->UpdateQueueHead = Next(extension->UpdateQueueHead);
  }
  if (taken != nullptr) {
    *rectangle = *taken;
    plat::FreePool(taken);
  }
  window->Active = extension->SourceWindowActive;
  window->Rectangle = extension->SourceWindow;
  window->OffsetX = extension->CenterOffsetX;
  window->OffsetY = extension->CenterOffsetY;
}

}  // namespace usbdisp
