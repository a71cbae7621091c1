/*
 * Takes one native window through its life: creation with its window manager properties, drawing
 * from a back buffer, and the exchange of geometry, mapping and activation with the window
 * manager. What is asked for may be ignored or changed, so it is kept as pending state. SetFrame()
 * notes the frame, Configured() compares reports with it and RequestExpired() settles what stayed
 * open; Show() starts a clock that MapIfOverdue() checks; Activate() waits for Mapped() while the
 * window is not on the screen. NextDeadline() tells when the timed checks are due.
 */
#include "X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Utf8.h"
#include "X11Connection.h"
#include "X11Screens.h"
#include "X11Xlib.h"

namespace BPrivate::x11 {

namespace {

constexpr unsigned long kViewGrey = 0xd8d8d8;

} // namespace

X11Window::X11Window(X11Connection& connection, const WindowParams& params)
	:
	fConnection(connection),
	fDisplay(connection.fDisplay),
	fRole(params.role),
	fFlags(params.flags),
	fFrame(params.frame),
	fBuffer(connection)
{
	const Atoms& atoms = connection.fAtoms;
	Window root = DefaultRootWindow(fDisplay);
	int32 mainScreen;
	std::vector<BRect> screens = QueryScreens(fDisplay, &mainScreen);

	if (fRole == WindowRole::kDialog) {
		BRect around = screens[size_t(mainScreen)];
		XWindowAttributes parent;
		int x, y;
		Window child;
		if (params.parent != 0 && XGetWindowAttributes(fDisplay, Window(params.parent), &parent)
			&& XTranslateCoordinates(fDisplay, Window(params.parent), root, 0, 0, &x, &y, &child))
			around = RectOf(x, y, parent.width, parent.height);
		// Centres the dialog on its parent, or on the main screen when there is no parent or it
		// cannot be read. Width() is one less than the pixel count: 300 pixels on a parent of 800
		// at 0 give (799 - 299) / 2 = 250.
		fFrame.OffsetTo(std::round(around.left + (around.Width() - fFrame.Width()) / 2),
			std::round(around.top + (around.Height() - fFrame.Height()) / 2));
	}
	int x = int(std::lround(fFrame.left));
	int y = int(std::lround(fFrame.top));
	// Right and bottom are inclusive, so a frame from 0 to 99 is 100 pixels wide. X refuses a size
	// of zero, hence the lower bound.
	int width = std::max(1, int(std::lround(fFrame.Width())) + 1);
	int height = std::max(1, int(std::lround(fFrame.Height())) + 1);

	// A visual that differs from the root's needs its own colormap and border pixel, or creation
	// fails with BadMatch. North-west bit gravity lets the server keep the old contents when the
	// size changes.
	XSetWindowAttributes attributes = {};
	attributes.background_pixel = kViewGrey;
	attributes.border_pixel = 0;
	attributes.colormap = connection.fColormap;
	attributes.bit_gravity = NorthWestGravity;
	attributes.win_gravity = StaticGravity;
	attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask
		| ExposureMask | StructureNotifyMask | FocusChangeMask | VisibilityChangeMask;
	unsigned long mask = CWBackPixel | CWBorderPixel | CWColormap | CWBitGravity | CWWinGravity
		| CWEventMask;
	if (fRole != WindowRole::kNormal)
		attributes.event_mask |= PointerMotionMask;
	if (fRole == WindowRole::kPopUp) {
		attributes.override_redirect = True;
		attributes.save_under = True;
		mask |= CWOverrideRedirect | CWSaveUnder;
	}
	ClearLastError();
	fWindow = XCreateWindow(fDisplay, root, x, y, unsigned(width), unsigned(height), 0,
		connection.fDepth, InputOutput, connection.fVisual, mask, &attributes);
	// Creation errors arrive later than the call, so the sync has to precede LastError(). On
	// failure the constructor stops with no GC made, and IsValid() is false.
	XSync(fDisplay, False);
	if (LastError() != 0) {
		fWindow = 0;
		return;
	}
	fGC = XCreateGC(fDisplay, fWindow, 0, nullptr);

	XClassHint classHint;
	classHint.res_name = program_invocation_short_name;
	char className[] = "Vimb";
	classHint.res_class = className;
	XWMHints wmHints = {};
	wmHints.flags = InputHint | StateHint;
	wmHints.input = True;
	wmHints.initial_state = NormalState;
	XSetWMProperties(fDisplay, fWindow, nullptr, nullptr, nullptr, 0, nullptr, &wmHints,
		&classHint);
	_SetSizeHints();
	XSetWMProtocols(fDisplay, fWindow, const_cast<Atom*>(&atoms.wmDeleteWindow), 1);
	// Xlib takes properties of format 32 as an array of long, even where long has 64 bits, so an
	// int would not do.
	long pid = getpid();
	XChangeProperty(fDisplay, fWindow, atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
		reinterpret_cast<unsigned char*>(&pid), 1);
	Atom type = fRole == WindowRole::kDialog
		? atoms.netWmWindowTypeDialog : atoms.netWmWindowTypeNormal;
	XChangeProperty(fDisplay, fWindow, atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
		reinterpret_cast<unsigned char*>(&type), 1);
	if (fRole == WindowRole::kDialog && params.parent != 0)
		XSetTransientForHint(fDisplay, fWindow, Window(params.parent));
	if (params.look == B_NO_BORDER_WINDOW_LOOK || params.look == B_BORDERED_WINDOW_LOOK) {
		// Flags: decorations given; decorations: none (or the border only).
		long hints[5] = {2, 0, params.look == B_BORDERED_WINDOW_LOOK ? 2 : 0, 0, 0};
		XChangeProperty(fDisplay, fWindow, atoms.motifWmHints, atoms.motifWmHints, 32,
			PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
	}
	SetTitle(params.title);

	if (fRole == WindowRole::kNormal) {
		for (const BRect& screen : screens) {
			if (screen == fFrame)
				_SetFullScreenState(true);
		}
	}
	fBuffer.Make(width, height);
}

X11Window::~X11Window()
{
	fConnection.Forget(this);
	fBuffer.Free();
	if (fConnection.IsLost())
		return;
	if (fGC != nullptr)
		XFreeGC(fDisplay, fGC);
	if (fWindow != 0) {
		XDestroyWindow(fDisplay, fWindow);
		XFlush(fDisplay);
	}
}

void
X11Window::Present(BRect area)
{
	if (fBuffer.Surface() == nullptr || fConnection.IsLost())
		return;
	// Rounds outwards to include partly covered pixels, with right and bottom as exclusive bounds.
	// An area from 10.5 to 20.2 becomes 10 to 22, so columns 10 to 21 are put, as far as the
	// buffer reaches.
	int left = std::max(0, int(std::floor(area.left)));
	int top = std::max(0, int(std::floor(area.top)));
	int right = std::min(fBuffer.Width(), int(std::ceil(area.right)) + 1);
	int bottom = std::min(fBuffer.Height(), int(std::ceil(area.bottom)) + 1);
	if (right <= left || bottom <= top)
		return;
	fBuffer.Put(fWindow, fGC, left, top, unsigned(right - left), unsigned(bottom - top));
}

void
X11Window::SetFrame(BRect frame)
{
	int x = int(std::lround(frame.left));
	int y = int(std::lround(frame.top));
	int width = std::max(1, int(std::lround(frame.Width())) + 1);
	int height = std::max(1, int(std::lround(frame.Height())) + 1);
	fFrame = frame;
	if (fConnection.IsLost())
		return;

	if (fRole == WindowRole::kNormal) {
		int32 mainScreen;
		bool fullScreen = false;
		for (const BRect& screen : QueryScreens(fDisplay, &mainScreen))
			fullScreen = fullScreen || screen == frame;
		if (fullScreen != fFullScreen)
			_SetFullScreenState(fullScreen);
	}
	// The hints go first: a window that is not resizable still has its minimum and maximum at the
	// old size, and the window manager could hold it to that.
	_SetSizeHints();
	XMoveResizeWindow(fDisplay, fWindow, x, y, unsigned(width), unsigned(height));
	XFlush(fDisplay);
	// Starts the wait for an answer. A refusal noted for an earlier request is dropped, or
	// RequestExpired() could take it for the answer to this one.
	if (fMapped && fRole == WindowRole::kNormal) {
		fRequested = RectOf(x, y, width, height);
		fRequestTime = DisplayTime();
		fRefused.reset();
	}
	if (width != fBuffer.Width() || height != fBuffer.Height())
		fBuffer.Make(width, height);
}

void
X11Window::SetTitle(const char* title)
{
	if (fConnection.IsLost())
		return;
	const Atoms& atoms = fConnection.fAtoms;
	// Names are bytes; the window manager takes UTF-8 only, and cuts a title at a bad byte.
	std::string text = ValidUtf8(title != nullptr ? title : "");
	int length = int(text.size());
	auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
	XChangeProperty(fDisplay, fWindow, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
		bytes, length);
	XChangeProperty(fDisplay, fWindow, atoms.netWmIconName, atoms.utf8String, 8,
		PropModeReplace, bytes, length);
	// For tools that read only the old property.
	XChangeProperty(fDisplay, fWindow, XA_WM_NAME, atoms.utf8String, 8, PropModeReplace, bytes,
		length);
	XFlush(fDisplay);
}

void
X11Window::Show()
{
	if (fMapped || fConnection.IsLost())
		return;
	XMapRaised(fDisplay, fWindow);
	XFlush(fDisplay);
	// Starts the clock for MapIfOverdue(), with this map as the first of at most kMapRequests; a
	// window shown again after Hide() gets the full number anew.
	fMapped = true;
	fMapTime = DisplayTime();
	fMapRequests = 1;
}

bigtime_t
X11Window::NextDeadline() const
{
	// The earlier deadline wins. A map at 1000000 is due at 1500000 and a frame request made at
	// 1200000 is due at 2200000, so 1500000 is returned.
	bigtime_t deadline = 0;
	if (_MapUnanswered())
		deadline = fMapTime + kMapPatience;
	if (fRequested && (deadline == 0 || fRequestTime + kRequestPatience < deadline))
		deadline = fRequestTime + kRequestPatience;
	return deadline;
}

void
X11Window::MapIfOverdue(bigtime_t now)
{
	if (!_MapUnanswered() || now - fMapTime < kMapPatience || fConnection.IsLost())
		return;
	// Taken in but not on the screen (another workspace, minimised): the window manager's
	// choice.
	if (_IsManaged()) {
		// At the limit _MapUnanswered() turns false, which ends the repeats until the window is
		// hidden and shown again.
		fMapRequests = kMapRequests;
		return;
	}
	XMapRaised(fDisplay, fWindow);
	XFlush(fDisplay);
	fMapTime = now;
	fMapRequests++;
}

void
X11Window::Activate(const char* startupId, uint32 userTime)
{
	const Atoms& atoms = fConnection.fAtoms;
	std::string id = startupId != nullptr ? startupId : "";
	// Without the time of the user's action, the request is as fresh as the server's clock.
	long time = userTime != 0 ? long(userTime) : long(fConnection.ServerTime());
	if (!id.empty()) {
		XChangeProperty(fDisplay, fWindow, atoms.netStartupId, atoms.utf8String, 8,
			PropModeReplace, reinterpret_cast<const unsigned char*>(id.data()), int(id.size()));
	}
	// A user time of 0 would ask for no focus when the window is mapped, so an unknown time is
	// left out.
	if (time != 0) {
		XChangeProperty(fDisplay, fWindow, atoms.netWmUserTime, XA_CARDINAL, 32,
			PropModeReplace, reinterpret_cast<unsigned char*>(&time), 1);
	}
	// A later call replaces an activation that still waits, so Mapped() sends the latest one.
	if (!fViewable) {
		// Asked for once the window is on the screen: the window manager may not know it yet,
		// or it is minimised, and a minimised window comes back when it is shown again.
		fPendingActivation.emplace(id, uint32(time));
		if (fMapped && _IsManaged())
			XMapRaised(fDisplay, fWindow);
		XFlush(fDisplay);
		return;
	}
	_RequestActivation(id, uint32(time));
}

void
X11Window::Mapped()
{
	fViewable = true;
	if (!fPendingActivation)
		return;
	auto [id, time] = *fPendingActivation;
	fPendingActivation.reset();
	_RequestActivation(id, time);
}

bool
X11Window::_IsManaged() const
{
	Atom type = None;
	int format = 0;
	unsigned long count = 0, after = 0;
	unsigned char* data = nullptr;
	XGetWindowProperty(fDisplay, fWindow, fConnection.fAtoms.wmState, 0, 2, False,
		AnyPropertyType, &type, &format, &count, &after, &data);
	if (data != nullptr)
		XFree(data);
	// The type tells whether the property exists. It starts as None, so a request that fails
	// counts as not taken in.
	return type != None;
}

void
X11Window::_RequestActivation(const std::string& startupId, uint32 time)
{
	XEvent message = {};
	message.xclient.type = ClientMessage;
	message.xclient.window = fWindow;
	message.xclient.message_type = fConnection.fAtoms.netActiveWindow;
	message.xclient.format = 32;
	// Source 1: an application, whose request the window manager weighs by its time.
	message.xclient.data.l[0] = 1;
	message.xclient.data.l[1] = long(time);
	message.xclient.data.l[2] = 0;
	XSendEvent(fDisplay, DefaultRootWindow(fDisplay), False,
		SubstructureRedirectMask | SubstructureNotifyMask, &message);
	fConnection.EndStartup(startupId);
	XFlush(fDisplay);
}

void
X11Window::Hide()
{
	if (!fMapped || fConnection.IsLost())
		return;
	XUnmapWindow(fDisplay, fWindow);
	XFlush(fDisplay);
	// This also ends the repeated maps, as _MapUnanswered() requires fMapped. fViewable stays as
	// it is until Unmapped() clears it.
	fMapped = false;
}

// While a request is pending, a differing report is noted in fRefused and gives no event. With
// 800x600 asked for, 640x480 is noted; a later report of the requested frame confirms it, and
// without one RequestExpired() adopts 640x480.
bool
X11Window::Configured(const XConfigureEvent& configure, DisplayEvent* event)
{
	int x = configure.x;
	int y = configure.y;
	if (!configure.send_event) {
		// Real events are relative to the window manager's frame.
		Window child;
		XTranslateCoordinates(fDisplay, fWindow, DefaultRootWindow(fDisplay), 0, 0, &x, &y,
			&child);
	}
	BRect reported = RectOf(x, y, configure.width, configure.height);
	if (fRequested) {
		// Reports of older geometry still arrive after a request.
		if (reported != *fRequested && DisplayTime() - fRequestTime < kRequestPatience) {
			fRefused = reported;
			return false;
		}
		fRequested.reset();
		fRefused.reset();
	}
	// SetFrame() has already stored the frame and resized the buffer, so a confirmation matches
	// here and gives no event. The edges are rounded as in the request: a left of 10.4 compares as
	// 10.
	BRect current = RectOf(int(std::lround(fFrame.left)), int(std::lround(fFrame.top)),
		fBuffer.Width(), fBuffer.Height());
	if (reported == current)
		return false;
	fFrame = reported;
	if (configure.width != fBuffer.Width() || configure.height != fBuffer.Height())
		fBuffer.Make(configure.width, configure.height);
	event->type = DisplayEventType::kFrameChanged;
	event->window = fWindow;
	event->rect = reported;
	return true;
}

bool
X11Window::FrameConfigured(DisplayEvent* event)
{
	int x, y;
	Window child;
	if (!XTranslateCoordinates(fDisplay, fWindow, DefaultRootWindow(fDisplay), 0, 0, &x, &y,
			&child))
		return false;
	// Poses as a report sent by the window manager, whose coordinates are already relative to the
	// root, so Configured() does not translate them again. The size is the buffer's, as just the
	// position was asked for.
	XConfigureEvent configure = {};
	configure.send_event = True;
	configure.window = fWindow;
	configure.x = x;
	configure.y = y;
	configure.width = fBuffer.Width();
	configure.height = fBuffer.Height();
	return Configured(configure, event);
}

bool
X11Window::RequestExpired(DisplayEvent* event)
{
	if (!fRequested || DisplayTime() - fRequestTime < kRequestPatience)
		return false;
	// The wait ends here whether or not a report came. Without one there is nothing to adopt, and
	// fFrame stays as requested.
	fRequested.reset();
	if (!fRefused)
		return false;
	// The window manager placed the window elsewhere: its word is final.
	BRect reported = *fRefused;
	fRefused.reset();
	fFrame = reported;
	int width = int(reported.Width()) + 1;
	int height = int(reported.Height()) + 1;
	if (width != fBuffer.Width() || height != fBuffer.Height())
		fBuffer.Make(width, height);
	event->type = DisplayEventType::kFrameChanged;
	event->window = fWindow;
	event->when = DisplayTime();
	event->rect = reported;
	return true;
}

void
X11Window::_SetFullScreenState(bool fullScreen)
{
	const Atoms& atoms = fConnection.fAtoms;
	fFullScreen = fullScreen;
	// Before mapping, the client writes the state itself, and the window manager reads it when it
	// takes the window in. Once mapped, the window manager looks after the property and has to be
	// asked by message.
	if (!fMapped) {
		if (fullScreen) {
			XChangeProperty(fDisplay, fWindow, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
				reinterpret_cast<const unsigned char*>(&atoms.netWmStateFullscreen), 1);
		} else {
			XDeleteProperty(fDisplay, fWindow, atoms.netWmState);
		}
		return;
	}
	XEvent message = {};
	message.xclient.type = ClientMessage;
	message.xclient.window = fWindow;
	message.xclient.message_type = atoms.netWmState;
	message.xclient.format = 32;
	// 1 adds the state and 0 removes it; the 1 in l[3] names a normal application as the source.
	message.xclient.data.l[0] = fullScreen ? 1 : 0;
	message.xclient.data.l[1] = long(atoms.netWmStateFullscreen);
	message.xclient.data.l[3] = 1;
	XSendEvent(fDisplay, DefaultRootWindow(fDisplay), False,
		SubstructureRedirectMask | SubstructureNotifyMask, &message);
}

void
X11Window::_SetSizeHints()
{
	XSizeHints hints = {};
	// Static gravity: the position given is that of the client area, not of the frame.
	hints.flags = PPosition | USPosition | PSize | USSize | PWinGravity;
	hints.x = int(std::lround(fFrame.left));
	hints.y = int(std::lround(fFrame.top));
	hints.width = std::max(1, int(std::lround(fFrame.Width())) + 1);
	hints.height = std::max(1, int(std::lround(fFrame.Height())) + 1);
	hints.win_gravity = StaticGravity;
	// Equal minimum and maximum sizes tell the window manager that the window cannot be resized.
	// They follow fFrame, so SetFrame() has to set them anew.
	if ((fFlags & B_NOT_RESIZABLE) != 0) {
		hints.flags |= PMinSize | PMaxSize;
		hints.min_width = hints.max_width = hints.width;
		hints.min_height = hints.max_height = hints.height;
	}
	XSetWMNormalHints(fDisplay, fWindow, &hints);
}

} // namespace BPrivate::x11
