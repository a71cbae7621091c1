#include "Display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <errno.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace BPrivate {

namespace {

// A frame the window manager has not confirmed within this time is taken as refused.
constexpr bigtime_t kRequestPatience = 1000000;
// A window the window manager has not taken in this long after it was shown is shown again:
// a request can go unseen, as when the window manager has only just started.
constexpr bigtime_t kMapPatience = 500000;
constexpr int kMapRequests = 5;
constexpr bigtime_t kDoubleClickTime = 500000;
constexpr unsigned long kViewGrey = 0xd8d8d8;

// Errors are noted for the call that caused them instead of ending the process.
thread_local int tLastError = 0;

int
NoteError(Display*, XErrorEvent* error)
{
	tLastError = error->error_code;
	return 0;
}

// What a connection knows of its display's end. The library calls the handlers below in the
// thread of the call that found the display gone, which is the connection's own thread.
struct LossState {
	std::atomic<bool> lost{false};
	// The connection of a window says so once per process; a short query just fails.
	bool report = false;
};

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
	static std::atomic<bool> sReported{false};
	if (!sReported.exchange(true)) {
		fprintf(stderr, "%s: lost the connection to the display\n",
			program_invocation_short_name);
		fflush(stderr);
	}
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

struct Atoms {
	Atom wmProtocols, wmDeleteWindow, wmState, utf8String, netWmName, netWmIconName, netWmPid,
		netWmState, netWmStateFullscreen, netWmWindowType, netWmWindowTypeNormal,
		netWmWindowTypeDialog, netWmWindowTypeDock, netClientList, netWmDesktop, motifWmHints,
		netActiveWindow, netWmUserTime, netStartupId, netStartupInfoBegin, netStartupInfo,
		timestamp;

	explicit Atoms(Display* display)
	{
		const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "UTF8_STRING",
			"_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_PID", "_NET_WM_STATE",
			"_NET_WM_STATE_FULLSCREEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
			"_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_CLIENT_LIST",
			"_NET_WM_DESKTOP", "_MOTIF_WM_HINTS", "_NET_ACTIVE_WINDOW", "_NET_WM_USER_TIME",
			"_NET_STARTUP_ID", "_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO",
			"_VIMB_TIMESTAMP"};
		Atom* atoms[] = {&wmProtocols, &wmDeleteWindow, &wmState, &utf8String, &netWmName,
			&netWmIconName, &netWmPid, &netWmState, &netWmStateFullscreen, &netWmWindowType,
			&netWmWindowTypeNormal, &netWmWindowTypeDialog, &netWmWindowTypeDock,
			&netClientList, &netWmDesktop, &motifWmHints, &netActiveWindow, &netWmUserTime,
			&netStartupId, &netStartupInfoBegin, &netStartupInfo, &timestamp};
		constexpr int kCount = sizeof(names) / sizeof(names[0]);
		Atom values[kCount];
		XInternAtoms(display, const_cast<char**>(names), kCount, False, values);
		for (int i = 0; i < kCount; i++)
			*atoms[i] = values[i];
	}
};

BRect
RectOf(int x, int y, int width, int height)
{
	return BRect(x, y, x + width - 1, y + height - 1);
}

// The monitors, the primary one as main; the root window when XRandR has none.
std::vector<BRect>
QueryScreens(Display* display, int32* mainScreen)
{
	std::vector<BRect> frames;
	*mainScreen = 0;
	Window root = DefaultRootWindow(display);
	int eventBase, errorBase, major = 0, minor = 0;
	if (XRRQueryExtension(display, &eventBase, &errorBase)
		&& XRRQueryVersion(display, &major, &minor) && (major > 1 || minor >= 5)) {
		int count = 0;
		XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
		for (int i = 0; i < count; i++) {
			frames.push_back(RectOf(monitors[i].x, monitors[i].y, monitors[i].width,
				monitors[i].height));
			if (monitors[i].primary)
				*mainScreen = i;
		}
		if (monitors != nullptr)
			XRRFreeMonitors(monitors);
	}
	if (frames.empty()) {
		int screen = DefaultScreen(display);
		frames.push_back(RectOf(0, 0, DisplayWidth(display, screen),
			DisplayHeight(display, screen)));
	}
	return frames;
}

