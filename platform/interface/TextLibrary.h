#ifndef _TEXT_LIBRARY_H
#define _TEXT_LIBRARY_H

#include <pango/pangocairo.h>

namespace BPrivate {

// The text layout calls that menus and alerts make. The library is loaded when the first menu
// or alert is laid out, not as the program starts: showing the first image needs no text.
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

	// The calls, or null when the library cannot be loaded (then menus and alerts have no
	// text); loads it on the first call, from any thread.
	static const TextLibrary* Get();
};

} // namespace BPrivate

#endif
