#ifndef _CANVAS_H
#define _CANVAS_H

#include <cstddef>
#include <memory>

#include "Point.h"
#include "Rect.h"
#include "SupportDefs.h"
#include "TypeConstants.h"

class BBitmap;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace BPrivate {

// Drawing into a window's back buffer for one view. Rectangles follow the platform's measure:
// (l, t, r, b) covers the pixels l..r and t..b, that is the area from l to r + 1.
class Canvas {
public:
	explicit Canvas(cairo_surface_t* target);
	~Canvas();

	Canvas(const Canvas&) = delete;
	Canvas& operator=(const Canvas&) = delete;

	// Where the view's (0, 0) lies in the buffer, and the buffer area (in buffer coordinates)
	// that drawing may touch. Both reset what was set before.
	void SetOrigin(BPoint origin, BRect clip);

	void FillRect(BRect rect, rgb_color color);
	// The whole bitmap scaled onto the pixels destination covers, composited over what is
	// there. Each edge is rounded to the pixel it lies on, halves up, and the right and bottom
	// pixels are covered too; so a bitmap drawn at its own size lands on whole pixels, copied
	// unfiltered, whatever the fractions of destination. A scaled one is filtered; a shrink by
	// two or more draws from a reduced copy kept with the bitmap (made on first need), so
	// that large photos redraw fast and without aliasing.
	void DrawBitmap(const BBitmap* bitmap, BRect destination);
	// Makes now, on any thread, the reduced copy that drawing the bitmap into destination
	// will use (chosen from the pixels destination covers, as DrawBitmap chooses it), so
	// that its first draw is as fast as a redraw.
	static void PrepareToDraw(const BBitmap* bitmap, BRect destination);
	// The bytes of what drawing keeps with the bitmap (its reduced copy), 0 for nothing.
	static size_t DerivedBytes(const BBitmap* bitmap);
	// The power of two that drawing a bitmap of these bounds into destination reduces it by
	// (1 for none): the largest that keeps it at least as large as it is drawn, and at least
	// what brings it within a drawing surface's size.
	static int ReductionFor(BRect bounds, BRect destination);
	// Makes copy, which must be the bitmap reduced by factor (the bitmap's sides divided by it,
	// rounded up), the reduced copy that drawing the bitmap at that reduction uses.
	static void KeepReducedCopy(const BBitmap& bitmap, std::unique_ptr<BBitmap> copy,
		int factor);

private:
	cairo_t* fCairo;
};

} // namespace BPrivate

#endif
