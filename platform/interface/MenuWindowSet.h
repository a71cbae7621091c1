#ifndef _MENU_WINDOW_SET_H
#define _MENU_WINDOW_SET_H

#include <memory>
#include <optional>
#include <vector>

#include "Display.h"
#include "MenuWindow.h"
#include "Point.h"
#include "Rect.h"

class BMenu;
class BMenuItem;
class BWindow;

namespace BPrivate {

// The open menu and its open submenus while one pop-up choice is made, with the rules of
// choosing: pressing, dragging and releasing over an item chooses it; releasing over an item
// that opens a submenu, or inside the click-to-open area, leaves the menus open ("sticky")
// until a further click; a pointer at rest on such an item opens its submenu; a press
// outside every menu, or Escape, closes all with no choice; arrow keys, Enter and Space
// work the menus from the keyboard.
class MenuWindowSet {
public:
	static constexpr bigtime_t kRestDelay = 150000;
	// A release this soon after opening, with the pointer still where it was, is the end of
	// the click that opened the menu: it never chooses.
	static constexpr bigtime_t kClickTime = 350000;
	static constexpr float kClickSlop = 3;

	MenuWindowSet(DisplayConnection& connection, std::vector<BRect> screens);
	~MenuWindowSet();

	MenuWindowSet(const MenuWindowSet&) = delete;
	MenuWindowSet& operator=(const MenuWindowSet&) = delete;

	// Opens menu at where. buttonDown says whether the button that asked for the menu is
	// still held; without it the menus start sticky. now is when (system_time()), pointer
	// where the pointer is. False when no window could be opened.
	bool Open(BMenu& menu, BPoint where, bool buttonDown, std::optional<BRect> clickToOpen,
		bigtime_t now, BPoint pointer);

	// Runs the nested loop on the connection until a choice is made or the menus close.
	// Events of other windows (the caller's) go to caller's modal hook. Returns the choice.
	BMenuItem* Run(BWindow* caller);

	// One event: true when the menus took it. Input is taken from every window of the
	// connection, by its screen position.
	bool HandleEvent(const DisplayEvent& event, bigtime_t now);
	// Rules that wait for time (a submenu opening under a pointer at rest).
	void HandleTime(bigtime_t now);
	// When HandleTime wants to run next, or -1.
	bigtime_t NextDeadline() const;

	bool IsDone() const { return fDone; }
	BMenuItem* Chosen() const { return fChosen; }
	bool IsSticky() const { return fSticky; }
	void Close();

	int32 CountLevels() const { return static_cast<int32>(fLevels.size()); }
	MenuWindow* LevelAt(int32 level) const;

private:
	int32 _LevelAt(BPoint screenPoint) const;
	void _Track(BPoint screenPoint, bigtime_t now);
	void _MouseDown(BPoint screenPoint, bigtime_t now);
	void _MouseUp(BPoint screenPoint, bigtime_t now);
	void _KeyDown(const DisplayEvent& event);
	void _OpenSubmenu(int32 level, int32 index, bool highlightFirst);
	void _CloseBelow(int32 level);
	void _MoveHighlight(int32 level, int32 direction);
	void _Choose(BMenuItem* item);
	bool _IsMenuWindow(native_window window) const;

	DisplayConnection& fConnection;
	std::vector<BRect> fScreens;
	std::vector<std::unique_ptr<MenuWindow>> fLevels;
	std::optional<BRect> fClickToOpen;
	bool fButtonDown = false;
	bool fSticky = false;
	bool fGrabbed = false;
	bool fDone = false;
	BMenuItem* fChosen = nullptr;
	bigtime_t fOpenedAt = 0;
	BPoint fOpenPointer;
	bool fMoved = false;

	// A submenu to open once the pointer has rested on its item.
	int32 fPendingLevel = -1;
	int32 fPendingIndex = -1;
	bigtime_t fPendingAt = -1;
};

} // namespace BPrivate

#endif
