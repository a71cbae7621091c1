#ifndef _MENU_WINDOW_H
#define _MENU_WINDOW_H

#include <memory>
#include <vector>

#include "Display.h"
#include "MenuRender.h"
#include "Point.h"
#include "Rect.h"

class BMenu;

namespace BPrivate {

// One open menu: a pop-up native window on the caller's connection showing one BMenu, placed
// so that it stays on its screen, with one highlighted item.
class MenuWindow {
public:
	// A top menu wants its top left corner at where. A submenu opens beside the item frame
	// of its parent (screen coordinates): to the right, or to the left when there is no room.
	static std::unique_ptr<MenuWindow> OpenAt(DisplayConnection& connection, BMenu& menu,
		BPoint where, const std::vector<BRect>& screens);
	static std::unique_ptr<MenuWindow> OpenBeside(DisplayConnection& connection, BMenu& menu,
		BRect parentItem, BRect parentMenu, const std::vector<BRect>& screens);
	~MenuWindow();

	MenuWindow(const MenuWindow&) = delete;
	MenuWindow& operator=(const MenuWindow&) = delete;

	// Where a menu of size (width x height pixels) goes: at where, moved as little as needed
	// to lie inside the screen that holds where (or the nearest one).
	static BRect PlaceAt(BPoint where, int32 width, int32 height,
		const std::vector<BRect>& screens);
	static BRect PlaceBeside(BRect parentItem, BRect parentMenu, int32 width, int32 height,
		const std::vector<BRect>& screens);

	BMenu& Menu() const { return fMenu; }
	native_window Id() const { return fWindow->Id(); }
	// Screen coordinates.
	BRect Frame() const { return fFrame; }
	BRect ItemFrame(int32 index) const;
	// The item under a screen point, or -1 (also between items and on the frame).
	int32 ItemAt(BPoint screenPoint) const;

	int32 Highlighted() const { return fHighlighted; }
	void SetHighlighted(int32 index);

	// Presents the area again (window coordinates), after an expose.
	void Expose(BRect area);
	DisplayWindow* Native() const { return fWindow.get(); }

private:
	MenuWindow(BMenu& menu);
	bool _Open(DisplayConnection& connection, BRect frame);
	void _Draw(int32 index);

	BMenu& fMenu;
	MenuRender fRender;
	MenuGeometry fGeometry;
	BRect fFrame;
	int32 fHighlighted = -1;
	std::unique_ptr<DisplayWindow> fWindow;
};

} // namespace BPrivate

#endif
