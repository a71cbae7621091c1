// The bitmap's drawing surface, apart from the rest of the bitmap so that only what draws
// links the drawing library.
#include "Bitmap.h"

#include <cairo.h>

cairo_surface_t*
BBitmap::Surface() const
{
	if (Bits() == nullptr || !IsValid())
		return nullptr;
	if (fSurface == nullptr) {
		int width = int(fBounds.right) + 1;
		if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != fBytesPerRow)
			return nullptr;
		fSurface = {cairo_image_surface_create_for_data(fBits, CAIRO_FORMAT_ARGB32, width,
						int(fBounds.bottom) + 1, fBytesPerRow),
			cairo_surface_destroy};
		// Too large a side for the drawing library: no surface, rather than one in error.
		if (cairo_surface_status(fSurface.get()) != CAIRO_STATUS_SUCCESS) {
			fSurface.reset();
			return nullptr;
		}
	}
	// The bitmap's owner may have written the pixels since the surface was made.
	cairo_surface_mark_dirty(fSurface.get());
	return fSurface.get();
}
