/*
 * Collects changed rectangles in a ring of pool blocks and hands them out one at a time, oldest
 * first. A post clamps its rectangle, merges it into a touching entry or appends a new block under
 * UpdateQueueLock, then sets the worker's wake event. Head equals tail when the ring is empty, so
 * one slot stays unused to tell a full ring apart. Merging can leave null slots between head and
 * tail, which the walks over the ring must skip.
 */
#include "update/update_queue.h"

#include "device/io_reference.h"
#include "device/pool_tags.h"
#include "platform/pool.h"
#include "platform/sync.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t Next(std::uint32_t slot) { return (slot + 1) % kUpdateQueueSlots; }
// Adding kUpdateQueueSlots first keeps slot 0 from wrapping below zero: it gives the last slot.
constexpr std::uint32_t Previous(std::uint32_t slot) { return (slot + kUpdateQueueSlots - 1) % kUpdateQueueSlots; }

}  // namespace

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
  // An all-zero rectangle counts as merged without growing a, since a union would stretch a to the
  // origin.
  if (IsNoRectangle(b)) return true;
  if (!Touches(*a, b)) return false;
  *a = Union(*a, b);
  return true;
}

// Walks from newest to oldest. With {0,0,10,10} queued before {20,0,30,10}, a new {10,0,20,10}
// touches the newer entry, which grows to {10,0,30,10}; that now meets the older one, so it
// becomes {0,0,30,10} and the older block is freed.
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

// True passes ownership of block to the queue; on false the caller still owns it and must free it,
// though its area has been kept.
bool EnqueueUpdateRectangle(DeviceExtension* extension, UpdateRectangle* block) {
  const std::uint32_t tail = extension->UpdateQueueTail;
  if (Next(tail) != extension->UpdateQueueHead) {
    extension->UpdateQueue[tail] = block;
    extension->UpdateQueueTail = Next(tail);
    return true;
  }
  // Full: the newest entry (never null) grows to hold the new area.
  UpdateRectangle* newest = extension->UpdateQueue[Previous(tail)];
  if (!IsNoRectangle(*block)) *newest = Union(*newest, *block);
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
  const WorkingReference reference(extension);
  if (!reference.Held()) return;
  // Clamping also puts the edges in order, which the touch test relies on.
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
  // Skips slots emptied by merging, so that a hole is not mistaken for an empty queue.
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
  // Read under the same lock hold as the dequeue, and filled in even when no rectangle was queued.
  window->Active = extension->SourceWindowActive;
  window->Rectangle = extension->SourceWindow;
  window->OffsetX = extension->CenterOffsetX;
  window->OffsetY = extension->CenterOffsetY;
}

}  // namespace usbdisp