// The root window's _ICC_PROFILE, where colour-managed desktops publish the screen's profile
// (bounded: a property may be as large as the server allows).
bool
QueryScreenProfile(Display* display, std::vector<uint8>* profile, size_t maxSize)
{
	Atom name = XInternAtom(display, "_ICC_PROFILE", True);
	if (name == None)
		return false;
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char* data = nullptr;
	if (XGetWindowProperty(display, DefaultRootWindow(display), name, 0, long(maxSize / 4 + 1),
			False, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
		return false;
	bool found = data != nullptr && format == 8 && after == 0 && count > 0 && count <= maxSize;
	if (found)
		profile->assign(data, data + count);
	if (data != nullptr)
		XFree(data);
	return found;
}

// The first viewable dock window that lies on the main screen, cut to the main screen.
// A desktop has dozens of windows: the requests of each step go out together and their
// replies are read afterwards, so the walk takes four round trips, not one per window.
bool
QueryDock(Display* display, BRect* frame)
{
	int32 mainScreen;
	std::vector<BRect> screens = QueryScreens(display, &mainScreen);
	BRect screen = screens[size_t(mainScreen)];
	xcb_connection_t* connection = XGetXCBConnection(display);
	// Windows may go away during the walk: their errors come back here, not as events.
	xcb_generic_error_t* error = nullptr;
	auto dropError = [&error] {
		free(error);
		error = nullptr;
	};
	xcb_window_t root = xcb_window_t(DefaultRootWindow(display));

	auto intern = [connection](const char* name) {
		return xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
	};
	auto atomOf = [&](xcb_intern_atom_cookie_t cookie) {
		xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, &error);
		dropError();
		xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
		free(reply);
		return atom;
	};
	xcb_intern_atom_cookie_t clientListCookie = intern("_NET_CLIENT_LIST");
	xcb_intern_atom_cookie_t typeCookie = intern("_NET_WM_WINDOW_TYPE");
	xcb_intern_atom_cookie_t dockCookie = intern("_NET_WM_WINDOW_TYPE_DOCK");
	xcb_query_tree_cookie_t rootTree = xcb_query_tree(connection, root);
	xcb_atom_t clientList = atomOf(clientListCookie);
	xcb_atom_t windowType = atomOf(typeCookie);
	xcb_atom_t dockType = atomOf(dockCookie);

	// The windows the window manager lists, then the top-level windows and their children:
	// docks that it does not list.
	auto windowsOf = [&](xcb_get_property_cookie_t cookie) {
		std::vector<xcb_window_t> windows;
		xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, &error);
		dropError();
		if (reply != nullptr && reply->format == 32 && reply->type == XCB_ATOM_WINDOW) {
			auto* items = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
			int count = xcb_get_property_value_length(reply) / 4;
			windows.assign(items, items + count);
		}
		free(reply);
		return windows;
	};
	xcb_get_property_cookie_t listed = xcb_get_property(connection, 0, root, clientList,
		XCB_ATOM_WINDOW, 0, 4096);
	std::vector<xcb_window_t> topLevel;
	xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, rootTree, &error);
	dropError();
	if (tree != nullptr) {
		xcb_window_t* children = xcb_query_tree_children(tree);
		topLevel.assign(children, children + xcb_query_tree_children_length(tree));
		free(tree);
	}
	std::vector<xcb_query_tree_cookie_t> trees;
	trees.reserve(topLevel.size());
	for (xcb_window_t window : topLevel)
		trees.push_back(xcb_query_tree(connection, window));
	// Without the atom the request fails, and the list is empty.
	std::vector<xcb_window_t> candidates = windowsOf(listed);
	for (size_t i = 0; i < topLevel.size(); i++) {
		candidates.push_back(topLevel[i]);
		tree = xcb_query_tree_reply(connection, trees[i], &error);
		dropError();
		if (tree != nullptr) {
			xcb_window_t* children = xcb_query_tree_children(tree);
			candidates.insert(candidates.end(), children,
				children + xcb_query_tree_children_length(tree));
			free(tree);
		}
	}
	if (windowType == XCB_ATOM_NONE || dockType == XCB_ATOM_NONE)
		return false;

	std::vector<xcb_get_property_cookie_t> types;
	types.reserve(candidates.size());
	for (xcb_window_t candidate : candidates) {
		types.push_back(xcb_get_property(connection, 0, candidate, windowType, XCB_ATOM_ATOM,
			0, 4096));
	}
	std::vector<xcb_window_t> docks;
	for (size_t i = 0; i < candidates.size(); i++) {
		xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, types[i], &error);
		dropError();
		if (reply != nullptr && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
			auto* items = static_cast<xcb_atom_t*>(xcb_get_property_value(reply));
			int count = xcb_get_property_value_length(reply) / 4;
			if (std::find(items, items + count, dockType) != items + count)
				docks.push_back(candidates[i]);
		}
		free(reply);
	}

	struct Asked {
		xcb_get_window_attributes_cookie_t attributes;
		xcb_get_geometry_cookie_t geometry;
		xcb_translate_coordinates_cookie_t position;
	};
	std::vector<Asked> asked;
	asked.reserve(docks.size());
	for (xcb_window_t dock : docks) {
		asked.push_back({xcb_get_window_attributes(connection, dock),
			xcb_get_geometry(connection, dock),
			xcb_translate_coordinates(connection, dock, root, 0, 0)});
	}
	bool found = false;
	for (const Asked& each : asked) {
		xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
			connection, each.attributes, &error);
		dropError();
		xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, each.geometry,
			&error);
		dropError();
		xcb_translate_coordinates_reply_t* position = xcb_translate_coordinates_reply(
			connection, each.position, &error);
		dropError();
		if (!found && attributes != nullptr && geometry != nullptr && position != nullptr
			&& attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
			BRect dock = RectOf(position->dst_x, position->dst_y, geometry->width,
				geometry->height) & screen;
			if (dock.IsValid()) {
				*frame = dock;
				found = true;
			}
		}
		free(attributes);
		free(geometry);
		free(position);
	}
	return found;
}

