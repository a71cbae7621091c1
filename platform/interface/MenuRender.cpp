/*
 * Measures a menu and paints it with cairo, taking its text layouts from the text library. Measure
 * builds one layout per labelled item and returns the item frames; Draw then uses both to paint
 * the whole menu or a single item. The layouts stay in fLayouts, in item order, until the next
 * Measure. SetScale has to come before Measure, since the font size and the lengths depend on it.
 * Without a text library the panel, marks and arrows are still drawn, but no labels.
 */
#include "MenuRender.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "Menu.h"
#include "MenuItem.h"
#include "SeparatorItem.h"
#include "TextLibrary.h"
#include "UIScale.h"

namespace BPrivate {

namespace {

// Lengths in pixels of the look, which go through ScaledLength before they are used on the screen.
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
	fText(TextLibrary::Get())
{
	if (fText != nullptr)
		fFont = fText->font_description_from_string("Sans 10");
}

void
MenuRender::SetScale(float scale)
{
	scale = SaneUIScale(scale);
	fScale = scale;
	// Sized for the screen itself, so the text is as sharp as the screen allows.
	if (fFont != nullptr) {
		// Pango counts font sizes in units of 1/PANGO_SCALE, which is 1024: at scale 2 the size is
		// 10 * 2 * 1024 = 20480.
		fText->font_description_set_size(fFont,
			static_cast<gint>(std::lround(10.0 * scale * PANGO_SCALE)));
	}
}

MenuRender::~MenuRender()
{
	// Layouts and font were made by the text library, so they are given back through it. A layout
	// that is not null implies that fText is not null either.
	for (PangoLayout* layout : fLayouts) {
		if (layout != nullptr)
			fText->object_unref(layout);
	}
	if (fFont != nullptr)
		fText->font_description_free(fFont);
}

MenuGeometry
MenuRender::Measure(const BMenu& menu)
{
	for (PangoLayout* layout : fLayouts) {
		if (layout != nullptr)
			fText->object_unref(layout);
	}
	fLayouts.clear();
	// Draw compares this pointer to refuse another menu. It does not notice changed labels or
	// items, so those need a new Measure.
	fLaidOut = &menu;

	MenuGeometry geometry;
	int32 labelWidth = 0;
	int32 lineHeight = 0;
	for (int32 i = 0; i < menu.CountItems(); i++) {
		const BMenuItem* item = menu.ItemAt(i);
		if (is_separator(item) || fText == nullptr) {
			// The null entry keeps fLayouts in step with the menu's items, so that one index
			// serves both.
			fLayouts.push_back(nullptr);
			continue;
		}
		PangoLayout* layout = fText->CreateLayout();
		if (layout == nullptr) {
			fLayouts.push_back(nullptr);
			continue;
		}
		fText->layout_set_font_description(layout, fFont);
		fText->layout_set_text(layout, item->Label(), -1);
		fText->layout_set_single_paragraph_mode(layout, TRUE);
		// The limit is in Pango units as well. A longer label is cut with an ellipsis, so one
		// label cannot widen the menu without bound.
		fText->layout_set_width(layout, ScaledLength(kMaxLabelWidth, fScale) * PANGO_SCALE);
		fText->layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
		int width = 0;
		int height = 0;
		fText->layout_get_pixel_size(layout, &width, &height);
		labelWidth = std::max(labelWidth, static_cast<int32>(width));
		lineHeight = std::max(lineHeight, static_cast<int32>(height));
		fLayouts.push_back(layout);
	}
	if (lineHeight == 0 && fText != nullptr) {
		// A menu of separators only (or empty) still gets a sensible height per line.
		if (PangoLayout* layout = fText->CreateLayout()) {
			fText->layout_set_font_description(layout, fFont);
			fText->layout_set_text(layout, "Ag", -1);
			int width = 0;
			fText->layout_get_pixel_size(layout, &width, &lineHeight);
			fText->object_unref(layout);
		}
	}

	int32 border = ScaledLength(kBorder, fScale);
	// With unscaled lengths, a label 120 wide gives 1 + 22 + 120 + 8 + 22 + 1 = 174. A label 30
	// wide gives 84, and the minimum of 100 applies.
	geometry.width = std::max(ScaledLength(kMinWidth, fScale),
		border + ScaledLength(kMarkColumn, fScale) + labelWidth + ScaledLength(kLabelRightPad, fScale)
			+ ScaledLength(kArrowColumn, fScale) + border);
	int32 itemHeight = lineHeight + 2 * ScaledLength(kItemPadY, fScale);
	int32 separatorHeight = ScaledLength(kSeparatorHeight, fScale);
	float top = border;
	for (int32 i = 0; i < menu.CountItems(); i++) {
		int32 height = is_separator(menu.ItemAt(i)) ? separatorHeight : itemHeight;
		// Rect edges are inclusive, hence the - 1. In a menu 174 wide with a border of 1 and items
		// 24 high, the first item covers x 1 to 172 and y 1 to 24, and the next starts at y 25.
		geometry.items.push_back(BRect(border, top, geometry.width - border - 1,
			top + height - 1));
		top += height;
	}
	// An empty menu is given the height of one item.
	if (menu.CountItems() == 0)
		top += itemHeight;
	// The upper border is already in top, so only the lower one is added.
	geometry.height = static_cast<int32>(top) + border;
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
		// A frame of one pixel of the look, with a light inner edge for some depth.
		double line = ScaledLength(1, fScale);
		// A stroke lies half on each side of its path. Moving the path in by half a line makes it
		// fill whole pixels: a line of 1 at 0.5 covers pixel 0 exactly.
		double half = line / 2;
		cairo_set_line_width(cairo, line);
		set_color(cairo, kFrame);
		cairo_rectangle(cairo, half, half, geometry.width - line, geometry.height - line);
		cairo_stroke(cairo);
		set_color(cairo, kLight);
		cairo_move_to(cairo, line + half, geometry.height - line - half);
		cairo_line_to(cairo, line + half, line + half);
		cairo_line_to(cairo, geometry.width - line - half, line + half);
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
	// The menu may have changed since Measure, so both its current items and the stored layouts
	// have to reach this index.
	if (item == nullptr || index >= static_cast<int32>(fLayouts.size()))
		return;
	const BRect& frame = geometry.items[static_cast<size_t>(index)];
	double left = frame.left;
	double top = frame.top;
	// Inclusive edges again: a frame from 1 to 172 is 172 pixels wide.
	double width = frame.Width() + 1;
	double height = frame.Height() + 1;

	cairo_save(cairo);
	cairo_rectangle(cairo, left, top, width, height);
	// The clip confines the fill below to this item, so redrawing one item leaves its neighbours
	// intact.
	cairo_clip(cairo);

	bool separator = is_separator(item);
	bool enabled = item->IsEnabled();
	// The plain panel colour is painted too, which wipes out the old band when an item loses its
	// highlight. Disabled items and separators get no band.
	set_color(cairo, highlighted && enabled && !separator ? kHighlight : kPanel);
	cairo_paint(cairo);

	if (separator) {
		double line = ScaledLength(1, fScale);
		double inset = ScaledLength(4, fScale);
		// The dark line lies directly above the light one. For top 25, height 9 and a line of 1, y
		// is 29 + 0.5, so they fill pixel rows 28 and 29.
		double y = std::floor(top + height / 2) + line / 2;
		cairo_set_line_width(cairo, line);
		set_color(cairo, kLine);
		cairo_move_to(cairo, left + inset, y - line);
		cairo_line_to(cairo, left + width - inset, y - line);
		cairo_stroke(cairo);
		set_color(cairo, kLight);
		cairo_move_to(cairo, left + inset, y);
		cairo_line_to(cairo, left + width - inset, y);
		cairo_stroke(cairo);
		cairo_restore(cairo);
		return;
	}

	const Color& ink = enabled ? kText : kDisabledText;
	// This colour serves the check mark, the label and the arrow.
	set_color(cairo, ink);
	int32 markColumn = ScaledLength(kMarkColumn, fScale);
	if (item->IsMarked()) {
		// A check mark centred in its column, drawn in the look's pixels.
		cairo_save(cairo);
		cairo_translate(cairo, left + markColumn / 2.0, top + height / 2.0);
		// The scale applies to the line width as well, so the numbers below are pixels of the look
		// around the column's centre.
		cairo_scale(cairo, fScale, fScale);
		cairo_set_line_width(cairo, 2.0);
		cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
		cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
		cairo_move_to(cairo, -5, 0);
		cairo_line_to(cairo, -1.5, 3.5);
		cairo_line_to(cairo, 5, -4.5);
		cairo_stroke(cairo);
		cairo_restore(cairo);
	}

	PangoLayout* layout = fLayouts[static_cast<size_t>(index)];
	if (layout != nullptr) {
		int textWidth = 0;
		int textHeight = 0;
		fText->layout_get_pixel_size(layout, &textWidth, &textHeight);
		// Rounding down starts the text on a whole pixel row: an item 24 high with text 17 high
		// leaves 3.5 above, which becomes 3.
		cairo_move_to(cairo, left + markColumn, top + std::floor((height - textHeight) / 2));
		fText->ShowLayout(cairo, layout);
	}

	if (item->Submenu() != nullptr) {
		// A small triangle pointing to where the submenu opens.
		cairo_save(cairo);
		// The origin is the middle of the arrow column, at the right end of the item.
		cairo_translate(cairo, left + width - ScaledLength(kArrowColumn, fScale) / 2.0,
			top + height / 2.0);
		cairo_scale(cairo, fScale, fScale);
		cairo_move_to(cairo, -2.5, -4.5);
		cairo_line_to(cairo, 2.5, 0);
		cairo_line_to(cairo, -2.5, 4.5);
		cairo_close_path(cairo);
		cairo_fill(cairo);
		cairo_restore(cairo);
	}
	cairo_restore(cairo);
}

} // namespace BPrivate
