#ifndef _INTERFACE_DEFS_H
#define _INTERFACE_DEFS_H

#include "DisplayDefs.h"
#include "SupportDefs.h"
#include "TypeConstants.h"

// Key codes, modifier bits, mouse buttons and the looks, feels and flags of windows are those
// of DisplayDefs.h.

// The modifier state of the input event that the calling window thread is handling, or the
// keyboard's current state when it handles none.
uint32 modifiers();

// A look and a feel in one.
enum window_type {
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_MODAL_WINDOW = 3,
	B_DOCUMENT_WINDOW = 11,
	B_BORDERED_WINDOW = 20,
	B_FLOATING_WINDOW = 21
};

// Workspaces.
enum : uint32 {
	B_CURRENT_WORKSPACE = 0,
	B_ALL_WORKSPACES = 0xffffffff
};

// How a view follows its parent's size: one horizontal and one vertical rule or-ed together.
enum : uint32 {
	B_FOLLOW_NONE = 0,
	B_FOLLOW_LEFT = 0x0001,
	B_FOLLOW_RIGHT = 0x0002,
	B_FOLLOW_LEFT_RIGHT = 0x0003,
	B_FOLLOW_H_CENTER = 0x0004,
	B_FOLLOW_TOP = 0x0010,
	B_FOLLOW_BOTTOM = 0x0020,
	B_FOLLOW_TOP_BOTTOM = 0x0030,
	B_FOLLOW_V_CENTER = 0x0040,
	B_FOLLOW_LEFT_TOP = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	B_FOLLOW_ALL_SIDES = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM,
	B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES
};

// View flags.
enum : uint32 {
	B_FULL_UPDATE_ON_RESIZE = 0x80000000,
	B_WILL_DRAW = 0x20000000,
	B_FRAME_EVENTS = 0x10000000,
	B_NAVIGABLE_JUMP = 0x08000000,
	B_PULSE_NEEDED = 0x04000000,
	B_NAVIGABLE = 0x02000000,
	B_SUBPIXEL_PRECISE = 0x01000000,
	B_DRAW_ON_CHILDREN = 0x00800000,
	B_INPUT_METHOD_AWARE = 0x00400000
};

enum alert_type {
	B_EMPTY_ALERT = 0,
	B_INFO_ALERT,
	B_IDEA_ALERT,
	B_WARNING_ALERT,
	B_STOP_ALERT
};

enum button_width {
	B_WIDTH_AS_USUAL = 0,
	B_WIDTH_FIXED,
	B_WIDTH_FROM_WIDEST,
	B_WIDTH_FROM_LABEL
};

enum menu_layout {
	B_ITEMS_IN_ROW = 0,
	B_ITEMS_IN_COLUMN,
	B_ITEMS_IN_MATRIX
};

struct screen_id {
	int32 id;

	constexpr bool operator==(const screen_id& other) const = default;
};

inline constexpr screen_id B_MAIN_SCREEN_ID = {0};

// The default colour of a view, which the platform fills an update area with before Draw.
inline constexpr rgb_color kDefaultViewColor = {216, 216, 216, 255};

#endif
