/*
 * Turns Xlib's modifier state and key events into the kit's modifier bits and UTF-8 bytes, trying
 * a key as a special key before its keysym is read as a character.
 */
#include "X11Keys.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "KeyBytes.h"

namespace BPrivate::x11 {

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

bool
KeyBytes(XKeyEvent event, DisplayEvent* out)
{
	// The event is a copy, so the caller's keeps its Control bit.
	event.state &= ~ControlMask;
	KeySym keysym = NoSymbol;
	char buffer[16];
	int length = XLookupString(&event, buffer, sizeof(buffer), &keysym, nullptr);
	out->key = int32(event.keycode);
	if (SpecialKeyBytes(uint32(keysym), out))
		return true;
	uint32 code = 0;
	// Latin-1 keysyms equal their code points; other characters add 0x01000000, so 0x010020ac
	// gives 0x20ac, the euro sign.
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

} // namespace BPrivate::x11
