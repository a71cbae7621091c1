#include "MenuRender.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "Menu.h"
#include "MenuItem.h"
#include "SeparatorItem.h"

namespace BPrivate {

namespace {

constexpr int32 kBorder = 1;
constexpr int32 kItemPadY = 4;
constexpr int32 kMarkColumn = 22;
constexpr int32 kArrowColumn = 22;
constexpr int32 kLabelRightPad = 8;
constexpr int32 kSeparatorHeight = 9;
constexpr int32 kMinWidth = 100;
constexpr int32 kMaxLabelWidth = 600;

struct Color {
	double r, g, b;
};

constexpr Color kPanel = {0.886, 0.886, 0.886};
constexpr Color kFrame = {0.47, 0.47, 0.47};
constexpr Color kLight = {1.0, 1.0, 1.0};
constexpr Color kHighlight = {0.69, 0.69, 0.69};
constexpr Color kText = {0.0, 0.0, 0.0};
constexpr Color kDisabledText = {0.55, 0.55, 0.55};
constexpr Color kLine = {0.6, 0.6, 0.6};

void
set_color(cairo_t* cairo, const Color& color)
{
	cairo_set_source_rgb(cairo, color.r, color.g, color.b);
}

bool
is_separator(const BMenuItem* item)
{
	return dynamic_cast<const BSeparatorItem*>(item) != nullptr;
}

} // namespace

MenuRender::MenuRender()
	:
	fFont(pango_font_description_from_string("Sans 10"))
{
}

MenuRender::~MenuRender()
{
	for (PangoLayout* layout : fLayouts) {
		if (layout != nullptr)
			g_object_unref(layout);
	}
	pango_font_description_free(fFont);
}

MenuGeometry
MenuRender::Measure(const BMenu& menu)
{
	for (PangoLayout* layout : fLayouts) {
		if (layout != nullptr)
			g_object_unref(layout);
	}
	fLayouts.clear();
	fLaidOut = &menu;

	// Layouts need a context; a tiny surface gives the same metrics as the window's buffer.
	cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
	cairo_t* cairo = cairo_create(scratch);

	MenuGeometry geometry;
	int32 labelWidth = 0;
	int32 lineHeight = 0;
	for (int32 i = 0; i < menu.CountItems(); i++) {
		const BMenuItem* item = menu.ItemAt(i);
		if (is_separator(item)) {
			fLayouts.push_back(nullptr);
			continue;
		}
		PangoLayout* layout = pango_cairo_create_layout(cairo);
		pango_layout_set_font_description(layout, fFont);
		pango_layout_set_text(layout, item->Label(), -1);
		pango_layout_set_single_paragraph_mode(layout, TRUE);
		pango_layout_set_width(layout, kMaxLabelWidth * PANGO_SCALE);
		pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
		int width = 0;
		int height = 0;
		pango_layout_get_pixel_size(layout, &width, &height);
		labelWidth = std::max(labelWidth, static_cast<int32>(width));
		lineHeight = std::max(lineHeight, static_cast<int32>(height));
		fLayouts.push_back(layout);
	}
	if (lineHeight == 0) {
		// A menu of separators only (or empty) still gets a sensible height per line.
		PangoLayout* layout = pango_cairo_create_layout(cairo);
		pango_layout_set_font_description(layout, fFont);
		pango_layout_set_text(layout, "Ag", -1);
		int width = 0;
		pango_layout_get_pixel_size(layout, &width, &lineHeight);
		g_object_unref(layout);
	}
	cairo_destroy(cairo);
	cairo_surface_destroy(scratch);

	geometry.width = std::max(kMinWidth,
		kBorder + kMarkColumn + labelWidth + kLabelRightPad + kArrowColumn + kBorder);
	int32 itemHeight = lineHeight + 2 * kItemPadY;
	float top = kBorder;
	for (int32 i = 0; i < menu.CountItems(); i++) {
		int32 height = is_separator(menu.ItemAt(i)) ? kSeparatorHeight : itemHeight;
		geometry.items.push_back(BRect(kBorder, top, geometry.width - kBorder - 1,
			top + height - 1));
		top += height;
	}
	if (menu.CountItems() == 0)
		top += itemHeight;
	geometry.height = static_cast<int32>(top) + kBorder;
	return geometry;
}

void
MenuRender::Draw(cairo_t* cairo, const BMenu& menu, const MenuGeometry& geometry,
	int32 highlighted, int32 index)
{
	if (fLaidOut != &menu)
		return;
	cairo_save(cairo);
	if (index < 0) {
		set_color(cairo, kPanel);
		cairo_paint(cairo);
		// A frame of one pixel, with a light inner edge for some depth.
		cairo_set_line_width(cairo, 1.0);
		set_color(cairo, kFrame);
		cairo_rectangle(cairo, 0.5, 0.5, geometry.width - 1, geometry.height - 1);
		cairo_stroke(cairo);
		set_color(cairo, kLight);
		cairo_move_to(cairo, 1.5, geometry.height - 1.5);
		cairo_line_to(cairo, 1.5, 1.5);
		cairo_line_to(cairo, geometry.width - 1.5, 1.5);
		cairo_stroke(cairo);
		for (int32 i = 0; i < static_cast<int32>(geometry.items.size()); i++)
			_DrawItem(cairo, menu, geometry, i, i == highlighted);
	} else if (index < static_cast<int32>(geometry.items.size())) {
		_DrawItem(cairo, menu, geometry, index, index == highlighted);
	}
	cairo_restore(cairo);
}

void
MenuRender::_DrawItem(cairo_t* cairo, const BMenu& menu, const MenuGeometry& geometry,
	int32 index, bool highlighted)
{
	const BMenuItem* item = menu.ItemAt(index);
	if (item == nullptr || index >= static_cast<int32>(fLayouts.size()))
		return;
	const BRect& frame = geometry.items[static_cast<size_t>(index)];
	double left = frame.left;
	double top = frame.top;
	double width = frame.Width() + 1;
	double height = frame.Height() + 1;

	cairo_save(cairo);
	cairo_rectangle(cairo, left, top, width, height);
	cairo_clip(cairo);

	bool separator = is_separator(item);
	bool enabled = item->IsEnabled();
	set_color(cairo, highlighted && enabled && !separator ? kHighlight : kPanel);
	cairo_paint(cairo);

	if (separator) {
		double y = std::floor(top + height / 2) + 0.5;
		cairo_set_line_width(cairo, 1.0);
		set_color(cairo, kLine);
		cairo_move_to(cairo, left + 4, y - 1);
		cairo_line_to(cairo, left + width - 4, y - 1);
		cairo_stroke(cairo);
		set_color(cairo, kLight);
		cairo_move_to(cairo, left + 4, y);
		cairo_line_to(cairo, left + width - 4, y);
		cairo_stroke(cairo);
		cairo_restore(cairo);
		return;
	}

	const Color& ink = enabled ? kText : kDisabledText;
	set_color(cairo, ink);
	if (item->IsMarked()) {
		// A check mark centred in its column.
		double cx = left + kMarkColumn / 2.0;
		double cy = top + height / 2.0;
		cairo_set_line_width(cairo, 2.0);
		cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
		cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
		cairo_move_to(cairo, cx - 5, cy);
		cairo_line_to(cairo, cx - 1.5, cy + 3.5);
		cairo_line_to(cairo, cx + 5, cy - 4.5);
		cairo_stroke(cairo);
	}

	PangoLayout* layout = fLayouts[static_cast<size_t>(index)];
	if (layout != nullptr) {
		int textWidth = 0;
		int textHeight = 0;
		pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
		cairo_move_to(cairo, left + kMarkColumn, top + std::floor((height - textHeight) / 2));
		pango_cairo_show_layout(cairo, layout);
	}

	if (item->Submenu() != nullptr) {
		// A small triangle pointing to where the submenu opens.
		double cx = left + width - kArrowColumn / 2.0;
		double cy = top + height / 2.0;
		cairo_move_to(cairo, cx - 2.5, cy - 4.5);
		cairo_line_to(cairo, cx + 2.5, cy);
		cairo_line_to(cairo, cx - 2.5, cy + 4.5);
		cairo_close_path(cairo);
		cairo_fill(cairo);
	}
	cairo_restore(cairo);
}

} // namespace BPrivate
