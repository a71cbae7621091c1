#include "TextLibrary.h"

#include "SharedLibrary.h"

namespace BPrivate {

const TextLibrary*
TextLibrary::Get()
{
	static SharedLibrary& library = *new SharedLibrary("libpangocairo-1.0.so.0");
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
			&& library.Find("g_object_unref", &found.object_unref);
		return complete ? found : TextLibrary();
	}();
	return calls.cairo_create_layout != nullptr ? &calls : nullptr;
}

} // namespace BPrivate
