/*
 * Turns the seat's keyboard events into DisplayEvents on the connection's queue. The keymap event
 * builds the xkb state, modifier events update it, and a key is looked up in it on behalf of the
 * window in fFocus; without a state or a focus no key gives an event. Holding a key arms a
 * timerfd, and Repeat, meant for when that descriptor is readable, makes the event again through
 * the same _KeyEvent.
 */
#include "WaylandKeyboard.h"

#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "KeyBytes.h"
#include "WaylandConnection.h"
#include "WaylandWindow.h"

namespace BPrivate::wayland {

namespace {

// A keymap larger than this is refused: the compositor's are some tens of kilobytes.
constexpr uint32 kMaxKeymapSize = 16 << 20;

} // namespace

// The timer and the xkb context survive Detach so that the next Attach can use them again; they
// are released only here.
WaylandKeyboard::~WaylandKeyboard()
{
	Detach();
	if (fRepeatFd >= 0)
		close(fRepeatFd);
	if (fContext != nullptr)
		xkb_context_unref(fContext);
}

void
WaylandKeyboard::Attach(wl_keyboard* keyboard)
{
	// libwayland keeps the pointer to the listener, so it must live as long as the proxy does.
	static const wl_keyboard_listener kListener = {
		.keymap = _Keymap,
		.enter = _Enter,
		.leave = _Leave,
		.key = _Key,
		.modifiers = _Modifiers,
		.repeat_info = _RepeatInfo,
	};
	Detach();
	fKeyboard = keyboard;
	wl_keyboard_add_listener(fKeyboard, &kListener, this);
	// Non-blocking, so that the read in Repeat returns at once when nothing is due.
	if (fRepeatFd < 0)
		fRepeatFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

// Works without a keyboard too, and may be called repeatedly: each pointer is cleared once its
// object is given up.
void
WaylandKeyboard::Detach()
{
	_StopRepeat();
	fFocus = nullptr;
	if (fState != nullptr)
		xkb_state_unref(fState);
	if (fKeymap != nullptr)
		xkb_keymap_unref(fKeymap);
	fState = nullptr;
	fKeymap = nullptr;
	if (fKeyboard != nullptr) {
		// Older versions have no release request, so there only the client's proxy is destroyed.
		if (wl_keyboard_get_version(fKeyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
			wl_keyboard_release(fKeyboard);
		else
			wl_keyboard_destroy(fKeyboard);
	}
	fKeyboard = nullptr;
}

// fFocus is a bare pointer, so this has to run before the window is freed; a later key or repeat
// would otherwise read through it.
void
WaylandKeyboard::WindowGone(WaylandWindow* window)
{
	if (fFocus == window) {
		fFocus = nullptr;
		_StopRepeat();
	}
}

void
WaylandKeyboard::_Keymap(void* data, wl_keyboard*, uint32 format, int32 fd, uint32 size)
{
	auto* self = static_cast<WaylandKeyboard*>(data);
	// The descriptor belongs to this handler, so every path has to close it. The mapping made
	// below stays valid after the close.
	if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > kMaxKeymapSize) {
		close(fd);
		return;
	}
	void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
	close(fd);
	if (map == MAP_FAILED)
		return;
	if (self->fContext == nullptr)
		self->fContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
	xkb_keymap* keymap = nullptr;
	if (self->fContext != nullptr) {
		// The map ends with a NUL within size; the length given stops before it.
		const char* text = static_cast<const char*>(map);
		// Without a NUL this stops at size, so the scan stays inside the mapping.
		size_t length = strnlen(text, size);
		keymap = xkb_keymap_new_from_buffer(self->fContext, text, length,
			XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
	}
	munmap(map, size);
	// A keymap that does not compile leaves the previous keymap and state in use.
	if (keymap == nullptr)
		return;
	xkb_state* state = xkb_state_new(keymap);
	if (state == nullptr) {
		xkb_keymap_unref(keymap);
		return;
	}
	if (self->fState != nullptr)
		xkb_state_unref(self->fState);
	if (self->fKeymap != nullptr)
		xkb_keymap_unref(self->fKeymap);
	self->fKeymap = keymap;
	self->fState = state;
	// The repeating key was chosen under the old keymap.
	self->_StopRepeat();
}

// The array of keys already held is ignored: they type nothing here until they are pressed again.
void
WaylandKeyboard::_Enter(void* data, wl_keyboard*, uint32 serial, wl_surface* surface,
	wl_array*)
{
	auto* self = static_cast<WaylandKeyboard*>(data);
	self->fConnection.NoteInputSerial(serial);
	self->fFocus = surface != nullptr ? self->fConnection.WindowOf(surface) : nullptr;
}

void
WaylandKeyboard::_Leave(void* data, wl_keyboard*, uint32, wl_surface* surface)
{
	auto* self = static_cast<WaylandKeyboard*>(data);
	// A leave for some other window's surface must not take the focus from the present one.
	if (self->fFocus != nullptr && (surface == nullptr
			|| self->fConnection.WindowOf(surface) == self->fFocus)) {
		self->fFocus = nullptr;
		self->_StopRepeat();
	}
}

bool
WaylandKeyboard::_KeyEvent(uint32 code, bool down, DisplayEvent* event) const
{
	if (fState == nullptr || fFocus == nullptr)
		return false;
	event->type = down ? DisplayEventType::kKeyDown : DisplayEventType::kKeyUp;
	event->window = fFocus->Id();
	event->when = DisplayTime();
	event->modifiers = fModifiers;
	event->key = int32(code);
	event->where = fConnection.fPointer.Where(fFocus);
	event->screenWhere = fConnection.fPointer.ScreenWhere();
	// The symbol without Control's effect on the text: Control+Q still reads 'q'.
	xkb_keysym_t keysym = xkb_state_key_get_one_sym(fState, code);
	if (SpecialKeyBytes(keysym, event))
		return true;
	// Symbols without a character give 0. Those, control characters and DEL type nothing unless
	// SpecialKeyBytes has already dealt with them.
	uint32 text = xkb_keysym_to_utf32(keysym);
	if (text == 0 || text < 0x20 || text == 0x7f)
		return false;
	EncodeUtf8(text, event->bytes);
	return true;
}

void
WaylandKeyboard::_Key(void* data, wl_keyboard*, uint32 serial, uint32, uint32 key,
	uint32 state)
{
	auto* self = static_cast<WaylandKeyboard*>(data);
	bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
	if (down)
		self->fConnection.NoteInputSerial(serial);
	// xkb numbers keys 8 above evdev: KEY_Q, 16, becomes 24.
	uint32 code = key + 8;
	DisplayEvent event;
	bool types = self->_KeyEvent(code, down, &event);
	if (down) {
		// A new press ends the running repeat, even if the new key types nothing.
		self->_StopRepeat();
		if (types && self->fKeymap != nullptr && xkb_keymap_key_repeats(self->fKeymap, code)
			&& self->fRepeatRate > 0 && self->fRepeatFd >= 0) {
			self->fRepeatCode = code;
			itimerspec timer = {};
			// An it_value of zero would disarm the timer, so a delay of 0 becomes 1 ms. The
			// default 600 ms gives 0 s and 600000000 ns, and 25 repeats a second give an interval
			// of 40000000 ns. Seconds are split off because tv_nsec must stay below a whole
			// second, as with a rate of 1.
			int32 delay = self->fRepeatDelay > 0 ? self->fRepeatDelay : 1;
			timer.it_value.tv_sec = delay / 1000;
			timer.it_value.tv_nsec = long(delay % 1000) * 1000000;
			long interval = 1000000000L / self->fRepeatRate;
			timer.it_interval.tv_sec = interval / 1000000000L;
			timer.it_interval.tv_nsec = interval % 1000000000L;
			timerfd_settime(self->fRepeatFd, 0, &timer, nullptr);
		}
	} else if (code == self->fRepeatCode) {
		// Letting go of any other key leaves the repeat running.
		self->_StopRepeat();
	}
	if (types)
		self->fConnection.Queue(event);
}

void
WaylandKeyboard::_Modifiers(void* data, wl_keyboard*, uint32, uint32 depressed,
	uint32 latched, uint32 locked, uint32 group)
{
	auto* self = static_cast<WaylandKeyboard*>(data);
	if (self->fState == nullptr)
		return;
	// Key presses are never fed to the state, so the compositor's masks are the one thing that
	// changes it between keymaps.
	xkb_state_update_mask(self->fState, depressed, latched, locked, 0, 0, group);
	struct Bit {
		const char* name;
		uint32 bit;
	};
	static constexpr Bit kBits[] = {
		{XKB_MOD_NAME_SHIFT, B_SHIFT_KEY}, {XKB_MOD_NAME_CTRL, B_CONTROL_KEY},
		{XKB_MOD_NAME_ALT, B_COMMAND_KEY}, {XKB_MOD_NAME_LOGO, B_OPTION_KEY},
		{XKB_MOD_NAME_CAPS, B_CAPS_LOCK}, {XKB_MOD_NAME_NUM, B_NUM_LOCK},
	};
	uint32 modifiers = 0;
	for (const Bit& bit : kBits) {
		// The result is -1 for a modifier the keymap does not have, hence the comparison with 0.
		if (xkb_state_mod_name_is_active(self->fState, bit.name, XKB_STATE_MODS_EFFECTIVE) > 0)
			modifiers |= bit.bit;
	}
	self->fModifiers = modifiers;
}

void
WaylandKeyboard::_RepeatInfo(void* data, wl_keyboard*, int32 rate, int32 delay)
{
	auto* self = static_cast<WaylandKeyboard*>(data);
	// Values out of range fall back to the defaults, 25 a second after 600 ms. A rate of 0 is
	// valid and turns repeating off.
	self->fRepeatRate = rate >= 0 && rate <= 1000 ? rate : 25;
	self->fRepeatDelay = delay >= 0 && delay <= 10000 ? delay : 600;
	if (self->fRepeatRate == 0)
		self->_StopRepeat();
}

void
WaylandKeyboard::_StopRepeat()
{
	// Clearing the code as well makes Repeat ignore an expiry that was already pending.
	fRepeatCode = 0;
	if (fRepeatFd >= 0) {
		itimerspec off = {};
		timerfd_settime(fRepeatFd, 0, &off, nullptr);
	}
}

void
WaylandKeyboard::Repeat()
{
	if (fRepeatFd < 0)
		return;
	uint64_t expirations = 0;
	// Reading resets the expiration count. It fails if the timer was disarmed after the poll
	// reported it.
	if (read(fRepeatFd, &expirations, sizeof(expirations)) != sizeof(expirations)
		|| expirations == 0 || fRepeatCode == 0)
		return;
	// A thread that was busy finds several repeats due; one stands for them, as the view
	// drops repeats while it is busy anyway.
	DisplayEvent event;
	// The key is looked up afresh, so once Shift is let go a repeating 'A' goes on as 'a'.
	if (_KeyEvent(fRepeatCode, true, &event)) {
		event.repeat = true;
		fConnection.Queue(event);
	}
}

} // namespace BPrivate::wayland
