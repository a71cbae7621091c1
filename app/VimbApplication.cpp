/*
 * Turns launch events into viewer windows: documents given at launch reach RefsReceived before
 * ReadyToRun, and fRefsOpened then keeps ReadyToRun from adding another window.
 */
#include "VimbApplication.h"

#include "Deskbar.h"
#include "Entry.h"
#include "InterfaceDefs.h"
#include "Message.h"
#include "VimbWindow.h"

namespace {

void
OpenWindow(const entry_ref& ref)
{
	BRect frame = kStandardWindowFrame;
	frame.OffsetTo(StandardWindowLocation());
	VimbWindow* window = new VimbWindow(frame, kStandardWindowTitle, B_TITLED_WINDOW_LOOK,
		B_NORMAL_WINDOW_FEEL, B_ASYNCHRONOUS_CONTROLS | B_QUIT_ON_WINDOW_CLOSE, ref);
	window->Show();
}

} // namespace

BPoint
StandardWindowLocation()
{
	BPoint location(80, 80);
	{
		BDeskbar deskbar;
		if (deskbar.Frame().Contains(location))
			location.x += 60;
	}
	// (80, 80) ends as (85, 104), or (145, 104) when the task bar covers it.
	location += BPoint(5, 24);
	return location;
}

VimbApplication::VimbApplication()
	:
	BApplication(kApplicationSignature),
	fRefsOpened(false)
{
}

VimbApplication::~VimbApplication()
{
}

void
VimbApplication::ReadyToRun()
{
	if (fRefsOpened)
		return;
	OpenWindow(entry_ref());
}

void
VimbApplication::RefsReceived(BMessage* message)
{
	entry_ref ref;
	if (message->FindRef("refs", &ref) != B_OK)
		return;
	// Follows links, so the folder opened is the one holding the link's target.
	BEntry entry(&ref, true);
	BEntry parent;
	if (entry.GetParent(&parent) != B_OK)
		return;
	entry_ref parentRef;
	if (parent.GetRef(&parentRef) != B_OK)
		return;
	// Set only after both lookups succeed; otherwise ReadyToRun still opens a window.
	fRefsOpened = true;
	OpenWindow(parentRef);
}
