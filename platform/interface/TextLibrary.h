#ifndef _TEXT_LIBRARY_H
#define _TEXT_LIBRARY_H

#include <pango/pangocairo.h>

namespace BPrivate {

// The text layout calls that menus and alerts make. The library is loaded when the first menu
// or alert is laid out, not as the program starts: showing the first image needs no text.
//
// The library draws with the cairo it was built against, which need not be the program's
// (a program may carry its own copy): layouts are made and shown through that cairo only,
// over the same pixels, never handed one of the program's cairo objects.
struct TextLibrary {
	decltype(&pango_cairo_create_layout) cairo_create_layout = nullptr;
	decltype(&pango_cairo_show_layout) cairo_show_layout = nullptr;
	decltype(&pango_font_description_from_string) font_description_from_string = nullptr;
	decltype(&pango_font_description_set_size) font_description_set_size = nullptr;
	decltype(&pango_font_description_free) font_description_free = nullptr;
	decltype(&pango_layout_set_font_description) layout_set_font_description = nullptr;
	decltype(&pango_layout_set_text) layout_set_text = nullptr;
	decltype(&pango_layout_set_single_paragraph_mode) layout_set_single_paragraph_mode = nullptr;
	decltype(&pango_layout_set_width) layout_set_width = nullptr;
	decltype(&pango_layout_set_ellipsize) layout_set_ellipsize = nullptr;
	decltype(&pango_layout_set_wrap) layout_set_wrap = nullptr;
	decltype(&pango_layout_get_pixel_size) layout_get_pixel_size = nullptr;
	decltype(&g_object_unref) object_unref = nullptr;

	// The library's cairo.
	decltype(&cairo_image_surface_create) image_surface_create = nullptr;
	decltype(&cairo_image_surface_create_for_data) image_surface_create_for_data = nullptr;
	decltype(&cairo_surface_destroy) surface_destroy = nullptr;
	decltype(&cairo_surface_flush) surface_flush = nullptr;
	decltype(&cairo_create) create = nullptr;
	decltype(&cairo_destroy) destroy = nullptr;
	decltype(&cairo_status) status = nullptr;
	decltype(&cairo_set_matrix) set_matrix = nullptr;
	decltype(&cairo_rectangle) rectangle = nullptr;
	decltype(&cairo_clip) clip = nullptr;
	decltype(&cairo_set_source_rgba) set_source_rgba = nullptr;
	decltype(&cairo_move_to) move_to = nullptr;

	// A layout for text shown at the screen's resolution (an image surface's metrics), or
	// null; the caller unrefs it.
	PangoLayout* CreateLayout() const;
	// Draws the layout as cairo_show_layout would on target: at its current point, in its
	// source colour (black unless a solid colour), with its transformation and rectangular
	// clip. The target must draw on an image surface without a device offset or scale (the
	// platform's buffers); on any other it draws nothing.
	void ShowLayout(cairo_t* target, PangoLayout* layout) const;

	// The calls, or null when the library cannot be loaded (then menus and alerts have no
	// text); loads it on the first call, from any thread.
	static const TextLibrary* Get();
};

} // namespace BPrivate

#endif