// Screen pixels per pixel of menus and alerts: GDK_SCALE (a whole number) when it is set,
// else Xft.dpi from the server's resources over 96, else 1.
float
UIScaleOf(Display* display)
{
	constexpr float kLargest = 8;
	const char* gdkScale = getenv("GDK_SCALE");
	if (gdkScale != nullptr && gdkScale[0] != '\0') {
		char* end = nullptr;
		long scale = strtol(gdkScale, &end, 10);
		if (*end == '\0' && scale >= 1 && scale <= long(kLargest))
			return float(scale);
	}
	const char* resources = XResourceManagerString(display);
	if (resources == nullptr)
		return 1;
	// Lines of "name:\tvalue"; the last Xft.dpi counts, as in the resource database.
	float scale = 1;
	const char* line = resources;
	while (*line != '\0') {
		const char* next = strchr(line, '\n');
		size_t length = next != nullptr ? size_t(next - line) : strlen(line);
		constexpr char kName[] = "Xft.dpi:";
		if (length > sizeof(kName) - 1 && length < 64
			&& strncmp(line, kName, sizeof(kName) - 1) == 0) {
			std::string value(line + sizeof(kName) - 1, length - (sizeof(kName) - 1));
			char* end = nullptr;
			double dpi = strtod(value.c_str(), &end);
			while (end != nullptr && (*end == ' ' || *end == '\t'))
				end++;
			if (end != nullptr && end != value.c_str() && *end == '\0' && std::isfinite(dpi)
				&& dpi >= 48 && dpi <= 96 * kLargest)
				scale = float(dpi / 96);
		}
		if (next == nullptr)
			break;
		line = next + 1;
	}
	return scale;
}

uint32
ModifiersOf(unsigned int state)
{
	uint32 modifiers = 0;
	if ((state & ShiftMask) != 0)
		modifiers |= B_SHIFT_KEY;
	if ((state & ControlMask) != 0)
		modifiers |= B_CONTROL_KEY;
	if ((state & Mod1Mask) != 0)
		modifiers |= B_COMMAND_KEY;
	if ((state & Mod4Mask) != 0)
		modifiers |= B_OPTION_KEY;
	if ((state & LockMask) != 0)
		modifiers |= B_CAPS_LOCK;
	if ((state & Mod2Mask) != 0)
		modifiers |= B_NUM_LOCK;
	return modifiers;
}

struct SpecialKey {
	KeySym keysym;
	char byte;
	int32 key;
};

// Keys whose bytes are key codes; function keys send B_FUNCTION_KEY and say which in "key".
constexpr SpecialKey kSpecialKeys[] = {
	{XK_BackSpace, B_BACKSPACE, 0}, {XK_Tab, B_TAB, 0}, {XK_ISO_Left_Tab, B_TAB, 0},
	{XK_Return, B_RETURN, 0}, {XK_KP_Enter, B_ENTER, 0}, {XK_Escape, B_ESCAPE, 0},
	{XK_Left, B_LEFT_ARROW, 0}, {XK_KP_Left, B_LEFT_ARROW, 0},
	{XK_Right, B_RIGHT_ARROW, 0}, {XK_KP_Right, B_RIGHT_ARROW, 0},
	{XK_Up, B_UP_ARROW, 0}, {XK_KP_Up, B_UP_ARROW, 0},
	{XK_Down, B_DOWN_ARROW, 0}, {XK_KP_Down, B_DOWN_ARROW, 0},
	{XK_Insert, B_INSERT, 0}, {XK_KP_Insert, B_INSERT, 0},
	{XK_Delete, B_DELETE, 0}, {XK_KP_Delete, B_DELETE, 0},
	{XK_Home, B_HOME, 0}, {XK_KP_Home, B_HOME, 0}, {XK_End, B_END, 0}, {XK_KP_End, B_END, 0},
	{XK_Prior, B_PAGE_UP, 0}, {XK_KP_Prior, B_PAGE_UP, 0},
	{XK_Next, B_PAGE_DOWN, 0}, {XK_KP_Next, B_PAGE_DOWN, 0},
	{XK_F1, B_FUNCTION_KEY, B_F1_KEY}, {XK_F2, B_FUNCTION_KEY, B_F2_KEY},
	{XK_F3, B_FUNCTION_KEY, B_F3_KEY}, {XK_F4, B_FUNCTION_KEY, B_F4_KEY},
	{XK_F5, B_FUNCTION_KEY, B_F5_KEY}, {XK_F6, B_FUNCTION_KEY, B_F6_KEY},
	{XK_F7, B_FUNCTION_KEY, B_F7_KEY}, {XK_F8, B_FUNCTION_KEY, B_F8_KEY},
	{XK_F9, B_FUNCTION_KEY, B_F9_KEY}, {XK_F10, B_FUNCTION_KEY, B_F10_KEY},
	{XK_F11, B_FUNCTION_KEY, B_F11_KEY}, {XK_F12, B_FUNCTION_KEY, B_F12_KEY},
	{XK_Print, B_FUNCTION_KEY, B_PRINT_KEY}, {XK_Scroll_Lock, B_FUNCTION_KEY, B_SCROLL_KEY},
	{XK_Pause, B_FUNCTION_KEY, B_PAUSE_KEY},
};

void
EncodeUtf8(uint32 code, char* out)
{
	if (code < 0x80) {
		out[0] = char(code);
	} else if (code < 0x800) {
		out[0] = char(0xc0 | (code >> 6));
		out[1] = char(0x80 | (code & 0x3f));
	} else if (code < 0x10000) {
		out[0] = char(0xe0 | (code >> 12));
		out[1] = char(0x80 | ((code >> 6) & 0x3f));
		out[2] = char(0x80 | (code & 0x3f));
	} else if (code < 0x110000) {
		out[0] = char(0xf0 | (code >> 18));
		out[1] = char(0x80 | ((code >> 12) & 0x3f));
		out[2] = char(0x80 | ((code >> 6) & 0x3f));
		out[3] = char(0x80 | (code & 0x3f));
	}
}

