#include "AddOn.h"

#include "Entry.h"
#include "InterfaceDefs.h"
#include "Message.h"
#include "Node.h"
#include "OS.h"
#include "VimbApplication.h"
#include "VimbWindow.h"

entry_ref
AddOnTarget(const entry_ref& dir, const BMessage* message)
{
	if (message == nullptr)
		return dir;

	entry_ref ref;
	for (int32 index = 0; message->FindRef("refs", index, &ref) == B_OK; index++) {
		BEntry entry(&ref, true);
		BNode node(&entry);
		if (node.IsDirectory())
			return ref;
	}
	return dir;
}

void
process_refs(entry_ref dir, BMessage* message, void*)
{
	BRect frame = kStandardWindowFrame;
	frame.OffsetTo(StandardWindowLocation());

	// Without B_QUIT_ON_WINDOW_CLOSE: closing the window must not end the host.
	VimbWindow* window = new VimbWindow(frame, kStandardWindowTitle, B_TITLED_WINDOW_LOOK,
		B_NORMAL_WINDOW_FEEL, B_ASYNCHRONOUS_CONTROLS, AddOnTarget(dir, message));

	// Held across Show() so that the window cannot close and go before its thread is known.
	window->Lock();
	window->Show();
	thread_id thread = window->Thread();
	window->Unlock();

	status_t exitValue;
	wait_for_thread(thread, &exitValue);
}
