// Rectangle arithmetic of the update path, on the one rectangle type
// (left, top, right, bottom; right and bottom exclusive). Edges come from
// clients and may hold any value: differences wrap modulo 2^32, and cuts
// whose inputs may reach past 32 bits are taken in 64 bits.
#pragma once
#include <cstdint>

#include "device/min_max.h"
#include "public/client_records.h"

namespace usbdisp {

// The adapter takes rectangles at least 28 pixels wide, a multiple of 4
// pixels wide and at least 2 lines high.
constexpr std::int32_t kMinimumSendWidth = 28;
constexpr std::int32_t kSendWidthMultiple = 4;

// Differences and sums of edges, taken modulo 2^32 so that extreme values
// wrap instead of overflowing; callers treat a difference of 0 or less as
// empty, or take it as an unsigned size.
constexpr std::int32_t Difference(std::int32_t to, std::int32_t from) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
}
constexpr std::int32_t Sum(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WidthOf(const UpdateRectangle& r) { return Difference(r.Right, r.Left); }
constexpr std::int32_t HeightOf(const UpdateRectangle& r) { return Difference(r.Bottom, r.Top); }

// True when the rectangle's four values are all 0: no rectangle.
constexpr bool IsNoRectangle(const UpdateRectangle& r) {
  return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0;
}

// True when the edges are in order and enclose at least one pixel.
constexpr bool HasArea(const UpdateRectangle& r) { return r.Left < r.Right && r.Top < r.Bottom; }

// Edges in 64 bits: a place made of an origin and an unsigned size, or of a
// client's edge and an offset, may lie beyond 32 bits until it is cut.
struct WideRectangle {
  std::int64_t Left;
  std::int64_t Top;
  std::int64_t Right;
  std::int64_t Bottom;

  constexpr WideRectangle(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
      : Left(left), Top(top), Right(right), Bottom(bottom) {}
  // NOLINTNEXTLINE(google-explicit-constructor): every rectangle is a wide one
  constexpr WideRectangle(const UpdateRectangle& r) : Left(r.Left), Top(r.Top), Right(r.Right), Bottom(r.Bottom) {}
};

// The part of a inside b; all zero when they share no pixel. The part lies
// inside both, so it fits 32 bits whenever one of them does.
constexpr UpdateRectangle Intersect(const WideRectangle& a, const WideRectangle& b) {
  const std::int64_t left = Max(a.Left, b.Left);
  const std::int64_t top = Max(a.Top, b.Top);
  const std::int64_t right = Min(a.Right, b.Right);
  const std::int64_t bottom = Min(a.Bottom, b.Bottom);
  if (left >= right || top >= bottom) return {0, 0, 0, 0};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
          static_cast<std::int32_t>(bottom)};
}

// True when a and b share at least one pixel.
constexpr bool Overlaps(const UpdateRectangle& a, const UpdateRectangle& b) { return HasArea(Intersect(a, b)); }

// True when a and b overlap or meet along an edge or at a corner.
constexpr bool Touches(const UpdateRectangle& a, const UpdateRectangle& b) {
  return a.Bottom >= b.Top && a.Top <= b.Bottom && a.Right >= b.Left && a.Left <= b.Right;
}

// The smallest rectangle that holds both.
constexpr UpdateRectangle Union(const UpdateRectangle& a, const UpdateRectangle& b) {
  return {Min(a.Left, b.Left), Min(a.Top, b.Top), Max(a.Right, b.Right), Max(a.Bottom, b.Bottom)};
}

// Each edge clamped to 0..limit of its axis.
constexpr std::int32_t ClampTo(std::int32_t value, std::int32_t limit) { return Max(0, Min(value, limit)); }

// Clamps r to a desktop of width x height and puts its edges in order;
// false when nothing is left.
[[nodiscard]] constexpr bool ClampAndNormalise(UpdateRectangle* r, std::int32_t width, std::int32_t height) {
  const std::int32_t left = ClampTo(r->Left, width);
  const std::int32_t right = ClampTo(r->Right, width);
  const std::int32_t top = ClampTo(r->Top, height);
  const std::int32_t bottom = ClampTo(r->Bottom, height);
  *r = {Min(left, right), Min(top, bottom), Max(left, right), Max(top, bottom)};
  return left != right && top != bottom;
}

// Clips to a frame of width x height: left and top to at least 0, right and
// bottom to at most the frame's edges compared as unsigned numbers (a
// negative right edge counts as past the frame). Edges may be left out of
// order; callers look at WidthOf and HeightOf.
constexpr void ClipToFrame(UpdateRectangle* r, std::uint32_t width, std::uint32_t height) {
  r->Left = Max(r->Left, 0);
  r->Top = Max(r->Top, 0);
  if (static_cast<std::uint32_t>(r->Right) > width) r->Right = static_cast<std::int32_t>(width);
  if (static_cast<std::uint32_t>(r->Bottom) > height) r->Bottom = static_cast<std::int32_t>(height);
}

// The adapter's width rule, growing into the picture whose origin is 0:
// a rectangle below 28 pixels grows to the right when it starts within 28
// of the origin and to the left otherwise; a width that is not a multiple
// of 4 grows to the left, or to the right as far as it cannot go left of
// the origin; a single line takes the line above it, or below it at the
// top. The rule may carry a rectangle up to 3 pixels past the picture's
// right edge when the picture's width is not a multiple of 4.
constexpr void WidenRectangle(UpdateRectangle* r) {
  if (WidthOf(*r) < kMinimumSendWidth) {
    if (r->Left <= kMinimumSendWidth) {
      r->Right = Sum(r->Left, kMinimumSendWidth);
    } else {
      r->Left = Difference(r->Right, kMinimumSendWidth);
    }
  }
  const std::int32_t remainder = WidthOf(*r) % kSendWidthMultiple;
  if (remainder != 0) {
    const std::int32_t grow = kSendWidthMultiple - remainder;
    if (static_cast<std::uint32_t>(r->Left) < static_cast<std::uint32_t>(grow)) {
      r->Right = Sum(r->Right, grow - r->Left);
      r->Left = 0;
    } else {
      r->Left = Difference(r->Left, grow);
    }
  }
  if (HeightOf(*r) == 1) {
    if (r->Top > 1) {
      --r->Top;
    } else {
      ++r->Bottom;
    }
  }
}

}  // namespace usbdisp
