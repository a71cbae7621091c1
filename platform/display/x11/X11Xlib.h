#ifndef _X11_XLIB_H
#define _X11_XLIB_H

#include <X11/Xlib.h>

#include <atomic>

// Opening Xlib connections, and what happens on errors and when the display goes away.
namespace BPrivate::x11 {

// What a connection knows of its display's end. The library calls its handlers in the
// thread of the call that found the display gone, which is the connection's own thread.
struct LossState {
	std::atomic<bool> lost{false};
	// The connection of a window says so once per process; a short query just fails.
	bool report = false;
};

// A connection to $DISPLAY whose end is noted in loss (which must outlive it), or null; with
// report, the reason is printed on standard error.
Display* OpenDisplay(bool report, LossState* loss);

// X errors are noted for the call that caused them instead of ending the process: clear the
// note before a call, read it after the call's reply.
void ClearLastError();
int LastError();

} // namespace BPrivate::x11

#endif
