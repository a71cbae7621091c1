/*
 * Makes the viewer's view without a window so that its pop-up menu can be examined. The
 * constructor clears stored settings before it builds the view, and the accessors reach through
 * that view to the menu and its first two submenus.
 */
#include "ViewerMenu.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "Entry.h"
#include "GraphicView.h"
#include "PopUpMenu.h"
#include "TempFolder.h"

namespace {

// The home and settings folders of every viewer menu of this program.
const TempFolder&
MenuHome()
{
	// Runs once per program; both variables are set before the first view is made.
	static const TempFolder* home = [] {
		static TempFolder folder;
		if (!folder.IsValid())
			throw std::runtime_error("no temporary folder for the viewer's settings");
		setenv("HOME", folder.MakeFolder("home").c_str(), 1);
		setenv("XDG_CONFIG_HOME", folder.MakeFolder("config").c_str(), 1);
		return &folder;
	}();
	return *home;
}

void
ForgetSettings()
{
	std::error_code ignored;
	std::filesystem::remove_all(MenuHome() / "config/dorvakin", ignored);
}

} // namespace

ViewerMenu::ViewerMenu()
{
	ForgetSettings();
	entry_ref folder;
	if (get_ref_for_path((MenuHome() / "home").c_str(), &folder) != B_OK)
		throw std::runtime_error("the viewer menu's folder is gone");
	fView = std::make_unique<GraphicView>(BRect(0, 0, 99, 99), "view", folder);
}

ViewerMenu::~ViewerMenu()
{
	// The view goes first, so that settings it might still write while closing are removed too.
	fView.reset();
	ForgetSettings();
}

BPopUpMenu*
ViewerMenu::Menu() const
{
	return fView->PopUpMenu();
}

BMenu*
ViewerMenu::Mode() const
{
	return Menu()->SubmenuAt(0);
}

BMenu*
ViewerMenu::SortBy() const
{
	return Menu()->SubmenuAt(1);
}
