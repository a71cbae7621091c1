/*
 * Finds Pango, GObject and cairo calls in a shared library at run time and draws text through them
 * onto the program's image surfaces. Get hands out the table once all calls are found; its
 * CreateLayout makes a layout and ShowLayout draws it. Within these methods the short names, such
 * as create and clip, are the loaded library's calls, as are the members cairo_create_layout and
 * cairo_show_layout. The other cairo_ functions are the program's own, and an object from one side
 * must not be passed to the other.
 */
#include "TextLibrary.h"

#include "SharedLibrary.h"

namespace BPrivate {

const TextLibrary*
TextLibrary::Get()
{
	// Allocated and never deleted, so the library stays loaded and the pointers stay valid even
	// while other statics are destroyed at exit.
	static SharedLibrary& library = *new SharedLibrary("libpangocairo-1.0.so.0");
	// A static local is initialised once, with other threads waiting for it, so a failed load is
	// remembered and not tried again.
	static const TextLibrary calls = [] {
		TextLibrary found;
		bool complete = library.Find("pango_cairo_create_layout", &found.cairo_create_layout)
			&& library.Find("pango_cairo_show_layout", &found.cairo_show_layout)
			&& library.Find("pango_font_description_from_string",
				&found.font_description_from_string)
			&& library.Find("pango_font_description_set_size",
				&found.font_description_set_size)
			&& library.Find("pango_font_description_free", &found.font_description_free)
			&& library.Find("pango_layout_set_font_description",
				&found.layout_set_font_description)
			&& library.Find("pango_layout_set_text", &found.layout_set_text)
			&& library.Find("pango_layout_set_single_paragraph_mode",
				&found.layout_set_single_paragraph_mode)
			&& library.Find("pango_layout_set_width", &found.layout_set_width)
			&& library.Find("pango_layout_set_ellipsize", &found.layout_set_ellipsize)
			&& library.Find("pango_layout_set_wrap", &found.layout_set_wrap)
			&& library.Find("pango_layout_get_pixel_size", &found.layout_get_pixel_size)
			&& library.Find("g_object_unref", &found.object_unref)
			&& library.Find("cairo_image_surface_create", &found.image_surface_create)
			&& library.Find("cairo_image_surface_create_for_data",
				&found.image_surface_create_for_data)
			&& library.Find("cairo_surface_destroy", &found.surface_destroy)
			&& library.Find("cairo_surface_flush", &found.surface_flush)
			&& library.Find("cairo_create", &found.create)
			&& library.Find("cairo_destroy", &found.destroy)
			&& library.Find("cairo_status", &found.status)
			&& library.Find("cairo_set_matrix", &found.set_matrix)
			&& library.Find("cairo_rectangle", &found.rectangle)
			&& library.Find("cairo_clip", &found.clip)
			&& library.Find("cairo_set_source_rgba", &found.set_source_rgba)
			&& library.Find("cairo_move_to", &found.move_to);
		// One missing call empties the whole table, which is why testing a single pointer below is
		// enough.
		return complete ? found : TextLibrary();
	}();
	return calls.cairo_create_layout != nullptr ? &calls : nullptr;
}

PangoLayout*
TextLibrary::CreateLayout() const
{
	// Layouts need a context; a tiny surface gives the same metrics as a window's buffer.
	cairo_surface_t* scratch = image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
	cairo_t* cairo = create(scratch);
	// A failed create returns a context in an error state, not null, so the status is what tells.
	// The layout has its own Pango context and outlives the scratch objects destroyed here.
	PangoLayout* layout = status(cairo) == CAIRO_STATUS_SUCCESS
		? cairo_create_layout(cairo) : nullptr;
	destroy(cairo);
	surface_destroy(scratch);
	return layout;
}

void
TextLibrary::ShowLayout(cairo_t* target, PangoLayout* layout) const
{
	if (target == nullptr || layout == nullptr || !cairo_has_current_point(target))
		return;
	cairo_surface_t* surface = cairo_get_target(target);
	double offsetX, offsetY, scaleX, scaleY;
	cairo_surface_get_device_offset(surface, &offsetX, &offsetY);
	cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
	// The mirror is the surface's plain pixels: nothing between them and user space but the
	// matrix copied below.
	if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || offsetX != 0
		|| offsetY != 0 || scaleX != 1 || scaleY != 1)
		return;
	// Finishes the program's pending drawing, so that the pixels are current before the other
	// cairo writes to them. The mark_dirty call at the end is the counterpart: it tells the
	// program's cairo that they changed behind its back.
	cairo_surface_flush(surface);
	unsigned char* data = cairo_image_surface_get_data(surface);
	if (data == nullptr)
		return;
	// Shares the pixel memory, so the text needs no copying back.
	cairo_surface_t* mirror = image_surface_create_for_data(data,
		cairo_image_surface_get_format(surface), cairo_image_surface_get_width(surface),
		cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
	cairo_t* cairo = create(mirror);
	if (status(cairo) == CAIRO_STATUS_SUCCESS) {
		cairo_matrix_t matrix;
		cairo_get_matrix(target, &matrix);
		set_matrix(cairo, &matrix);
		// The clip comes in the target's user space, which the mirror now shares.
		cairo_rectangle_list_t* kept = cairo_copy_clip_rectangle_list(target);
		if (kept->status == CAIRO_STATUS_SUCCESS) {
			for (int i = 0; i < kept->num_rectangles; i++) {
				const cairo_rectangle_t& r = kept->rectangles[i];
				rectangle(cairo, r.x, r.y, r.width, r.height);
			}
			// With no rectangles the path is empty and the clip shuts out all drawing, which
			// matches a target that is fully clipped.
			clip(cairo);
		}
		cairo_rectangle_list_destroy(kept);
		double red = 0, green = 0, blue = 0, alpha = 1;
		// For a source that is not a solid colour this call leaves its outputs alone, so the
		// opaque black set above stays.
		cairo_pattern_get_rgba(cairo_get_source(target), &red, &green, &blue, &alpha);
		set_source_rgba(cairo, red, green, blue, alpha);
		double x, y;
		cairo_get_current_point(target, &x, &y);
		// The point is in user space, so it comes out right only with the matrix already set.
		move_to(cairo, x, y);
		cairo_show_layout(cairo, layout);
		surface_flush(mirror);
	}
	destroy(cairo);
	surface_destroy(mirror);
	cairo_surface_mark_dirty(surface);
}

} // namespace BPrivate
