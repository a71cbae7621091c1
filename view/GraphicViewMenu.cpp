/*
 * Builds the popup menu, whose items carry the command codes that MessageReceived switches on.
 * CreateMenu must run before a click is handled or state is restored or saved, as those use
 * fPopUpMenu.
 */
#include "GraphicView.h"

#include "AppDefs.h"
#include "Constants.h"
#include "Menu.h"
#include "MenuItem.h"
#include "Message.h"
#include "PopUpMenu.h"

namespace {

void
AddCommand(BMenu* menu, const char* label, uint32 command)
{
	menu->AddItem(new BMenuItem(label, new BMessage(command), 0, 0));
}

} // namespace

void
GraphicView::CreateMenu()
{
	fPopUpMenu = new BPopUpMenu(kPopUpMenu, false, false, B_ITEMS_IN_COLUMN);

	BMenu* modeMenu = new BMenu(kMode, B_ITEMS_IN_COLUMN);
	// Settings store a choice by its index in the submenu, here 0 and then 1, so reordering items
	// changes what a saved index means.
	AddCommand(modeMenu, kOriginalSize, ORIGINAL_SIZE);
	AddCommand(modeMenu, kScale, SCALE);
	fPopUpMenu->AddItem(modeMenu);

	BMenu* sortMenu = new BMenu(kSortBy, B_ITEMS_IN_COLUMN);
	sortMenu->SetRadioMode(true);
	AddCommand(sortMenu, kName, SORT_BY_NAME);
	AddCommand(sortMenu, kSize, SORT_BY_SIZE);
	AddCommand(sortMenu, kCreationTime, SORT_BY_CREATION_TIME);
	AddCommand(sortMenu, kModificationTime, SORT_BY_MODIFICATION_TIME);
	AddCommand(sortMenu, kAccessTime, SORT_BY_ACCESS_TIME);
	fPopUpMenu->AddItem(sortMenu);

	fPopUpMenu->AddSeparatorItem();

	AddCommand(fPopUpMenu, kHelp, HELP);
	AddCommand(fPopUpMenu, kQuit, B_QUIT_REQUESTED);
}
