/*
 * Opens a pop-up window for one menu, places it on a screen and keeps its highlight up to date.
 * OpenAt and OpenBeside set the scale, measure, compute a frame and pass it to _Open, which
 * creates, draws and shows the window. Item frames are kept in window coordinates, and fFrame
 * converts them to and from the screen. Drawing goes to the window's back buffer; Present then
 * brings an area of it to the screen.
 */
#include "MenuWindow.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "KeepInside.h"
#include "Menu.h"

namespace BPrivate {

namespace {

// The screen that holds point, else the one nearest to it; an empty rect when there is none.
BRect
screen_for(BPoint point, const std::vector<BRect>& screens)
{
	BRect best;
	float bestDistance = INFINITY;
	for (const BRect& screen : screens) {
		if (!screen.IsValid())
			continue;
		// Zero when the point is within the screen's width, else the distance to the nearer edge:
		// x 1930 against a right edge of 1919 gives 11.
		float dx = std::max({screen.left - point.x, 0.0f, point.x - screen.right});
		float dy = std::max({screen.top - point.y, 0.0f, point.y - screen.bottom});
		float distance = dx * dx + dy * dy;
		// On a tie the screen that comes first in the list wins.
		if (distance < bestDistance) {
			best = screen;
			bestDistance = distance;
		}
	}
	return best;
}

} // namespace

// Only a reference is kept, so the menu must outlive this window.
MenuWindow::MenuWindow(BMenu& menu)
	:
	fMenu(menu)
{
}

MenuWindow::~MenuWindow()
{
	if (fWindow != nullptr)
		fWindow->Hide();
}

BRect
MenuWindow::PlaceAt(BPoint where, int32 width, int32 height, const std::vector<BRect>& screens)
{
	// A point that is no number would put the window nowhere.
	if (!std::isfinite(where.x) || !std::isfinite(where.y))
		where = B_ORIGIN;
	BPoint corner(std::floor(where.x), std::floor(where.y));
	// Inclusive edges: a corner at x 10 and a width of 100 give 10 to 109.
	BRect frame(corner.x, corner.y, corner.x + width - 1, corner.y + height - 1);
	return keep_inside(frame, screen_for(corner, screens));
}

BRect
MenuWindow::PlaceBeside(BRect parentItem, BRect parentMenu, int32 width, int32 height,
	const std::vector<BRect>& screens)
{
	BRect screen = screen_for(BPoint(parentItem.left, parentItem.top), screens);
	// Items sit one pixel inside the frame: line the submenu's first item up with the parent.
	float top = parentItem.top - 1;
	BRect frame(parentMenu.right + 1, top, parentMenu.right + width, top + height - 1);
	// The left side is used only if the whole width fits there. On a screen 0 to 1919, with a
	// parent at 1800 to 1899 and width 174, the right edge would be 2073, so the menu goes to 1626
	// to 1799. If neither side has room, keep_inside pushes it back over the parent.
	if (screen.IsValid() && frame.right > screen.right && parentMenu.left - width >= screen.left)
		frame.OffsetTo(parentMenu.left - width, top);
	return keep_inside(frame, screen);
}

std::unique_ptr<MenuWindow>
MenuWindow::OpenAt(DisplayConnection& connection, BMenu& menu, BPoint where,
	const std::vector<BRect>& screens)
{
	std::unique_ptr<MenuWindow> window(new MenuWindow(menu));
	// The scale has to be set first, because Measure sizes the text and the frame with it.
	window->fRender.SetScale(connection.UIScale());
	window->fGeometry = window->fRender.Measure(menu);
	BRect frame = PlaceAt(where, window->fGeometry.width, window->fGeometry.height, screens);
	// On failure the half-made object is deleted here and the caller gets null.
	if (!window->_Open(connection, frame))
		return nullptr;
	return window;
}

std::unique_ptr<MenuWindow>
MenuWindow::OpenBeside(DisplayConnection& connection, BMenu& menu, BRect parentItem,
	BRect parentMenu, const std::vector<BRect>& screens)
{
	std::unique_ptr<MenuWindow> window(new MenuWindow(menu));
	window->fRender.SetScale(connection.UIScale());
	window->fGeometry = window->fRender.Measure(menu);
	BRect frame = PlaceBeside(parentItem, parentMenu, window->fGeometry.width,
		window->fGeometry.height, screens);
	if (!window->_Open(connection, frame))
		return nullptr;
	return window;
}

bool
MenuWindow::_Open(DisplayConnection& connection, BRect frame)
{
	WindowParams params;
	params.role = WindowRole::kPopUp;
	params.frame = frame;
	params.title = fMenu.Name();
	params.look = B_BORDERED_WINDOW_LOOK;
	fWindow = connection.CreateWindow(params);
	if (fWindow == nullptr)
		return false;
	fFrame = frame;
	// The back buffer is filled before the window appears. Drawing the whole menu does not present
	// it, so that follows after Show.
	_Draw(-1);
	fWindow->Show();
	fWindow->Present(BRect(0, 0, frame.Width(), frame.Height()));
	return true;
}

BRect
MenuWindow::ItemFrame(int32 index) const
{
	if (index < 0 || index >= static_cast<int32>(fGeometry.items.size()))
		return BRect();
	return fGeometry.items[static_cast<size_t>(index)].OffsetByCopy(fFrame.left, fFrame.top);
}

int32
MenuWindow::ItemAt(BPoint screenPoint) const
{
	// The item frames start at the window's corner, so the point is moved there too.
	BPoint point(screenPoint.x - fFrame.left, screenPoint.y - fFrame.top);
	for (size_t i = 0; i < fGeometry.items.size(); i++) {
		const BRect& item = fGeometry.items[i];
		// Whole pixels: an item covers [left, right + 1) x [top, bottom + 1).
		if (point.x >= item.left && point.x < item.right + 1 && point.y >= item.top
			&& point.y < item.bottom + 1)
			return static_cast<int32>(i);
	}
	return -1;
}

void
MenuWindow::SetHighlighted(int32 index)
{
	if (index == fHighlighted)
		return;
	int32 old = fHighlighted;
	// Set before drawing, because _Draw reads it: the old item must be painted without the band
	// and the new one with it.
	fHighlighted = index;
	if (old >= 0)
		_Draw(old);
	if (index >= 0)
		_Draw(index);
}

void
MenuWindow::Expose(BRect area)
{
	// The back buffer still holds the picture, so nothing is drawn again.
	fWindow->Present(area);
}

void
MenuWindow::_Draw(int32 index)
{
	if (fWindow == nullptr)
		return;
	cairo_surface_t* buffer = fWindow->BackBuffer();
	if (buffer == nullptr)
		return;
	if (index >= static_cast<int32>(fGeometry.items.size()))
		return;
	cairo_t* cairo = cairo_create(buffer);
	fRender.Draw(cairo, fMenu, fGeometry, fHighlighted, index);
	cairo_destroy(cairo);
	// Finishes cairo's pending drawing on the buffer before it is presented.
	cairo_surface_flush(buffer);
	if (index < 0)
		return;
	fWindow->Present(fGeometry.items[static_cast<size_t>(index)]);
}

} // namespace BPrivate
