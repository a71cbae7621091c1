#ifndef _DISPLAY_H
#define _DISPLAY_H

#include <memory>
#include <thread>
#include <vector>

#include "DisplayDefs.h"
#include "Point.h"
#include "Rect.h"
#include "SupportDefs.h"

typedef struct _cairo_surface cairo_surface_t;

// The one seam between the interface kit and the screen. A backend makes connections; each
// window thread owns one connection and every native window it shows (the window itself, its
// pop-up menus and alerts) lives on that connection. Nothing here is shared between threads
// except the backend's screen queries.
namespace BPrivate {

typedef uint64 native_window;

enum class DisplayEventType {
	kNone,
	kKeyDown,
	kKeyUp,
	kMouseDown,
	kMouseUp,
	kMouseMoved,
	kWheel,
	kExpose,			// rect: the area to present again, window coordinates
	kFrameChanged,		// rect: the new client area, screen coordinates
	kCloseRequested,	// the close box
	kActivated,
	kDeactivated,
	kVisibilityChanged	// visible: whether any of the window can be seen (mapped, not
						// minimised, not wholly covered)
};

struct DisplayEvent {
	DisplayEventType type = DisplayEventType::kNone;
	native_window window = 0;
	bigtime_t when = 0;		// DisplayTime()
	uint32 modifiers = 0;

	// Keys: the key's UTF-8 bytes (NUL-terminated; a key code of DisplayDefs.h for special
	// keys), the raw key number, and whether the key-down is an auto-repeat.
	char bytes[8] = {};
	int32 key = 0;
	bool repeat = false;

	// Pointer: window and screen coordinates, buttons held (or pressed, for a mouse-down),
	// click count, wheel steps (down and right are positive).
	BPoint where;
	BPoint screenWhere;
	int32 buttons = 0;
	int32 clicks = 0;
	float wheelDeltaX = 0;
	float wheelDeltaY = 0;

	BRect rect;

	bool visible = true;
};

enum class WindowRole {
	kNormal,	// a decorated top-level window
	kPopUp,		// no decoration, not managed, at frame's screen position (menus)
	kDialog		// transient for parent, centred on it (or on the main screen)
};

struct WindowParams {
	WindowRole role = WindowRole::kNormal;
	BRect frame;				// client area in screen coordinates
	const char* title = "";		// UTF-8
	window_look look = B_TITLED_WINDOW_LOOK;
	window_feel feel = B_NORMAL_WINDOW_FEEL;
	uint32 flags = 0;
	native_window parent = 0;
};

// One native window with a back buffer of its size. The buffer is a cairo image surface in
// CAIRO_FORMAT_ARGB32; draw into it, then Present the changed area.
class DisplayWindow {
public:
	virtual ~DisplayWindow() = default;

	virtual native_window Id() const = 0;
	// The client area in screen coordinates, as last requested or reported.
	virtual BRect Frame() const = 0;
	// Valid until the next SetFrame or frame change that alters the size.
	virtual cairo_surface_t* BackBuffer() = 0;
	virtual void Present(BRect area) = 0;

	// A frame equal to a screen's frame makes the window cover that screen.
	virtual void SetFrame(BRect frame) = 0;
	virtual void SetTitle(const char* title) = 0;
	virtual void Show() = 0;
	virtual void Hide() = 0;
	// Asks the window manager to bring the window to the front and focus it, for a launch:
	// its startup id (may be empty) and the time of the user's action (0: now). A window not
	// yet on the screen asks once it is.
	virtual void Activate(const char* startupId, uint32 userTime) = 0;
};

class DisplayConnection {
public:
	virtual ~DisplayConnection() = default;

	// Test hooks and scripted menus apply only to headless connections.
	virtual bool IsHeadless() const = 0;
	// The display has gone (its server ended or closed the connection). From then on nothing
	// of the connection or its windows reaches the display: events are none, drawing and
	// changes do nothing, and destroying them only frees what this process holds.
	virtual bool IsLost() const { return false; }
	// Readable while native events may be waiting; poll() it with the message queue.
	virtual int EventFd() const = 0;
	// Screen pixels per pixel of menus, alerts and their text: GDK_SCALE when it is set,
	// else the screen's Xft.dpi over 96, else 1. Images do not follow it.
	virtual float UIScale() const { return 1; }

	virtual std::unique_ptr<DisplayWindow> CreateWindow(const WindowParams& params) = 0;
	// Pops the next event for any window of this connection; false when none is waiting.
	virtual bool NextEvent(DisplayEvent* event) = 0;
	virtual bool HasPendingEvents() = 0;
	// How long a wait for events may last before NextEvent has something to look after (a
	// request the display has not answered in time), in milliseconds; -1: no limit.
	virtual int WaitLimit() { return -1; }

	// The keyboard's modifier state now.
	virtual uint32 Modifiers() = 0;
	virtual BPoint PointerPosition() = 0;
	// Sends keyboard and pointer to window until UngrabInput (for pop-up menus).
	virtual status_t GrabInput(DisplayWindow* window) = 0;
	virtual void UngrabInput() = 0;
	virtual void Flush() = 0;
};

class DisplayBackend {
public:
	virtual ~DisplayBackend() = default;

	virtual const char* Name() const = 0;
	// A new connection, or null with the reason in status.
	virtual std::unique_ptr<DisplayConnection> Connect(status_t* status) = 0;
	// The frames of the screens, and which one is the main screen.
	virtual status_t GetScreens(std::vector<BRect>* frames, int32* mainScreen) = 0;
	// The frame of the task bar (a dock window) on the main screen; B_ENTRY_NOT_FOUND if none.
	virtual status_t GetDockFrame(BRect* frame) = 0;
	// The main screen's colour profile (ICC) as the desktop published it; B_ENTRY_NOT_FOUND
	// when it published none.
	virtual status_t GetScreenProfile(std::vector<uint8>* profile)
	{
		profile->clear();
		return B_ENTRY_NOT_FOUND;
	}
	// Opens what the queries need, so that the first one does not wait for it.
	virtual void Prepare() {}
};

// Microseconds on the monotonic clock, the clock of system_time().
bigtime_t DisplayTime();

// The backend in use: Wayland when WAYLAND_DISPLAY names a compositor that answers, else
// X11 (VIMB_DISPLAY=x11|wayland forces one), unless a test chose the headless one before its
// first window.
DisplayBackend& CurrentDisplay();
// The backend in use once one has been chosen, else null (and none is chosen).
DisplayBackend* ChosenDisplay();
void UseHeadlessDisplay();
// Chooses the backend and prepares its queries on a thread of its own, so that a start's
// first query (where the task bar is) finds its connection open: the returned thread, to be
// joined; none when no thread could be had.
std::thread PrepareDisplaySoon();

std::unique_ptr<DisplayBackend> MakeWaylandBackend();
std::unique_ptr<DisplayBackend> MakeX11Backend();
std::unique_ptr<DisplayBackend> MakeHeadlessBackend();

} // namespace BPrivate

#endif
