#include "X11Xlib.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "LostDisplay.h"

namespace BPrivate::x11 {

namespace {

thread_local int tLastError = 0;

int
NoteError(Display*, XErrorEvent* error)
{
	tLastError = error->error_code;
	return 0;
}

int
ConnectionLost(Display*)
{
	return 0;
}

// Called instead of ending the process: the call that found the display gone returns, and
// the connection makes no further calls, so that every window can still save its state.
void
ConnectionEnded(Display*, void* data)
{
	auto* loss = static_cast<LossState*>(data);
	if (loss == nullptr || loss->lost.exchange(true) || !loss->report)
		return;
	ReportLostDisplay();
}

void
InitXlib()
{
	static std::once_flag once;
	std::call_once(once, [] {
		XInitThreads();
		XSetErrorHandler(NoteError);
		XSetIOErrorHandler(ConnectionLost);
	});
}

} // namespace

void
ClearLastError()
{
	tLastError = 0;
}

int
LastError()
{
	return tLastError;
}

Display*
OpenDisplay(bool report, LossState* loss)
{
	InitXlib();
	const char* name = getenv("DISPLAY");
	if (name == nullptr || name[0] == '\0') {
		if (report) {
			fprintf(stderr, "%s: cannot open a window: no display (DISPLAY is not set)\n",
				program_invocation_short_name);
		}
		return nullptr;
	}
	Display* display = XOpenDisplay(name);
	if (display != nullptr)
		XSetIOErrorExitHandler(display, ConnectionEnded, loss);
	if (display == nullptr && report) {
		fprintf(stderr, "%s: cannot open a window: cannot connect to display \"%s\"\n",
			program_invocation_short_name, name);
	}
	return display;
}

} // namespace BPrivate::x11
