#ifndef _MENU_ITEM_H
#define _MENU_ITEM_H

#include "Invoker.h"
#include "String.h"
#include "SupportDefs.h"

class BMenu;

// One entry of a menu: a label with a message, or the item that opens a submenu.
class BMenuItem : public BInvoker {
public:
	// Takes ownership of message.
	BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
	// An item that opens submenu, labelled with the submenu's name; owns both.
	explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
	virtual ~BMenuItem();

	virtual void SetLabel(const char* label);
	const char* Label() const { return fLabel.String(); }

	virtual void SetEnabled(bool enabled);
	// False when the item or the menu that holds it is disabled.
	bool IsEnabled() const;

	// In a radio-mode menu, marking an item unmarks the others of that menu.
	virtual void SetMarked(bool marked);
	bool IsMarked() const { return fMarked; }

	virtual void SetShortcut(char shortcut, uint32 modifiers);
	char Shortcut(uint32* modifiers = nullptr) const;

	BMenu* Submenu() const { return fSubmenu; }
	// The menu that holds this item, or null while it is in none.
	BMenu* Menu() const { return fMenu; }

private:
	friend class BMenu;

	BString fLabel;
	BMenu* fSubmenu = nullptr;
	BMenu* fMenu = nullptr;
	char fShortcut = 0;
	uint32 fModifiers = 0;
	bool fEnabled = true;
	bool fMarked = false;
};

#endif