// The key's bytes as it types without Control, so that Control+Q still reads 'q' (with
// B_CONTROL_KEY set) instead of a control character. False for keys that type nothing.
bool
KeyBytes(XKeyEvent event, DisplayEvent* out)
{
	event.state &= ~ControlMask;
	KeySym keysym = NoSymbol;
	char buffer[16];
	int length = XLookupString(&event, buffer, sizeof(buffer), &keysym, nullptr);
	out->key = int32(event.keycode);
	for (const SpecialKey& special : kSpecialKeys) {
		if (special.keysym == keysym) {
			out->bytes[0] = special.byte;
			if (special.key != 0)
				out->key = special.key;
			return true;
		}
	}
	uint32 code = 0;
	if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
		code = uint32(keysym);
	else if ((keysym & 0xff000000) == 0x01000000)
		code = uint32(keysym & 0x00ffffff);
	else if (length == 1 && static_cast<unsigned char>(buffer[0]) < 0x80)
		code = static_cast<unsigned char>(buffer[0]);
	if (code == 0)
		return false;
	EncodeUtf8(code, out->bytes);
	return true;
}

class X11Connection;

class X11Window : public DisplayWindow {
public:
	X11Window(X11Connection& connection, const WindowParams& params);
	~X11Window() override;

	bool IsValid() const { return fWindow != 0; }
	native_window Id() const override { return fWindow; }
	BRect Frame() const override { return fFrame; }
	cairo_surface_t* BackBuffer() override { return fSurface; }
	void Present(BRect area) override;
	void SetFrame(BRect frame) override;
	void SetTitle(const char* title) override;
	void Show() override;
	void Hide() override;
	void Activate(const char* startupId, uint32 userTime) override;

	// The window manager put the window on the screen, or took it off.
	void Mapped();
	void Unmapped() { fViewable = false; }

	// Native geometry reports; true (with the frame in event) when the frame changed.
	bool Configured(const XConfigureEvent& configure, DisplayEvent* event);
	// The window manager's frame around the window moved or changed: where the window is now.
	bool FrameConfigured(DisplayEvent* event);
	bool RequestExpired(DisplayEvent* event);
	// When the window is due to be looked after (a map to send again, a frame request to give
	// up on), or 0.
	bigtime_t NextDeadline() const;
	// Shows the window again when the window manager has not taken it in time.
	void MapIfOverdue(bigtime_t now);

private:
	// Shown, not yet on the screen, and still to be asked again if that lasts.
	bool _MapUnanswered() const
	{
		return fMapped && !fViewable && fRole != WindowRole::kPopUp
			&& fMapRequests < kMapRequests;
	}
	void _SetFullScreenState(bool fullScreen);
	void _RequestActivation(const std::string& startupId, uint32 time);
	void _SetSizeHints();
	void _MakeBuffer(int width, int height);
	void _FreeBuffer();

	X11Connection& fConnection;
	Display* fDisplay;
	WindowRole fRole;
	uint32 fFlags;
	Window fWindow = 0;
	GC fGC = nullptr;
	BRect fFrame;
	bool fMapped = false;
	bigtime_t fMapTime = 0;
	int fMapRequests = 0;
	bool fFullScreen = false;

	cairo_surface_t* fSurface = nullptr;
	XImage* fImage = nullptr;
	XShmSegmentInfo fShm = {};
	bool fUsesShm = false;
	int fBufferWidth = 0;
	int fBufferHeight = 0;

	std::optional<BRect> fRequested;
	bigtime_t fRequestTime = 0;
	std::optional<BRect> fRefused;

	bool fViewable = false;
	// An activation asked for before the window was on the screen: startup id and time.
	std::optional<std::pair<std::string, uint32>> fPendingActivation;
};

class X11Connection : public DisplayConnection {
public:
	X11Connection(Display* display, std::unique_ptr<LossState> loss)
		:
		fDisplay(display),
		fAtoms(display),
		fLoss(std::move(loss))
	{
		int screen = DefaultScreen(display);
		XVisualInfo info;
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
		fShm = XShmQueryVersion(display, &major, &minor, &pixmaps);
		Bool supported;
		XkbSetDetectableAutoRepeat(display, True, &supported);
		fUIScale = UIScaleOf(display);
	}

	~X11Connection() override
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

	bool IsUsable() const { return fVisual != nullptr; }

	bool IsHeadless() const override { return false; }
	bool IsLost() const override { return fLoss->lost.load(std::memory_order_relaxed); }
	int EventFd() const override { return ConnectionNumber(fDisplay); }
	float UIScale() const override { return fUIScale; }

	std::unique_ptr<DisplayWindow> CreateWindow(const WindowParams& params) override
	{
		if (IsLost())
			return nullptr;
		auto window = std::make_unique<X11Window>(*this, params);
		if (!window->IsValid())
			return nullptr;
		fWindows[window->Id()] = window.get();
		return window;
	}

	bool NextEvent(DisplayEvent* event) override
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

	int WaitLimit() override
	{
		if (IsLost())
			return -1;
		bigtime_t next = 0;
		for (const auto& [id, window] : fWindows) {
			bigtime_t deadline = window->NextDeadline();
			if (deadline != 0 && (next == 0 || deadline < next))
				next = deadline;
		}
		if (next == 0)
			return -1;
		bigtime_t left = next - DisplayTime();
		return left <= 0 ? 0 : int((left + 999) / 1000);
	}

