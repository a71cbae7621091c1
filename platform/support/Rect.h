/*
 * Stores four edges and computes everything else from them. Both edges belong to the rectangle,
 * which is why containment and intersection use inclusive comparisons. No setter or operation
 * reorders the edges, so a result can be invalid and callers should test IsValid() where that
 * matters. Methods returning a reference change the object; the Copy variants work on a copy.
 */
#ifndef _RECT_H
#define _RECT_H

#include <algorithm>

#include "Point.h"
#include "SupportDefs.h"

// A rectangle in the platform's float coordinates. Width() is right - left, so a rectangle
// that covers n pixels has a width of n - 1; the default rectangle (0, 0, -1, -1) is invalid.
class BRect {
public:
	float left = 0;
	float top = 0;
	float right = -1;
	float bottom = -1;

	constexpr BRect() = default;
	constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
	constexpr BRect(BPoint leftTop, BPoint rightBottom)
		: left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

	constexpr void Set(float l, float t, float r, float b) { left = l; top = t; right = r; bottom = b; }

	constexpr float Width() const { return right - left; }
	constexpr float Height() const { return bottom - top; }
	// The cast drops the fraction, so a width of 9.7 gives 9. For whole-pixel edges the pixel
	// count is one more than this.
	constexpr int32 IntegerWidth() const { return static_cast<int32>(right - left); }
	constexpr int32 IntegerHeight() const { return static_cast<int32>(bottom - top); }
	// Equal edges are valid: (5, 5, 5, 5) has a width of 0 and covers one pixel.
	constexpr bool IsValid() const { return left <= right && top <= bottom; }

	constexpr BPoint LeftTop() const { return BPoint(left, top); }
	constexpr BPoint RightBottom() const { return BPoint(right, bottom); }
	constexpr BPoint LeftBottom() const { return BPoint(left, bottom); }
	constexpr BPoint RightTop() const { return BPoint(right, top); }

	constexpr bool Contains(BPoint p) const
	{
		return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
	}
	constexpr bool Contains(const BRect& r) const
	{
		return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
	}
	constexpr bool Intersects(const BRect& r) const
	{
		// Sharing just an edge is enough: (0, 0, 9, 9) and (9, 0, 20, 9) intersect. An invalid
		// rectangle intersects nothing.
		return IsValid() && r.IsValid() && std::max(left, r.left) <= std::min(right, r.right)
			&& std::max(top, r.top) <= std::min(bottom, r.bottom);
	}

	constexpr BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
	constexpr BRect& OffsetTo(float x, float y)
	{
		// The right and bottom edges must move first, as they need the old left and top. Moving
		// (2, 2, 6, 6) to (10, 10) gives a right edge of 6 + 8 = 14, keeping the width of 4.
		right += x - left;
		bottom += y - top;
		left = x;
		top = y;
		return *this;
	}
	constexpr BRect& OffsetBy(float dx, float dy)
	{
		left += dx; right += dx; top += dy; bottom += dy;
		return *this;
	}
	constexpr BRect& OffsetBy(BPoint d) { return OffsetBy(d.x, d.y); }
	constexpr BRect& InsetBy(float dx, float dy)
	{
		// Both sides move, so the width shrinks by twice dx. Negative values enlarge the
		// rectangle, and an inset of more than half the width makes it invalid.
		left += dx; right -= dx; top += dy; bottom -= dy;
		return *this;
	}
	constexpr BRect OffsetToCopy(BPoint p) const { BRect r(*this); r.OffsetTo(p); return r; }
	constexpr BRect OffsetByCopy(float dx, float dy) const { BRect r(*this); r.OffsetBy(dx, dy); return r; }
	constexpr BRect InsetByCopy(float dx, float dy) const { BRect r(*this); r.InsetBy(dx, dy); return r; }

	// Intersection and union.
	constexpr BRect operator&(const BRect& r) const
	{
		// Rectangles that do not meet give an invalid result: (0, 0, 9, 9) and (20, 0, 29, 9)
		// yield (20, 0, 9, 9).
		return BRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
			std::min(bottom, r.bottom));
	}
	constexpr BRect operator|(const BRect& r) const
	{
		// The smallest rectangle around two valid ones, including any gap between them.
		return BRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
			std::max(bottom, r.bottom));
	}

	constexpr bool operator==(const BRect& other) const = default;
};

#endif
