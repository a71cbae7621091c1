#ifndef _KEY_BYTES_H
#define _KEY_BYTES_H

#include "SupportDefs.h"

namespace BPrivate {

struct DisplayEvent;

// What a key's symbol gives a key-down, for every backend: X11 and xkbcommon number their
// symbols alike. Keys whose bytes are key codes set them (function keys send B_FUNCTION_KEY and
// say which in "key"); true when the symbol is one of them.
bool SpecialKeyBytes(uint32 keysym, DisplayEvent* event);

// A character's UTF-8 bytes into out, which has room for four; codes past U+10FFFF give none.
void EncodeUtf8(uint32 code, char* out);

} // namespace BPrivate

#endif
