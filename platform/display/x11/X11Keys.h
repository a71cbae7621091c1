#ifndef _X11_KEYS_H
#define _X11_KEYS_H

#include <X11/Xlib.h>

#include "Display.h"

// Keyboard state and keys as the kit knows them.
namespace BPrivate::x11 {

// The kit's modifier bits for an X event's state.
uint32 ModifiersOf(unsigned int state);

// The key's bytes (and key number) as it types without Control, so that Control+Q still
// reads 'q' (with B_CONTROL_KEY set) instead of a control character. False for keys that
// type nothing.
bool KeyBytes(XKeyEvent event, DisplayEvent* out);

} // namespace BPrivate::x11

#endif
