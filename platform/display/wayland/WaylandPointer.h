#ifndef _WAYLAND_POINTER_H
#define _WAYLAND_POINTER_H

#include "Display.h"

struct wl_cursor_theme;
struct wl_pointer;
struct wl_surface;

namespace BPrivate::wayland {

class WaylandConnection;
class WaylandWindow;

// The seat's pointer: positions in device pixels, every button, wheel turns in steps, and the
// cursor from the cursor theme.
class WaylandPointer {
public:
	explicit WaylandPointer(WaylandConnection& connection) : fConnection(connection) {}
	~WaylandPointer();

	WaylandPointer(const WaylandPointer&) = delete;
	WaylandPointer& operator=(const WaylandPointer&) = delete;

	void Attach(wl_pointer* pointer);
	void Detach();

	WaylandWindow* Focus() const { return fFocus; }
	// The pointer in the window's coordinates (where it was last over it) and on the screen.
	BPoint Where(const WaylandWindow* window) const;
	BPoint ScreenWhere() const;
	void WindowGone(WaylandWindow* window);

private:
	static void _Enter(void* data, wl_pointer*, uint32 serial, wl_surface* surface,
		int32 x, int32 y);
	static void _Leave(void* data, wl_pointer*, uint32, wl_surface* surface);
	static void _Motion(void* data, wl_pointer*, uint32, int32 x, int32 y);
	static void _Button(void* data, wl_pointer*, uint32 serial, uint32, uint32 button,
		uint32 state);
	static void _Axis(void* data, wl_pointer*, uint32, uint32 axis, int32 value);
	static void _Frame(void* data, wl_pointer*);
	static void _AxisSource(void*, wl_pointer*, uint32) {}
	static void _AxisStop(void*, wl_pointer*, uint32, uint32) {}
	static void _AxisDiscrete(void* data, wl_pointer*, uint32 axis, int32 discrete);
	static void _AxisValue120(void* data, wl_pointer*, uint32 axis, int32 value120);

	void _SetCursor(uint32 serial);
	void _Place(int32 x, int32 y);
	DisplayEvent _Event(DisplayEventType type) const;
	void _WheelSteps();

	WaylandConnection& fConnection;
	wl_pointer* fPointer = nullptr;
	WaylandWindow* fFocus = nullptr;
	// Device pixels in the focus window.
	BPoint fWhere;
	BPoint fScreenWhere;
	int32 fButtons = 0;

	wl_cursor_theme* fTheme = nullptr;
	int32 fThemeScale = 0;
	wl_surface* fCursorSurface = nullptr;

	// Wheel turns of the frame being gathered: whole steps (120ths) and smooth motion.
	int32 fValue120[2] = {};
	bool fDiscrete[2] = {};
	double fSmooth[2] = {};

	int32 fLastButton = 0;
	bigtime_t fLastClickTime = 0;
	int32 fClicks = 0;
};

} // namespace BPrivate::wayland

#endif