	bool HasPendingEvents() override
	{
		// Replies awaited by earlier calls (XSync) may have read events off the socket into
		// the library's buffers, where poll() does not see them: look there too.
		if (IsLost())
			return false;
		return !fQueue.empty() || XEventsQueued(fDisplay, QueuedAfterReading) > 0;
	}

	uint32 Modifiers() override
	{
		if (IsLost())
			return 0;
		Window root, child;
		int rootX, rootY, x, y;
		unsigned int mask = 0;
		XQueryPointer(fDisplay, DefaultRootWindow(fDisplay), &root, &child, &rootX, &rootY, &x,
			&y, &mask);
		return ModifiersOf(mask);
	}

	BPoint PointerPosition() override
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

	status_t GrabInput(DisplayWindow* window) override
	{
		if (IsLost())
			return B_ERROR;
		Window native = Window(window->Id());
		int pointer = XGrabPointer(fDisplay, native, True,
			ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
			None, None, CurrentTime);
		int keyboard = XGrabKeyboard(fDisplay, native, True, GrabModeAsync, GrabModeAsync,
			CurrentTime);
		if (pointer != GrabSuccess || keyboard != GrabSuccess) {
			UngrabInput();
			return B_BUSY;
		}
		return B_OK;
	}

	void UngrabInput() override
	{
		if (IsLost())
			return;
		XUngrabPointer(fDisplay, CurrentTime);
		XUngrabKeyboard(fDisplay, CurrentTime);
		XFlush(fDisplay);
	}

	void Flush() override
	{
		if (!IsLost())
			XFlush(fDisplay);
	}

	void Forget(X11Window* window)
	{
		fWindows.erase(window->Id());
		std::erase_if(fFrames, [window](const auto& frame) { return frame.second == window; });
	}

	// The server's time now: the time stamp of a property change on a window of our own.
	uint32 ServerTime()
	{
		Window helper = _HelperWindow();
		if (helper == 0)
			return 0;
		XChangeProperty(fDisplay, helper, fAtoms.timestamp, XA_STRING, 8, PropModeAppend,
			nullptr, 0);
		XEvent event;
		XWindowEvent(fDisplay, helper, PropertyChangeMask, &event);
		return uint32(event.xproperty.time);
	}

