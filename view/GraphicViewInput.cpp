/*
 * Turns key presses, clicks, wheel turns and messages into moves between images and folders and
 * into changes of sort order or drawing mode. A menu choice is passed straight to MessageReceived,
 * so a click and a message sent to the view take the same path, while keys go through a table to
 * the navigation methods. KeyDown, KeyUp and Pulse share fKeyBusy, which limits how often a held
 * key acts.
 */
#include "GraphicView.h"

#include <iterator>

#include "Alert.h"
#include "AppDefs.h"
#include "Constants.h"
#include "FileCollector.h"
#include "InterfaceDefs.h"
#include "Menu.h"
#include "MenuItem.h"
#include "Message.h"
#include "PopUpMenu.h"
#include "Window.h"

namespace {

typedef status_t (GraphicView::*Navigation)();

struct KeyAction {
	char byte;
	Navigation plain;
	Navigation withControl;
};

// Searched before the letter keys in KeyDown. Control picks the second handler: left arrow alone
// goes to the previous image, with Control to the first. Home and End name the same handler twice,
// so Control changes nothing for them.
const KeyAction kKeyActions[] = {
	{ B_HOME, &GraphicView::FirstImage, &GraphicView::FirstImage },
	{ B_END, &GraphicView::LastImage, &GraphicView::LastImage },
	{ B_BACKSPACE, &GraphicView::PreviousImage, &GraphicView::FirstImage },
	{ B_PAGE_UP, &GraphicView::PreviousImage, &GraphicView::FirstImage },
	{ B_LEFT_ARROW, &GraphicView::PreviousImage, &GraphicView::FirstImage },
	{ B_ENTER, &GraphicView::NextImage, &GraphicView::LastImage },
	{ B_PAGE_DOWN, &GraphicView::NextImage, &GraphicView::LastImage },
	{ B_RIGHT_ARROW, &GraphicView::NextImage, &GraphicView::LastImage },
	{ B_SPACE, &GraphicView::NextImage, &GraphicView::LastImage },
	{ B_UP_ARROW, &GraphicView::ShowPreviousDirectory, &GraphicView::ShowParentDirectory },
	{ B_DOWN_ARROW, &GraphicView::ShowNextDirectory, &GraphicView::ShowChildDirectory },
};

const char kHelpText[] =
	"Vimb by dorvakin\n"
	"Inspired by the Vellumbrook picture viewer\n"
	"\n"
	"->, SPACE, ENTER : Next Image\n"
	"<-, BACKSPACE : Previous Image\n"
	"Alt(Ctl) + -> : Last Image\n"
	"Alt(Ctl) + <- : First Image\n"
	"DOWN ARROW : Next Folder\n"
	"UP ARROW : Previous Folder\n"
	"Alt(Ctl) + DOWN ARROW : Child Folder\n"
	"Alt(Ctl) + UP ARROW : Parent Folder\n"
	"Q, W : Quit\n"
	"\n"
	"Write to dorvakin@example.org";

} // namespace

void
GraphicView::KeyDown(const char* bytes, int32 numBytes)
{
	BView::KeyDown(bytes, numBytes);
	if (numBytes != 1 || bytes == nullptr)
		return;
	// A held key repeats; act again only after a pulse or a key-up.
	if (fKeyBusy)
		return;
	fKeyBusy = true;
	bool control = (modifiers() & B_CONTROL_KEY) != 0;

	// Signed, so that bytes of multi-byte characters never match.
	signed char byte = static_cast<signed char>(bytes[0]);
	for (const KeyAction& action : kKeyActions) {
		if (action.byte == byte) {
			(this->*(control ? action.withControl : action.plain))();
			return;
		}
	}
	switch (byte) {
		case 'f':
			if (Window() != nullptr)
				Window()->PostMessage(FULL_SCREEN);
			return;
		case 'q':
		case 'w':
			if (Window() != nullptr)
				Window()->PostMessage(B_QUIT_REQUESTED);
			return;
		default:
			// A key without a meaning here must not hold back the next one, so the flag is
			// released at once.
			fKeyBusy = false;
			return;
	}
}

void
GraphicView::KeyUp(const char* bytes, int32 numBytes)
{
	BView::KeyUp(bytes, numBytes);
	fKeyBusy = false;
}

void
GraphicView::Pulse()
{
	fKeyBusy = false;
}

void
GraphicView::MouseDown(BPoint where)
{
	// Go takes screen coordinates. It runs synchronously and returns the chosen item, or null when
	// the menu is dismissed; delivery by the menu is turned off, so the message is handled below.
	BPoint point = ConvertToScreen(where);
	point.x -= 1.0f;
	point.y -= 1.0f;
	BMenuItem* item = fPopUpMenu->Go(point, false, true, BRect(0.0f, 0.0f, 10.0f, 10.0f), false);
	if (item == nullptr)
		return;

	BMessage* message = item->Message();
	BMenu* menu = item->Menu();
	if (menu != nullptr) {
		// The mark moves only in a menu that already has one, so choosing help or quit marks
		// nothing. Clearing the old mark by hand is needed for the mode menu, which is not in
		// radio mode.
		if (BMenuItem* marked = menu->FindMarked()) {
			marked->SetMarked(false);
			item->SetMarked(true);
		}
	}
	MessageReceived(message);
}

void
GraphicView::MouseWheelChanged(BMessage* message)
{
	float delta;
	if (message->FindFloat("be:wheel_delta_y", &delta) != B_OK)
		return;
	if (delta > 0)
		NextImage();
	else if (delta < 0)
		PreviousImage();
}

void
GraphicView::MessageReceived(BMessage* message)
{
	// A menu item may carry no message, and MouseDown and RestoreMarked pass on whatever they get.
	if (message == nullptr)
		return;

	switch (message->what) {
		case NEXT_IMAGE:
			NextImage();
			return;
		case PREVIOUS_IMAGE:
			PreviousImage();
			return;
		case LAST_IMAGE:
			LastImage();
			return;
		case NEXT_DIRECTORY:
			ShowNextDirectory();
			return;
		case PREVIOUS_DIRECTORY:
			ShowPreviousDirectory();
			return;
		case PARENT_DIRECTORY:
			ShowParentDirectory();
			return;
		case CHILD_DIRECTORY:
			ShowChildDirectory();
			return;
		case SORT_BY_NAME:
		case SORT_BY_SIZE:
		case SORT_BY_CREATION_TIME:
		case SORT_BY_MODIFICATION_TIME:
		case SORT_BY_ACCESS_TIME:
			fCollector->SortBy(message->what, false);
			// While the view is being built it has nothing to show yet: attaching shows the
			// first image, and the folder is listed only then.
			if (Window() != nullptr)
				NextImage();
			return;
		case ORIGINAL_SIZE:
		case SCALE:
			fMode = message->what;
			if (Window() != nullptr)
				Invalidate();
			return;
		case HELP:
		{
			// Go without an invoker waits for the button, and the alert deletes itself afterwards,
			// so nothing is freed here.
			BAlert* alert = new BAlert("Vimb", kHelpText, "OK", nullptr, nullptr,
				B_WIDTH_AS_USUAL, B_INFO_ALERT);
			alert->Go();
			return;
		}
		case B_QUIT_REQUESTED:
			if (Window() != nullptr)
				Window()->PostMessage(B_QUIT_REQUESTED);
			return;
		case B_MOUSE_WHEEL_CHANGED:
			MouseWheelChanged(message);
			return;
		default:
			BView::MessageReceived(message);
			return;
	}
}
