/*
 * Keeps a tree of items and submenus consistent while entries come and go. fItems owns the items,
 * each item owns its submenu, and the fMenu and fSuperitem pointers lead back up. Additions are
 * checked first and then share _AddItem; removal cuts the back links before handing anything over.
 * Searches by label or command walk down through the submenus, while Supermenu and IsEnabled walk
 * up.
 */
#include "Menu.h"

#include <cstring>

#include "MenuItem.h"
#include "SeparatorItem.h"

BMenu::BMenu(const char* name, menu_layout layout)
	:
	fName(name),
	fLayout(layout)
{
}

BMenu::~BMenu()
{
	// The items must not try to leave a menu that is going away.
	for (auto& item : fItems)
		item->fMenu = nullptr;
	fItems.clear();
	// When the menu is deleted before its superitem, that item must forget it, or its destructor
	// would delete the menu a second time.
	if (fSuperitem != nullptr)
		fSuperitem->fSubmenu = nullptr;
}

bool
BMenu::_AddItem(std::unique_ptr<BMenuItem> item, int32 index)
{
	item->fMenu = this;
	fItems.insert(fItems.begin() + index, std::move(item));
	return true;
}

bool
BMenu::AddItem(BMenuItem* item)
{
	return AddItem(item, CountItems());
}

bool
BMenu::AddItem(BMenuItem* item, int32 index)
{
	// An index equal to CountItems() appends. All refusals come before the unique_ptr is made, so
	// a refused item still belongs to the caller.
	if (item == nullptr || item->fMenu != nullptr || index < 0 || index > CountItems())
		return false;
	// A submenu must not end up inside itself.
	for (const BMenu* menu = this; menu != nullptr; menu = menu->Supermenu()) {
		if (menu == item->Submenu())
			return false;
	}
	return _AddItem(std::unique_ptr<BMenuItem>(item), index);
}

bool
BMenu::AddItem(BMenu* submenu)
{
	return AddItem(submenu, CountItems());
}

bool
BMenu::AddItem(BMenu* submenu, int32 index)
{
	if (submenu == nullptr || submenu->fSuperitem != nullptr || index < 0
		|| index > CountItems())
		return false;
	// Adding this menu or one of its ancestors would close a loop of ownership and make the upward
	// walks endless.
	for (const BMenu* menu = this; menu != nullptr; menu = menu->Supermenu()) {
		if (menu == submenu)
			return false;
	}
	return _AddItem(std::make_unique<BMenuItem>(submenu), index);
}

bool
BMenu::AddSeparatorItem()
{
	return _AddItem(std::make_unique<BSeparatorItem>(), CountItems());
}

bool
BMenu::RemoveItem(BMenuItem* item)
{
	int32 index = IndexOf(item);
	if (index < 0)
		return false;
	RemoveItem(index);
	return true;
}

BMenuItem*
BMenu::RemoveItem(int32 index)
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	// Releasing before erasing keeps the item alive; erasing an owning entry would delete it.
	BMenuItem* item = fItems[static_cast<size_t>(index)].release();
	fItems.erase(fItems.begin() + index);
	// Without this, deleting the returned item later would make its destructor call back into this
	// menu.
	item->fMenu = nullptr;
	return item;
}

bool
BMenu::RemoveItem(BMenu* submenu)
{
	int32 index = IndexOf(submenu);
	if (index < 0)
		return false;
	// The caller gets the submenu back; its item goes.
	BMenuItem* item = RemoveItem(index);
	// Both links go before the delete, because the item's destructor would otherwise take the
	// submenu with it.
	item->fSubmenu = nullptr;
	submenu->fSuperitem = nullptr;
	delete item;
	return true;
}

BMenuItem*
BMenu::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	return fItems[static_cast<size_t>(index)].get();
}

BMenu*
BMenu::SubmenuAt(int32 index) const
{
	BMenuItem* item = ItemAt(index);
	return item != nullptr ? item->Submenu() : nullptr;
}

int32
BMenu::IndexOf(const BMenuItem* item) const
{
	if (item == nullptr)
		return -1;
	for (size_t i = 0; i < fItems.size(); i++) {
		if (fItems[i].get() == item)
			return static_cast<int32>(i);
	}
	return -1;
}

int32
BMenu::IndexOf(const BMenu* submenu) const
{
	if (submenu == nullptr)
		return -1;
	for (size_t i = 0; i < fItems.size(); i++) {
		if (fItems[i]->Submenu() == submenu)
			return static_cast<int32>(i);
	}
	return -1;
}

BMenuItem*
BMenu::FindItem(const char* label) const
{
	if (label == nullptr)
		return nullptr;
	for (const auto& item : fItems) {
		if (dynamic_cast<const BSeparatorItem*>(item.get()) == nullptr
			&& strcmp(item->Label(), label) == 0)
			return item.get();
		if (item->Submenu() != nullptr) {
			if (BMenuItem* found = item->Submenu()->FindItem(label))
				return found;
		}
	}
	return nullptr;
}

BMenuItem*
BMenu::FindItem(uint32 command) const
{
	for (const auto& item : fItems) {
		// An item without a message reports command 0, so the message test keeps it from matching
		// a search for 0.
		if (item->Message() != nullptr && item->Command() == command)
			return item.get();
		if (item->Submenu() != nullptr) {
			if (BMenuItem* found = item->Submenu()->FindItem(command))
				return found;
		}
	}
	return nullptr;
}

BMenuItem*
BMenu::FindMarked() const
{
	for (const auto& item : fItems) {
		if (item->IsMarked())
			return item.get();
	}
	return nullptr;
}

int32
BMenu::FindMarkedIndex() const
{
	return IndexOf(FindMarked());
}

BMenu*
BMenu::Supermenu() const
{
	return fSuperitem != nullptr ? fSuperitem->Menu() : nullptr;
}

void
BMenu::SetRadioMode(bool on)
{
	// Items already marked stay as they are; the others are cleared when an item is next marked.
	fRadioMode = on;
}

void
BMenu::SetLabelFromMarked(bool on)
{
	fLabelFromMarked = on;
}

void
BMenu::SetEnabled(bool enabled)
{
	fEnabled = enabled;
}

bool
BMenu::IsEnabled() const
{
	// The superitem asks its own menu in turn, so one disabled level disables everything below it.
	return fEnabled && (fSuperitem == nullptr || fSuperitem->IsEnabled());
}

void
BMenu::_ItemMarked(BMenuItem* item)
{
	if (fRadioMode) {
		for (auto& other : fItems) {
			// The flag is written directly, so overrides of SetMarked do not run for the items
			// that lose their mark.
			if (other.get() != item)
				other->fMarked = false;
		}
	}
	if (fLabelFromMarked && fSuperitem != nullptr)
		fSuperitem->SetLabel(item->Label());
}
