#include "PopUpMenu.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "Display.h"
#include "HeadlessHooks.h"
#include "MenuItem.h"
#include "MenuWindowSet.h"
#include "Message.h"
#include "OS.h"
#include "SeparatorItem.h"
#include "Window.h"

using namespace BPrivate;

namespace {

// A scripted answer: the item reached by following the labels from menu, or null when the
// path leaves the tree, ends on a submenu or on an item that can't be chosen.
BMenuItem*
follow_labels(BMenu* menu, const std::vector<std::string>& path)
{
	BMenuItem* item = nullptr;
	for (const std::string& label : path) {
		if (menu == nullptr)
			return nullptr;
		item = nullptr;
		for (int32 i = 0; i < menu->CountItems(); i++) {
			BMenuItem* candidate = menu->ItemAt(i);
			if (dynamic_cast<BSeparatorItem*>(candidate) == nullptr
				&& label == candidate->Label()) {
				item = candidate;
				break;
			}
		}
		if (item == nullptr)
			return nullptr;
		menu = item->Submenu();
	}
	if (item == nullptr || item->Submenu() != nullptr || !item->IsEnabled())
		return nullptr;
	return item;
}

} // namespace

BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked, menu_layout layout)
	:
	BMenu(name, layout)
{
	SetRadioMode(radioMode);
	SetLabelFromMarked(labelFromMarked);
}

BPopUpMenu::~BPopUpMenu() = default;

BMenuItem*
BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, bool async)
{
	return _Go(where, deliversMessage, openAnyway, nullptr, async);
}

BMenuItem*
BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, BRect clickToOpen, bool async)
{
	return _Go(where, deliversMessage, openAnyway, &clickToOpen, async);
}

BMenuItem*
BPopUpMenu::_Go(BPoint where, bool deliversMessage, bool openAnyway, const BRect* clickToOpen,
	bool async)
{
	BWindow* caller = BWindow::_CallingWindow();
	std::unique_ptr<DisplayConnection> own;
	DisplayConnection* connection = BWindow::_CallingConnection(&own);

	BMenuItem* chosen = nullptr;
	if (connection == nullptr) {
		chosen = nullptr;
	} else if (connection->IsHeadless()) {
		Headless::RecordPopUpGo(where);
		std::vector<std::string> path;
		if (Headless::TakePopUpAnswer(&path))
			chosen = follow_labels(this, path);
	} else {
		// Called for a mouse-down, the button is taken to be still held: its release decides.
		BMessage* current = caller != nullptr ? caller->CurrentMessage() : nullptr;
		bool buttonDown = current != nullptr && current->what == B_MOUSE_DOWN;
		if (buttonDown || openAnyway) {
			std::vector<BRect> screens;
			int32 mainScreen = 0;
			CurrentDisplay().GetScreens(&screens, &mainScreen);
			MenuWindowSet menus(*connection, screens);
			std::optional<BRect> area;
			if (clickToOpen != nullptr)
				area = *clickToOpen;
			if (menus.Open(*this, where, buttonDown, area, system_time(),
					connection->PointerPosition()))
				chosen = menus.Run(caller);
		}
	}

	if (chosen != nullptr && (deliversMessage || async)) {
		BLooper* looper = nullptr;
		chosen->Target(&looper);
		// Without a target of its own, an item speaks to the window it was chosen in.
		if (looper == nullptr && caller != nullptr && chosen->Message() != nullptr)
			caller->PostMessage(chosen->Message());
		else
			chosen->Invoke();
	}
	if (async) {
		if (fAutoDestruct)
			delete this;
		return nullptr;
	}
	return chosen;
}