	// Tells the launcher that the launch with this startup id is complete, so that its
	// feedback (a busy pointer, a task bar entry) ends: "remove: ID=..." in pieces of 20
	// bytes, broadcast on the root window.
	void EndStartup(const std::string& startupId)
	{
		Window helper = _HelperWindow();
		if (helper == 0 || startupId.empty())
			return;
		std::string text = "remove: ID=\"";
		for (char c : startupId) {
			if (c == '"' || c == '\\')
				text.push_back('\\');
			text.push_back(c);
		}
		text += "\"";
		// The terminating NUL is part of the message.
		text.push_back('\0');
		Window root = DefaultRootWindow(fDisplay);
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

	Display* fDisplay;
	Atoms fAtoms;
	Visual* fVisual = nullptr;
	int fDepth = 24;
	Colormap fColormap = 0;
	bool fOwnColormap = false;
	bool fShm = false;

private:
	// Handed to the library with the display, so it lives as long as the display does.
	std::unique_ptr<LossState> fLoss;

	// An unmapped window of our own for time stamps and startup messages.
	Window _HelperWindow()
	{
		if (fHelperWindow != 0)
			return fHelperWindow;
		XSetWindowAttributes attributes = {};
		attributes.event_mask = PropertyChangeMask;
		attributes.override_redirect = True;
		fHelperWindow = XCreateWindow(fDisplay, DefaultRootWindow(fDisplay), -1, -1, 1, 1, 0,
			0, InputOnly, CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);
		return fHelperWindow;
	}

	Window fHelperWindow = 0;
	float fUIScale = 1;

	void _Translate(const XEvent& native)
	{
		DisplayEvent event;
		event.window = native.xany.window;
		event.when = DisplayTime();
		switch (native.type) {
			case KeyPress:
			case KeyRelease:
			{
				const XKeyEvent& key = native.xkey;
				event.modifiers = ModifiersOf(key.state);
				event.where = BPoint(key.x, key.y);
				event.screenWhere = BPoint(key.x_root, key.y_root);
				if (native.type == KeyPress) {
					// With detectable auto-repeat a held key sends presses only.
					event.repeat = !fKeysDown.insert(key.keycode).second;
					event.type = DisplayEventType::kKeyDown;
				} else {
					fKeysDown.erase(key.keycode);
					event.type = DisplayEventType::kKeyUp;
				}
				if (!KeyBytes(key, &event))
					return;
				break;
			}
			case ButtonPress:
			case ButtonRelease:
			{
				const XButtonEvent& button = native.xbutton;
				event.modifiers = ModifiersOf(button.state);
				event.where = BPoint(button.x, button.y);
				event.screenWhere = BPoint(button.x_root, button.y_root);
				if (button.button >= 4 && button.button <= 7) {
					if (native.type == ButtonRelease)
						return;
					event.type = DisplayEventType::kWheel;
					float step = button.button % 2 == 0 ? -1 : 1;
					(button.button <= 5 ? event.wheelDeltaY : event.wheelDeltaX) = step;
					break;
				}
				static constexpr int32 kButtons[] = {0, B_PRIMARY_MOUSE_BUTTON,
					B_TERTIARY_MOUSE_BUTTON, B_SECONDARY_MOUSE_BUTTON};
				int32 pressed = button.button <= 3 ? kButtons[button.button] : 0;
				if (native.type == ButtonPress) {
					event.type = DisplayEventType::kMouseDown;
					event.buttons = pressed;
					bool again = pressed == fLastButton
						&& event.when - fLastClickTime < kDoubleClickTime;
					fClicks = again ? fClicks + 1 : 1;
					fLastButton = pressed;
					fLastClickTime = event.when;
					event.clicks = fClicks;
				} else {
					event.type = DisplayEventType::kMouseUp;
					event.buttons = 0;
				}
				break;
			}
			case MotionNotify:
				event.type = DisplayEventType::kMouseMoved;
				event.modifiers = ModifiersOf(native.xmotion.state);
				event.where = BPoint(native.xmotion.x, native.xmotion.y);
				event.screenWhere = BPoint(native.xmotion.x_root, native.xmotion.y_root);
				break;
			case Expose:
				event.type = DisplayEventType::kExpose;
				event.rect = RectOf(native.xexpose.x, native.xexpose.y, native.xexpose.width,
					native.xexpose.height);
				break;
			case ReparentNotify:
			{
				// Some window managers move their frame without telling the window (XWayland's
				// among them), so the frame's own moves are watched too.
				auto found = fWindows.find(native.xreparent.window);
				if (found == fWindows.end() || native.xreparent.event != native.xreparent.window)
					return;
				std::erase_if(fFrames, [&](const auto& frame) {
					return frame.second == found->second;
				});
				Window parent = native.xreparent.parent;
				if (parent != DefaultRootWindow(fDisplay)) {
					XSelectInput(fDisplay, parent, StructureNotifyMask);
					fFrames[parent] = found->second;
				}
				return;
			}
			case ConfigureNotify:
			{
				auto frame = fFrames.find(native.xconfigure.window);
				if (frame != fFrames.end()) {
					XEvent latest = native;
					while (XCheckTypedWindowEvent(fDisplay, native.xconfigure.window,
							ConfigureNotify, &latest)) {
					}
					if (!frame->second->FrameConfigured(&event))
						return;
					break;
				}
				auto found = fWindows.find(native.xconfigure.window);
				if (found == fWindows.end())
					return;
				// While the user drags a border the reports pile up; only the last counts.
				XEvent latest = native;
				while (XCheckTypedWindowEvent(fDisplay, native.xconfigure.window,
						ConfigureNotify, &latest)) {
				}
				if (!found->second->Configured(latest.xconfigure, &event))
					return;
				break;
			}
			case MapNotify:
			case UnmapNotify:
			{
				auto found = fWindows.find(native.xany.window);
				if (found != fWindows.end()) {
					if (native.type == MapNotify)
						found->second->Mapped();
					else
						found->second->Unmapped();
				}
				return;
			}
			case ClientMessage:
				if (native.xclient.message_type != fAtoms.wmProtocols
					|| Atom(native.xclient.data.l[0]) != fAtoms.wmDeleteWindow)
					return;
				event.type = DisplayEventType::kCloseRequested;
				break;
			case FocusIn:
			case FocusOut:
				if (native.xfocus.mode == NotifyGrab || native.xfocus.mode == NotifyUngrab)
					return;
				event.type = native.type == FocusIn
					? DisplayEventType::kActivated : DisplayEventType::kDeactivated;
				break;
			default:
				return;
		}
		fQueue.push_back(event);
	}

	std::map<Window, X11Window*> fWindows;
	// The window managers' frames around our windows.
	std::map<Window, X11Window*> fFrames;
	std::deque<DisplayEvent> fQueue;
	std::set<unsigned int> fKeysDown;
	int32 fLastButton = 0;
	bigtime_t fLastClickTime = 0;
	int32 fClicks = 0;
};

X11Window::X11Window(X11Connection& connection, const WindowParams& params)
	:
	fConnection(connection),
	fDisplay(connection.fDisplay),
	fRole(params.role),
	fFlags(params.flags),
	fFrame(params.frame)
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
		fFrame.OffsetTo(std::round(around.left + (around.Width() - fFrame.Width()) / 2),
			std::round(around.top + (around.Height() - fFrame.Height()) / 2));
	}
	int x = int(std::lround(fFrame.left));
	int y = int(std::lround(fFrame.top));
	int width = std::max(1, int(std::lround(fFrame.Width())) + 1);
	int height = std::max(1, int(std::lround(fFrame.Height())) + 1);

	XSetWindowAttributes attributes = {};
	attributes.background_pixel = kViewGrey;
	attributes.border_pixel = 0;
	attributes.colormap = connection.fColormap;
	attributes.bit_gravity = NorthWestGravity;
	attributes.win_gravity = StaticGravity;
	attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask
		| ExposureMask | StructureNotifyMask | FocusChangeMask;
	unsigned long mask = CWBackPixel | CWBorderPixel | CWColormap | CWBitGravity | CWWinGravity
		| CWEventMask;
	if (fRole != WindowRole::kNormal)
		attributes.event_mask |= PointerMotionMask;
	if (fRole == WindowRole::kPopUp) {
		attributes.override_redirect = True;
		attributes.save_under = True;
		mask |= CWOverrideRedirect | CWSaveUnder;
	}
	tLastError = 0;
	fWindow = XCreateWindow(fDisplay, root, x, y, unsigned(width), unsigned(height), 0,
		connection.fDepth, InputOutput, connection.fVisual, mask, &attributes);
	XSync(fDisplay, False);
	if (tLastError != 0) {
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
	_MakeBuffer(width, height);
}

