/*
 * Gives messages their what codes as four-character constants in a uint32; the values must stay
 * distinct, because BApplication::DispatchMessage switches on several of them to pick a hook.
 */
#ifndef _APP_DEFS_H
#define _APP_DEFS_H

#include "SupportDefs.h"

// Message codes of the application and interface kits.
enum : uint32 {
	B_QUIT_REQUESTED = '_QRQ',
	B_READY_TO_RUN = '_RTR',
	B_REFS_RECEIVED = '_RRC',
	B_ARGV_RECEIVED = '_ARG',
	B_ABOUT_REQUESTED = '_ABR',
	B_MOUSE_WHEEL_CHANGED = '_MWC',
	B_KEY_DOWN = '_KYD',
	B_KEY_UP = '_KYU',
	B_MOUSE_DOWN = '_MDN',
	B_MOUSE_UP = '_MUP',
	B_MOUSE_MOVED = '_MMV',
	B_PULSE = '_PUL',
	B_WINDOW_ACTIVATED = '_ACT',
	B_WINDOW_MOVED = '_WMV',
	B_WINDOW_RESIZED = '_WRS',
	B_VIEW_RESIZED = '_VRS',
	_UPDATE_ = '_UPD',
};

#endif
