/*
 * Keeps the folder and the chosen mode and sort order in a settings file between runs. Each choice
 * is stored as the index of the marked submenu item, and restoring it replays that item's message
 * through MessageReceived. The menu and the collector must therefore exist before RestoreState is
 * called.
 */
#include "GraphicView.h"

#include "Constants.h"
#include "Entry.h"
#include "FileCollector.h"
#include "FindDirectory.h"
#include "Menu.h"
#include "MenuItem.h"
#include "Path.h"
#include "PopUpMenu.h"
#include "SettingsFile.h"
#include "String.h"

status_t
GraphicView::RestoreState()
{
	SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
	// A settings file that can't be placed loads nothing; the defaults then apply.
	settings.InitCheck();
	status_t result = settings.Load();

	// Links are followed, so a link to a folder counts as one. Only when fRef is no folder does
	// the saved path replace it, or the user's home folder if that path gives no ref.
	BEntry entry(&fRef, true);
	if (!entry.IsDirectory()) {
		BString path;
		if (settings.FindString(kPath, &path) != B_OK)
			path = "";
		result = get_ref_for_path(path.String(), &fRef);
		if (result != B_OK) {
			BPath home;
			if (find_directory(B_USER_DIRECTORY, &home) == B_OK)
				get_ref_for_path(home.Path(), &fRef);
		}
	}

	RestoreMarked(&settings, kMode, kModeSetting);
	RestoreMarked(&settings, kSortBy, kSortSetting);
	return result;
}

status_t
GraphicView::SaveState()
{
	SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
	status_t status = settings.InitCheck();
	if (status != B_OK)
		return status;
	settings.Load();

	// Without a path for the folder, "path" keeps what the file held.
	entry_ref directory = fCollector->GetDirectory();
	BEntry entry(&directory, false);
	BPath path;
	if (entry.GetPath(&path) == B_OK && path.Path() != nullptr)
		settings.SetString(kPath, path.Path());

	SaveMarked(&settings, kSortBy, kSortSetting);
	SaveMarked(&settings, kMode, kModeSetting);
	return settings.Save();
}

BMenuItem*
GraphicView::RestoreMarked(SettingsFile* settings, const char* label, const char* key)
{
	int32 index;
	if (settings->FindInt32(key, &index) != B_OK)
		index = 0;

	BMenuItem* holder = fPopUpMenu->FindItem(label);
	if (holder == nullptr)
		return nullptr;
	BMenu* submenu = fPopUpMenu->SubmenuAt(fPopUpMenu->IndexOf(holder));
	if (submenu == nullptr)
		return nullptr;

	// An index outside the submenu falls back to the first item: 5 saved for the five sort items,
	// numbered 0 to 4, gives item 0.
	BMenuItem* item = submenu->ItemAt(index);
	if (item == nullptr)
		item = submenu->ItemAt(0);
	if (item == nullptr)
		return nullptr;
	// This gives the mode menu the mark that MouseDown later moves.
	item->SetMarked(true);
	MessageReceived(item->Message());
	return item;
}

void
GraphicView::SaveMarked(SettingsFile* settings, const char* label, const char* key)
{
	BMenuItem* holder = fPopUpMenu->FindItem(label);
	if (holder == nullptr)
		return;
	BMenu* submenu = fPopUpMenu->SubmenuAt(fPopUpMenu->IndexOf(holder));
	if (submenu == nullptr)
		return;
	BMenuItem* marked = submenu->FindMarked();
	if (marked == nullptr)
		return;
	settings->SetInt32(key, submenu->IndexOf(marked));
}
