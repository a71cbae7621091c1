// Menus on high-resolution screens: laid out and drawn in screen pixels at the screen's scale.

#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>

#include "Menu.h"
#include "MenuItem.h"
#include "MenuRender.h"
#include "Message.h"
#include "PopUpMenu.h"
#include "SeparatorItem.h"
#include "ViewerMenu.h"

using BPrivate::MenuGeometry;
using BPrivate::MenuRender;

namespace {

MenuGeometry
Measure(const BMenu& menu, float scale)
{
	MenuRender render;
	render.SetScale(scale);
	return render.Measure(menu);
}

uint32
PixelAt(cairo_surface_t* surface, int x, int y)
{
	const uint8* data = cairo_image_surface_get_data(surface);
	int stride = cairo_image_surface_get_stride(surface);
	return *reinterpret_cast<const uint32*>(data + y * stride + x * 4) & 0xffffff;
}

TEST(MenuScale, TwiceTheScaleGivesTwiceTheSize)
{
	// The viewer's menu: a submenu item, a separator, plain items; its submenus hold marks.
	ViewerMenu viewer;
	for (const BMenu* menu : {static_cast<BMenu*>(viewer.Menu()), viewer.Mode(),
			viewer.SortBy()}) {
		SCOPED_TRACE(menu->Name());
		MenuGeometry normal = Measure(*menu, 1);
		struct Row {
			float scale;
		};
		for (Row row : {Row{2}, Row{1.5}, Row{3}}) {
			SCOPED_TRACE(row.scale);
			MenuGeometry large = Measure(*menu, row.scale);
			ASSERT_EQ(large.items.size(), normal.items.size());
			EXPECT_NEAR(large.height, normal.height * row.scale, normal.height * row.scale * 0.08);
			EXPECT_NEAR(large.width, normal.width * row.scale, normal.width * row.scale * 0.08);
			for (size_t i = 0; i < normal.items.size(); i++) {
				EXPECT_NEAR(large.items[i].Height() + 1, (normal.items[i].Height() + 1) * row.scale,
					(normal.items[i].Height() + 1) * row.scale * 0.15) << i;
			}
			// The items still tile the menu without gaps.
			for (size_t i = 1; i < large.items.size(); i++)
				EXPECT_EQ(large.items[i].top, large.items[i - 1].bottom + 1) << i;
		}
		// What no screen can mean falls back to the plain size.
		MenuGeometry odd = Measure(*menu, 0);
		EXPECT_EQ(odd.height, normal.height);
		EXPECT_EQ(odd.width, normal.width);
	}
}

// Drawn in screen pixels: at twice the scale the frame is two whole pixels wide, not one
// pixel blurred over three.
TEST(MenuScale, LinesStayOnWholePixels)
{
	ViewerMenu viewer;
	const BPopUpMenu* menu = viewer.Menu();
	for (int scale : {1, 2}) {
		SCOPED_TRACE(scale);
		MenuRender render;
		render.SetScale(float(scale));
		MenuGeometry geometry = render.Measure(*menu);
		cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
			geometry.width, geometry.height);
		cairo_t* cairo = cairo_create(surface);
		render.Draw(cairo, *menu, geometry, -1);
		cairo_destroy(cairo);
		cairo_surface_flush(surface);
		int middle = geometry.height / 2;
		uint32 frame = PixelAt(surface, 0, middle);
		for (int x = 0; x < scale; x++)
			EXPECT_EQ(PixelAt(surface, x, middle), frame) << x;
		EXPECT_NE(PixelAt(surface, scale, middle), frame);
		EXPECT_EQ(PixelAt(surface, geometry.width - scale, middle), frame);
		cairo_surface_destroy(surface);
	}
}

} // namespace
