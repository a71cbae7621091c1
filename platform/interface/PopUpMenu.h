#ifndef _POP_UP_MENU_H
#define _POP_UP_MENU_H

#include "Menu.h"
#include "Point.h"
#include "Rect.h"

class BMenuItem;

// A menu shown on its own at a point of the screen, for as long as one choice takes.
class BPopUpMenu : public BMenu {
public:
	explicit BPopUpMenu(const char* name, bool radioMode = true, bool labelFromMarked = true,
		menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BPopUpMenu();

	// Shows the menu with its top left corner at where (screen coordinates), moved as little
	// as needed to stay on the screen, and returns the chosen item or null. Runs in the
	// calling window's thread; that window stays drawn and takes no other input meanwhile.
	// With deliversMessage the chosen item is also invoked. openAnyway keeps the menu open
	// when the mouse button is already up; releasing the button inside clickToOpen (screen
	// coordinates) leaves it open too. With async the choice is delivered (as with
	// deliversMessage) and null is returned.
	BMenuItem* Go(BPoint where, bool deliversMessage = false, bool openAnyway = false,
		bool async = false);
	BMenuItem* Go(BPoint where, bool deliversMessage, bool openAnyway, BRect clickToOpen,
		bool async = false);

	// Async use: delete the menu once it has closed.
	void SetAsyncAutoDestruct(bool on) { fAutoDestruct = on; }
	bool AsyncAutoDestruct() const { return fAutoDestruct; }

private:
	BMenuItem* _Go(BPoint where, bool deliversMessage, bool openAnyway, const BRect* clickToOpen,
		bool async);

	bool fAutoDestruct = false;
};

#endif
