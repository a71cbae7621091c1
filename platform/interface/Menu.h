#ifndef _MENU_H
#define _MENU_H

#include <memory>
#include <vector>

#include "String.h"
#include "SupportDefs.h"

#include "InterfaceDefs.h"

class BMenuItem;

// A list of items, some of which open submenus. The menu owns its items, and through them its
// submenus, so deleting the top menu deletes the whole tree.
class BMenu {
public:
	explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BMenu();

	BMenu(const BMenu&) = delete;
	BMenu& operator=(const BMenu&) = delete;

	const char* Name() const { return fName.String(); }
	menu_layout Layout() const { return fLayout; }

	// Take ownership of the item. False (and the item is not taken) for null, for an item
	// already in a menu, or for an index past the end.
	bool AddItem(BMenuItem* item);
	bool AddItem(BMenuItem* item, int32 index);
	// Adds submenu as an item labelled with its name.
	bool AddItem(BMenu* submenu);
	bool AddItem(BMenu* submenu, int32 index);
	bool AddSeparatorItem();

	// Give the item back to the caller, who then owns it.
	bool RemoveItem(BMenuItem* item);
	BMenuItem* RemoveItem(int32 index);
	bool RemoveItem(BMenu* submenu);

	int32 CountItems() const { return static_cast<int32>(fItems.size()); }
	// Null for an index out of range.
	BMenuItem* ItemAt(int32 index) const;
	// The submenu of the item at index, or null.
	BMenu* SubmenuAt(int32 index) const;
	// Position among this menu's own items, or -1.
	int32 IndexOf(const BMenuItem* item) const;
	int32 IndexOf(const BMenu* submenu) const;

	// Search this menu and all its submenus, depth first in item order.
	BMenuItem* FindItem(const char* label) const;
	BMenuItem* FindItem(uint32 command) const;
	// The first marked item among this menu's own items, or null.
	BMenuItem* FindMarked() const;
	int32 FindMarkedIndex() const;

	// The menu and the item this menu is a submenu of, or null.
	BMenu* Supermenu() const;
	BMenuItem* Superitem() const { return fSuperitem; }

	virtual void SetRadioMode(bool on);
	bool IsRadioMode() const { return fRadioMode; }
	// The superitem shows the label of the marked item.
	virtual void SetLabelFromMarked(bool on);
	bool IsLabelFromMarked() const { return fLabelFromMarked; }

	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

private:
	friend class BMenuItem;

	bool _AddItem(std::unique_ptr<BMenuItem> item, int32 index);
	void _ItemMarked(BMenuItem* item);

	BString fName;
	menu_layout fLayout;
	std::vector<std::unique_ptr<BMenuItem>> fItems;
	BMenuItem* fSuperitem = nullptr;
	bool fRadioMode = false;
	bool fLabelFromMarked = false;
	bool fEnabled = true;
};

#endif