X11Window::~X11Window()
{
	fConnection.Forget(this);
	_FreeBuffer();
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
	if (fSurface == nullptr || fConnection.IsLost())
		return;
	int left = std::max(0, int(std::floor(area.left)));
	int top = std::max(0, int(std::floor(area.top)));
	int right = std::min(fBufferWidth, int(std::ceil(area.right)) + 1);
	int bottom = std::min(fBufferHeight, int(std::ceil(area.bottom)) + 1);
	if (right <= left || bottom <= top)
		return;
	cairo_surface_flush(fSurface);
	unsigned width = unsigned(right - left);
	unsigned height = unsigned(bottom - top);
	if (fUsesShm) {
		XShmPutImage(fDisplay, fWindow, fGC, fImage, left, top, left, top, width, height, False);
		// The server reads the shared pixels later; the next draw must not race it.
		XSync(fDisplay, False);
	} else {
		XPutImage(fDisplay, fWindow, fGC, fImage, left, top, left, top, width, height);
		XFlush(fDisplay);
	}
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
	_SetSizeHints();
	XMoveResizeWindow(fDisplay, fWindow, x, y, unsigned(width), unsigned(height));
	XFlush(fDisplay);
	if (fMapped && fRole == WindowRole::kNormal) {
		fRequested = RectOf(x, y, width, height);
		fRequestTime = DisplayTime();
		fRefused.reset();
	}
	if (width != fBufferWidth || height != fBufferHeight)
		_MakeBuffer(width, height);
}

void
X11Window::SetTitle(const char* title)
{
	if (fConnection.IsLost())
		return;
	const Atoms& atoms = fConnection.fAtoms;
	const char* text = title != nullptr ? title : "";
	int length = int(strlen(text));
	auto* bytes = reinterpret_cast<const unsigned char*>(text);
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
	fMapped = true;
	fMapTime = DisplayTime();
	fMapRequests = 1;
}

