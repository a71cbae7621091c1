#ifndef _KEEP_INSIDE_H
#define _KEEP_INSIDE_H

#include "Rect.h"

namespace BPrivate {

// Moves the frame as little as possible to lie inside the screen; a frame larger than the
// screen keeps its top left corner on it. An invalid screen leaves the frame as it is.
inline BRect
keep_inside(BRect frame, BRect screen)
{
	if (!screen.IsValid())
		return frame;
	if (frame.right > screen.right)
		frame.OffsetBy(screen.right - frame.right, 0);
	if (frame.bottom > screen.bottom)
		frame.OffsetBy(0, screen.bottom - frame.bottom);
	if (frame.left < screen.left)
		frame.OffsetBy(screen.left - frame.left, 0);
	if (frame.top < screen.top)
		frame.OffsetBy(0, screen.top - frame.top);
	return frame;
}

} // namespace BPrivate

#endif
