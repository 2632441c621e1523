// The ring of changed rectangles between the display clients (producers)
// and the update worker (the one consumer). Every access to the ring and to
// a queued rectangle happens under UpdateQueueLock.
#pragma once
#include "device/device_extension.h"
#include "update/rect_geometry.h"

namespace usbdisp {

// Clamps, normalises and queues a changed rectangle, merging it into a
// queued one it touches; dropped when no worker runs. Callable up to
// dispatch level.
void PostUpdateRectangle(plat::DeviceObject* device, const UpdateRectangle* rectangle);

// Merges r into a queued entry it touches or queues it in a new block
// ("PosU"); an allocation failure drops it. Caller holds UpdateQueueLock.
void QueueRectangleLocked(DeviceExtension* extension, const UpdateRectangle& r);

// Grows a queued entry by r and folds in the older entries the grown one
// now touches. Caller holds UpdateQueueLock.
[[nodiscard]] bool MergeIntoQueued(DeviceExtension* extension, const UpdateRectangle& r);

// Grows a to the bounding box of a and b when they overlap or touch; an
// all-zero b counts as merged and changes nothing.
[[nodiscard]] bool UnionIfTouching(UpdateRectangle* a, const UpdateRectangle& b);

// Stores the block at the tail; with the ring full it grows the newest
// entry instead and returns false (the caller frees the block). Caller
// holds UpdateQueueLock.
[[nodiscard]] bool EnqueueUpdateRectangle(DeviceExtension* extension, UpdateRectangle* block);

// Empties the ring and frees every queued rectangle. Caller holds
// UpdateQueueLock.
void DiscardUpdateRectangles(DeviceExtension* extension);

// The source window and its centring offsets as the worker saw them when
// it took a rectangle.
struct TakenSourceWindow {
  bool Active;
  UpdateRectangle Rectangle;
  std::uint32_t OffsetX;
  std::uint32_t OffsetY;
};

// The worker's side: takes the oldest queued rectangle (skipping null
// slots) into *rectangle, or all zero when there is none, and copies the
// source window with its on/off state and offsets, all under one hold of
// the lock.
void TakeUpdateRectangle(DeviceExtension* extension, UpdateRectangle* rectangle, TakenSourceWindow* window);

}  // namespace usbdisp