bigtime_t
X11Window::NextDeadline() const
{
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
	Atom type = None;
	int format = 0;
	unsigned long count = 0, after = 0;
	unsigned char* data = nullptr;
	XGetWindowProperty(fDisplay, fWindow, fConnection.fAtoms.wmState, 0, 2, False,
		AnyPropertyType, &type, &format, &count, &after, &data);
	if (data != nullptr)
		XFree(data);
	if (type != None) {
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
	if (time != 0) {
		XChangeProperty(fDisplay, fWindow, atoms.netWmUserTime, XA_CARDINAL, 32,
			PropModeReplace, reinterpret_cast<unsigned char*>(&time), 1);
	}
	if (!fViewable) {
		// The window manager does not know the window yet.
		fPendingActivation.emplace(id, uint32(time));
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
	fMapped = false;
}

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
	BRect current = RectOf(int(std::lround(fFrame.left)), int(std::lround(fFrame.top)),
		fBufferWidth, fBufferHeight);
	if (reported == current)
		return false;
	fFrame = reported;
	if (configure.width != fBufferWidth || configure.height != fBufferHeight)
		_MakeBuffer(configure.width, configure.height);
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
	XConfigureEvent configure = {};
	configure.send_event = True;
	configure.window = fWindow;
	configure.x = x;
	configure.y = y;
	configure.width = fBufferWidth;
	configure.height = fBufferHeight;
	return Configured(configure, event);
}

bool
X11Window::RequestExpired(DisplayEvent* event)
{
	if (!fRequested || DisplayTime() - fRequestTime < kRequestPatience)
		return false;
	fRequested.reset();
	if (!fRefused)
		return false;
	// The window manager placed the window elsewhere: its word is final.
	BRect reported = *fRefused;
	fRefused.reset();
	fFrame = reported;
	int width = int(reported.Width()) + 1;
	int height = int(reported.Height()) + 1;
	if (width != fBufferWidth || height != fBufferHeight)
		_MakeBuffer(width, height);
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
	if ((fFlags & B_NOT_RESIZABLE) != 0) {
		hints.flags |= PMinSize | PMaxSize;
		hints.min_width = hints.max_width = hints.width;
		hints.min_height = hints.max_height = hints.height;
	}
	XSetWMNormalHints(fDisplay, fWindow, &hints);
}

void
X11Window::_MakeBuffer(int width, int height)
{
	_FreeBuffer();
	if (fConnection.fShm) {
		fImage = XShmCreateImage(fDisplay, fConnection.fVisual, unsigned(fConnection.fDepth),
			ZPixmap, nullptr, &fShm, unsigned(width), unsigned(height));
		if (fImage != nullptr && fImage->bits_per_pixel == 32) {
			fShm.shmid = shmget(IPC_PRIVATE, size_t(fImage->bytes_per_line) * size_t(height),
				IPC_CREAT | 0600);
			void* memory = fShm.shmid >= 0 ? shmat(fShm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
			if (memory != reinterpret_cast<void*>(-1)) {
				fShm.shmaddr = fImage->data = static_cast<char*>(memory);
				fShm.readOnly = False;
				tLastError = 0;
				XShmAttach(fDisplay, &fShm);
				XSync(fDisplay, False);
				// Freed by the system once both sides have let go of it.
				shmctl(fShm.shmid, IPC_RMID, nullptr);
				if (tLastError == 0) {
					fUsesShm = true;
				} else {
					shmdt(memory);
					fImage->data = nullptr;
				}
			} else if (fShm.shmid >= 0) {
				shmctl(fShm.shmid, IPC_RMID, nullptr);
			}
		}
		if (!fUsesShm) {
			// A server that cannot share memory with us (remote, or refused): plain images.
			if (fImage != nullptr)
				XDestroyImage(fImage);
			fImage = nullptr;
			fConnection.fShm = false;
		}
	}
	if (fUsesShm) {
		fSurface = cairo_image_surface_create_for_data(
			reinterpret_cast<unsigned char*>(fImage->data), CAIRO_FORMAT_ARGB32, width, height,
			fImage->bytes_per_line);
	} else {
		fSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
		fImage = XCreateImage(fDisplay, fConnection.fVisual, unsigned(fConnection.fDepth),
			ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(fSurface)),
			unsigned(width), unsigned(height), 32, cairo_image_surface_get_stride(fSurface));
	}
	fBufferWidth = width;
	fBufferHeight = height;
}

void
X11Window::_FreeBuffer()
{
	if (fSurface != nullptr) {
		cairo_surface_destroy(fSurface);
		fSurface = nullptr;
	}
	if (fImage == nullptr)
		return;
	if (fUsesShm) {
		if (!fConnection.IsLost()) {
			XShmDetach(fDisplay, &fShm);
			XSync(fDisplay, False);
		}
		shmdt(fShm.shmaddr);
		fImage->data = nullptr;
		fUsesShm = false;
	} else {
		// The pixels belonged to the cairo surface.
		fImage->data = nullptr;
	}
	XDestroyImage(fImage);
	fImage = nullptr;
}

// The connection for the short queries (screens, task bar, colour profile), opened by the
// first and kept: a query is then a few round trips, without a connection's set-up. It
// follows DISPLAY, and one that the display dropped is left alone and replaced.
class QueryConnection {
public:
	QueryConnection() = default;
	QueryConnection(const QueryConnection&) = delete;
	QueryConnection& operator=(const QueryConnection&) = delete;

	~QueryConnection()
	{
		if (fDisplay == nullptr)
			return;
		if (!fLoss->lost.load())
			XCloseDisplay(fDisplay);
		else
			(void)fLoss.release();
	}

	// The query's status, or B_ERROR without a display or when it went away meanwhile (then
	// nothing the query gave counts).
	template<typename Query>
	status_t Run(Query&& query)
	{
		std::lock_guard<std::mutex> lock(fLock);
		Display* display = _Display();
		if (display == nullptr)
			return B_ERROR;
		status_t status = query(display);
		if (fLoss->lost.load()) {
			_Drop();
			return B_ERROR;
		}
		return status;
	}

private:
	Display* _Display()
	{
		const char* name = getenv("DISPLAY");
		if (fDisplay != nullptr && name != nullptr && fName == name)
			return fDisplay;
		if (fDisplay != nullptr) {
			XCloseDisplay(fDisplay);
			fDisplay = nullptr;
		}
		fLoss = std::make_unique<LossState>();
		fDisplay = OpenDisplay(false, fLoss.get());
		if (fDisplay != nullptr)
			fName = name;
		else
			fLoss.reset();
		return fDisplay;
	}

	// A display that has gone takes no more calls, closing included; its loss state stays
	// with it.
	void _Drop()
	{
		(void)fLoss.release();
		fDisplay = nullptr;
		fName.clear();
	}

	std::mutex fLock;
	Display* fDisplay = nullptr;
	std::unique_ptr<LossState> fLoss;
	std::string fName;
};

class X11Backend : public DisplayBackend {
public:
	const char* Name() const override { return "x11"; }

	std::unique_ptr<DisplayConnection> Connect(status_t* status) override
	{
		auto loss = std::make_unique<LossState>();
		loss->report = true;
		Display* display = OpenDisplay(true, loss.get());
		if (display == nullptr) {
			*status = B_ERROR;
			return nullptr;
		}
		auto connection = std::make_unique<X11Connection>(display, std::move(loss));
		if (!connection->IsUsable()) {
			fprintf(stderr, "%s: cannot open a window: the display offers no 24-bit colour\n",
				program_invocation_short_name);
			*status = B_NOT_ALLOWED;
			return nullptr;
		}
		*status = B_OK;
		return connection;
	}

	status_t GetScreens(std::vector<BRect>* frames, int32* mainScreen) override
	{
		return fQueries.Run([&](Display* display) {
			*frames = QueryScreens(display, mainScreen);
			return B_OK;
		});
	}

	status_t GetDockFrame(BRect* frame) override
	{
		return fQueries.Run([&](Display* display) {
			return QueryDock(display, frame) ? B_OK : B_ENTRY_NOT_FOUND;
		});
	}

	status_t GetScreenProfile(std::vector<uint8>* profile) override
	{
		profile->clear();
		status_t status = fQueries.Run([&](Display* display) {
			constexpr size_t kMaxProfile = size_t(4) << 20;
			return QueryScreenProfile(display, profile, kMaxProfile) ? B_OK
				: B_ENTRY_NOT_FOUND;
		});
		if (status == B_ERROR)
			profile->clear();
		return status;
	}

private:
	QueryConnection fQueries;
};

} // namespace

std::unique_ptr<DisplayBackend>
MakeX11Backend()
{
	return std::make_unique<X11Backend>();
}

} // namespace BPrivate
