#ifndef _WAYLAND_KEYBOARD_H
#define _WAYLAND_KEYBOARD_H

#include "Display.h"

struct wl_array;
struct wl_keyboard;
struct wl_surface;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace BPrivate::wayland {

class WaylandConnection;
class WaylandWindow;

// The seat's keyboard: the compositor's keymap through xkbcommon, the modifiers, and key
// repeat, which Wayland leaves to the client: a held key gives repeated key-downs (marked as
// repeats) at the compositor's rate, from a timer polled with the connection.
class WaylandKeyboard {
public:
	explicit WaylandKeyboard(WaylandConnection& connection) : fConnection(connection) {}
	~WaylandKeyboard();

	WaylandKeyboard(const WaylandKeyboard&) = delete;
	WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

	void Attach(wl_keyboard* keyboard);
	void Detach();
	// The repeat timer, for the connection's poll set (-1 until a keyboard is attached).
	int RepeatFd() const { return fRepeatFd; }
	// Sends the repeats that are due.
	void Repeat();

	uint32 Modifiers() const { return fModifiers; }
	WaylandWindow* Focus() const { return fFocus; }
	void WindowGone(WaylandWindow* window);

private:
	static void _Keymap(void* data, wl_keyboard*, uint32 format, int32 fd, uint32 size);
	static void _Enter(void* data, wl_keyboard*, uint32 serial, wl_surface* surface,
		wl_array*);
	static void _Leave(void* data, wl_keyboard*, uint32, wl_surface* surface);
	static void _Key(void* data, wl_keyboard*, uint32 serial, uint32, uint32 key,
		uint32 state);
	static void _Modifiers(void* data, wl_keyboard*, uint32, uint32 depressed, uint32 latched,
		uint32 locked, uint32 group);
	static void _RepeatInfo(void* data, wl_keyboard*, int32 rate, int32 delay);

	void _StopRepeat();
	// The event of a key (an evdev code plus 8) going down or up; false for keys that type
	// nothing.
	bool _KeyEvent(uint32 code, bool down, DisplayEvent* event) const;

	WaylandConnection& fConnection;
	wl_keyboard* fKeyboard = nullptr;
	xkb_context* fContext = nullptr;
	xkb_keymap* fKeymap = nullptr;
	xkb_state* fState = nullptr;
	uint32 fModifiers = 0;
	WaylandWindow* fFocus = nullptr;

	int fRepeatFd = -1;
	int32 fRepeatRate = 25;
	int32 fRepeatDelay = 600;
	uint32 fRepeatCode = 0;
};

} // namespace BPrivate::wayland

#endif
