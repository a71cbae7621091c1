/*
 * Turns key symbols and character codes into the bytes a key event carries. A backend is expected
 * to try the table of special keys first and encode a character when that returns false; neither
 * function keeps any state.
 */
#include "KeyBytes.h"

#include <X11/keysym.h>

#include "Display.h"

namespace BPrivate {

namespace {

struct SpecialKey {
	uint32 keysym;
	char byte;
	// 0 leaves the event's key number as the caller set it.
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

} // namespace

// Searches the table in order and writes just the first byte, relying on the event's zeroed bytes
// for the terminating NUL. Without a match the event is untouched.
bool
SpecialKeyBytes(uint32 keysym, DisplayEvent* event)
{
	for (const SpecialKey& special : kSpecialKeys) {
		if (special.keysym == keysym) {
			event->bytes[0] = special.byte;
			if (special.key != 0)
				event->key = special.key;
			return true;
		}
	}
	return false;
}

// The lead byte tells the length and each further byte carries six bits: U+20AC becomes e2 82 ac.
// No NUL is written, so a caller that wants a string must pass a zeroed buffer with room for one
// more byte. For a code out of range, out stays as it was.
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

} // namespace BPrivate
