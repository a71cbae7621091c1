/*
 * Links an item to the menu that holds it and to the submenu it opens, and tells that menu when
 * the item becomes marked. The destructor undoes both links and deletes the submenu.
 */
#include "MenuItem.h"

#include "Menu.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
	:
	BInvoker(message),
	fLabel(label),
	fShortcut(shortcut),
	fModifiers(modifiers)
{
}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
	:
	BInvoker(message),
	fSubmenu(submenu)
{
	if (fSubmenu != nullptr) {
		fLabel = fSubmenu->Name();
		fSubmenu->fSuperitem = this;
	}
}

BMenuItem::~BMenuItem()
{
	// Deleted by hand while still in a menu: leave the menu without a dangling entry.
	if (fMenu != nullptr)
		fMenu->RemoveItem(this);
	if (fSubmenu != nullptr) {
		// The submenu's destructor would otherwise write to this item while it is being destroyed.
		fSubmenu->fSuperitem = nullptr;
		delete fSubmenu;
	}
}

void
BMenuItem::SetLabel(const char* label)
{
	fLabel = label;
}

void
BMenuItem::SetEnabled(bool enabled)
{
	fEnabled = enabled;
}

bool
BMenuItem::IsEnabled() const
{
	return fEnabled && (fMenu == nullptr || fMenu->IsEnabled());
}

void
BMenuItem::SetMarked(bool marked)
{
	fMarked = marked;
	// Unmarking is not reported, so it leaves the other items and a label taken from this one
	// unchanged.
	if (marked && fMenu != nullptr)
		fMenu->_ItemMarked(this);
}

void
BMenuItem::SetShortcut(char shortcut, uint32 modifiers)
{
	fShortcut = shortcut;
	fModifiers = modifiers;
}

char
BMenuItem::Shortcut(uint32* modifiers) const
{
	if (modifiers != nullptr)
		*modifiers = fModifiers;
	return fShortcut;
}
