/*
 * Runs one connection to the X server: picks a visual, creates and tracks windows, and hands out
 * events one at a time. NextEvent lets the windows act on their deadlines, then feeds native
 * events to _Translate until fQueue has something; WaitLimit and HasPendingEvents tell an event
 * loop whether and how long it may sleep. The window, event, pointer and grab calls return early
 * once the display is lost. ServerTime and EndStartup share a helper window made on first use.
 */
#include "X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstring>

#include "X11Keys.h"
#include "X11Screens.h"
#include "X11Window.h"

namespace BPrivate::x11 {

X11Connection::X11Connection(Display* display, std::unique_ptr<LossState> loss)
	:
	fDisplay(display),
	fAtoms(display),
	fLoss(std::move(loss))
{
	int screen = DefaultScreen(display);
	XVisualInfo info;
	// The default visual comes first because its colormap already exists; any other 24-bit
	// TrueColor visual needs one created for it, which the destructor frees.
	if (DefaultDepth(display, screen) == 24
		&& XMatchVisualInfo(display, screen, 24, TrueColor, &info)
		&& info.visual == DefaultVisual(display, screen)) {
		fVisual = info.visual;
		fDepth = 24;
		fColormap = DefaultColormap(display, screen);
	} else if (XMatchVisualInfo(display, screen, 24, TrueColor, &info)) {
		fVisual = info.visual;
		fDepth = 24;
		fColormap = XCreateColormap(display, DefaultRootWindow(display), fVisual, AllocNone);
		fOwnColormap = true;
	}
	// The back buffer's byte order is the visual's only with these masks.
	if (fVisual != nullptr && (fVisual->red_mask != 0xff0000 || fVisual->green_mask != 0xff00
			|| fVisual->blue_mask != 0xff))
		fVisual = nullptr;
	int major, minor;
	Bool pixmaps;
	// Tells only that the extension is there; WindowBuffer clears the flag if a segment cannot be
	// attached.
	fShm = XShmQueryVersion(display, &major, &minor, &pixmaps);
	Bool supported;
	XkbSetDetectableAutoRepeat(display, True, &supported);
	fUIScale = UIScaleOf(display);
}

X11Connection::~X11Connection()
{
	// A display that is gone takes no more calls; what the library holds for it stays,
	// since the process is about to end.
	if (IsLost()) {
		(void)fLoss.release();
		return;
	}
	if (fHelperWindow != 0)
		XDestroyWindow(fDisplay, fHelperWindow);
	if (fOwnColormap)
		XFreeColormap(fDisplay, fColormap);
	XCloseDisplay(fDisplay);
}

std::unique_ptr<DisplayWindow>
X11Connection::CreateWindow(const WindowParams& params)
{
	if (IsLost())
		return nullptr;
	auto window = std::make_unique<X11Window>(*this, params);
	if (!window->IsValid())
		return nullptr;
	// A plain pointer: the caller owns the window, so the entry has to be removed with Forget
	// before the window is gone.
	fWindows[window->Id()] = window.get();
	return window;
}

bool
X11Connection::NextEvent(DisplayEvent* event)
{
	if (IsLost())
		return false;
	bigtime_t now = DisplayTime();
	for (auto& [id, window] : fWindows) {
		window->MapIfOverdue(now);
		DisplayEvent changed;
		if (window->RequestExpired(&changed))
			fQueue.push_back(changed);
	}
	// Some native events make no DisplayEvent, so this goes on until one is queued or none are
	// left. XPending keeps XNextEvent from blocking, and the loss is checked again because reading
	// may be what reveals it.
	while (fQueue.empty() && XPending(fDisplay) > 0 && !IsLost()) {
		XEvent native;
		XNextEvent(fDisplay, &native);
		_Translate(native);
	}
	if (fQueue.empty())
		return false;
	*event = fQueue.front();
	fQueue.pop_front();
	return true;
}

int
X11Connection::WaitLimit()
{
	if (IsLost())
		return -1;
	bigtime_t next = 0;
	for (const auto& [id, window] : fWindows) {
		bigtime_t deadline = window->NextDeadline();
		if (deadline != 0 && (next == 0 || deadline < next))
			next = deadline;
	}
	// Zero stands for no deadline, and -1 for a wait without limit.
	if (next == 0)
		return -1;
	bigtime_t left = next - DisplayTime();
	// Rounds microseconds up to milliseconds so that the wait does not end just short of the
	// deadline: 1500 left gives (1500 + 999) / 1000 = 2.
	return left <= 0 ? 0 : int((left + 999) / 1000);
}

bool
X11Connection::HasPendingEvents()
{
	// Replies awaited by earlier calls (XSync) may have read events off the socket into
	// the library's buffers, where poll() does not see them: look there too.
	if (IsLost())
		return false;
	return !fQueue.empty() || XEventsQueued(fDisplay, QueuedAfterReading) > 0;
}

uint32
X11Connection::Modifiers()
{
	if (IsLost())
		return 0;
	Window root, child;
	int rootX, rootY, x, y;
	// Stays zero, meaning no modifiers, if the query gets no reply.
	unsigned int mask = 0;
	XQueryPointer(fDisplay, DefaultRootWindow(fDisplay), &root, &child, &rootX, &rootY, &x,
		&y, &mask);
	return ModifiersOf(mask);
}

BPoint
X11Connection::PointerPosition()
{
	if (IsLost())
		return BPoint();
	Window root, child;
	int rootX = 0, rootY = 0, x, y;
	unsigned int mask;
	XQueryPointer(fDisplay, DefaultRootWindow(fDisplay), &root, &child, &rootX, &rootY, &x,
		&y, &mask);
	return BPoint(rootX, rootY);
}

status_t
X11Connection::GrabInput(DisplayWindow* window)
{
	if (IsLost())
		return B_ERROR;
	Window native = Window(window->Id());
	// With owner_events True, events over this client's own windows still go to those windows; the
	// others are reported to the grabbing window.
	int pointer = XGrabPointer(fDisplay, native, True,
		ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
		None, None, CurrentTime);
	int keyboard = XGrabKeyboard(fDisplay, native, True, GrabModeAsync, GrabModeAsync,
		CurrentTime);
	// Both grabs or none: if either fails, the one that succeeded is released again.
	if (pointer != GrabSuccess || keyboard != GrabSuccess) {
		UngrabInput();
		return B_BUSY;
	}
	return B_OK;
}

void
X11Connection::UngrabInput()
{
	if (IsLost())
		return;
	XUngrabPointer(fDisplay, CurrentTime);
	XUngrabKeyboard(fDisplay, CurrentTime);
	XFlush(fDisplay);
}

void
X11Connection::Flush()
{
	if (!IsLost())
		XFlush(fDisplay);
}

void
X11Connection::Forget(X11Window* window)
{
	fWindows.erase(window->Id());
	// The frame map may point to the window too, and a later ConfigureNotify of the frame would
	// follow that pointer.
	std::erase_if(fFrames, [window](const auto& frame) { return frame.second == window; });
}

uint32
X11Connection::ServerTime()
{
	Window helper = _HelperWindow();
	if (helper == 0)
		return 0;
	// Appending zero bytes leaves the property's content alone but still makes the server send a
	// PropertyNotify, whose time stamp is the answer. XWindowEvent blocks until it arrives and
	// leaves events of other windows queued.
	XChangeProperty(fDisplay, helper, fAtoms.timestamp, XA_STRING, 8, PropModeAppend,
		nullptr, 0);
	XEvent event;
	XWindowEvent(fDisplay, helper, PropertyChangeMask, &event);
	return uint32(event.xproperty.time);
}

// "remove: ID=..." in pieces of 20 bytes, broadcast on the root window.
void
X11Connection::EndStartup(const std::string& startupId)
{
	Window helper = _HelperWindow();
	if (helper == 0 || startupId.empty())
		return;
	std::string text = "remove: ID=\"";
	// Quotes and backslashes are escaped so that they cannot end the quoted value early: the id
	// a"b is sent as "a\"b".
	for (char c : startupId) {
		if (c == '"' || c == '\\')
			text.push_back('\\');
		text.push_back(c);
	}
	text += "\"";
	// The terminating NUL is part of the message.
	text.push_back('\0');
	Window root = DefaultRootWindow(fDisplay);
	// An id of 10 plain characters makes 12 + 10 + 1 + 1 = 24 bytes, so two messages of 20 and 4
	// bytes; the zeroed event pads the second. The first has the begin type, the rest the
	// continuing one, and all name the helper window as sender.
	for (size_t at = 0; at < text.size(); at += 20) {
		XEvent message = {};
		message.xclient.type = ClientMessage;
		message.xclient.window = helper;
		message.xclient.message_type = at == 0 ? fAtoms.netStartupInfoBegin
			: fAtoms.netStartupInfo;
		message.xclient.format = 8;
		memcpy(message.xclient.data.b, text.data() + at, std::min<size_t>(20,
			text.size() - at));
		XSendEvent(fDisplay, root, False, PropertyChangeMask, &message);
	}
	XFlush(fDisplay);
}

Window
X11Connection::_HelperWindow()
{
	if (fHelperWindow != 0)
		return fHelperWindow;
	XSetWindowAttributes attributes = {};
	// Without this mask the PropertyNotify that ServerTime waits for would never be sent to us.
	attributes.event_mask = PropertyChangeMask;
	attributes.override_redirect = True;
	fHelperWindow = XCreateWindow(fDisplay, DefaultRootWindow(fDisplay), -1, -1, 1, 1, 0,
		0, InputOnly, CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);
	return fHelperWindow;
}

} // namespace BPrivate::x11
