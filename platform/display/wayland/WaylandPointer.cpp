/*
 * Turns the seat's pointer events into DisplayEvents for the window under the pointer. Enter and
 * motion events keep the position in two forms, relative to the focused window and on the screen,
 * and _Event stamps both on whatever is queued. Scrolling is collected per axis and becomes whole
 * wheel steps when the frame event closes the group. The cursor image is set at each enter, from a
 * theme that is kept until the scale changes or the pointer is detached.
 */
#include "WaylandPointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <cmath>
#include <cstdlib>

#include "WaylandConnection.h"
#include "WaylandWindow.h"

namespace BPrivate::wayland {

namespace {

constexpr bigtime_t kDoubleClickTime = 500000;
// Logical pixels of smooth scrolling that make one wheel step.
constexpr double kSmoothStep = 10;

// BTN_SIDE, one above BTN_MIDDLE, gets the bit just above the tertiary button's. A button outside
// the range gives 0, which leaves the mask of held buttons unchanged.
int32
ButtonBit(uint32 button)
{
	switch (button) {
		case BTN_LEFT:
			return B_PRIMARY_MOUSE_BUTTON;
		case BTN_RIGHT:
			return B_SECONDARY_MOUSE_BUTTON;
		case BTN_MIDDLE:
			return B_TERTIARY_MOUSE_BUTTON;
		default:
			// The further buttons (side, extra, ...) in the bits after the first three.
			if (button > BTN_MIDDLE && button < BTN_MIDDLE + 26)
				return int32(B_TERTIARY_MOUSE_BUTTON << (button - BTN_MIDDLE));
			return 0;
	}
}

} // namespace

WaylandPointer::~WaylandPointer()
{
	Detach();
}

void
WaylandPointer::Attach(wl_pointer* pointer)
{
	static const wl_pointer_listener kListener = {
		.enter = _Enter,
		.leave = _Leave,
		.motion = _Motion,
		.button = _Button,
		.axis = _Axis,
		.frame = _Frame,
		.axis_source = _AxisSource,
		.axis_stop = _AxisStop,
		.axis_discrete = _AxisDiscrete,
		.axis_value120 = _AxisValue120,
	};
	Detach();
	fPointer = pointer;
	wl_pointer_add_listener(fPointer, &kListener, this);
}

// The cursor surface and theme go too; the next _SetCursor makes them again.
void
WaylandPointer::Detach()
{
	fFocus = nullptr;
	fButtons = 0;
	if (fPointer != nullptr) {
		if (wl_pointer_get_version(fPointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
			wl_pointer_release(fPointer);
		else
			wl_pointer_destroy(fPointer);
	}
	fPointer = nullptr;
	if (fCursorSurface != nullptr)
		wl_surface_destroy(fCursorSurface);
	fCursorSurface = nullptr;
	if (fTheme != nullptr)
		wl_cursor_theme_destroy(fTheme);
	fTheme = nullptr;
}

// Has to run before the window is freed, since fFocus is a bare pointer that later events follow.
void
WaylandPointer::WindowGone(WaylandWindow* window)
{
	if (fFocus == window)
		fFocus = nullptr;
}

BPoint
WaylandPointer::Where(const WaylandWindow* window) const
{
	// For a window without the pointer the position is worked out from the last one on the screen:
	// at screen x 130, a frame starting at 100 gives 30.
	if (window == nullptr || window != fFocus) {
		if (window == nullptr)
			return BPoint();
		BRect frame = window->Frame();
		return BPoint(fScreenWhere.x - frame.left, fScreenWhere.y - frame.top);
	}
	return fWhere;
}

BPoint
WaylandPointer::ScreenWhere() const
{
	return fScreenWhere;
}

// The compositor sends fixed-point logical coordinates; windows count device pixels. With a scale
// of 1.5, x = 10.5 becomes 15.75 and is floored to 15, and a frame starting at 200 puts it at 215
// on the screen. Without a focus the last position stays.
void
WaylandPointer::_Place(int32 x, int32 y)
{
	if (fFocus == nullptr)
		return;
	double scale = fFocus->Scale();
	fWhere = BPoint(float(std::floor(wl_fixed_to_double(x) * scale)),
		float(std::floor(wl_fixed_to_double(y) * scale)));
	BRect frame = fFocus->Frame();
	fScreenWhere = BPoint(frame.left + fWhere.x, frame.top + fWhere.y);
}

DisplayEvent
WaylandPointer::_Event(DisplayEventType type) const
{
	DisplayEvent event;
	event.type = type;
	event.window = fFocus != nullptr ? fFocus->Id() : 0;
	event.when = DisplayTime();
	event.modifiers = fConnection.Modifiers();
	event.where = fWhere;
	event.screenWhere = fScreenWhere;
	event.buttons = fButtons;
	return event;
}

void
WaylandPointer::_Enter(void* data, wl_pointer*, uint32 serial, wl_surface* surface,
	int32 x, int32 y)
{
	auto* self = static_cast<WaylandPointer*>(data);
	self->fFocus = surface != nullptr ? self->fConnection.WindowOf(surface) : nullptr;
	self->_Place(x, y);
	// Wayland leaves the cursor undefined on entering a surface, and setting it takes the serial
	// of this enter event.
	self->_SetCursor(serial);
}

void
WaylandPointer::_Leave(void* data, wl_pointer*, uint32, wl_surface* surface)
{
	auto* self = static_cast<WaylandPointer*>(data);
	// A leave for a window that has already lost the focus changes nothing.
	if (surface == nullptr || self->fConnection.WindowOf(surface) == self->fFocus)
		self->fFocus = nullptr;
}

void
WaylandPointer::_Motion(void* data, wl_pointer*, uint32, int32 x, int32 y)
{
	auto* self = static_cast<WaylandPointer*>(data);
	// The position is kept current for every window, including those that get no move event,
	// because later clicks, wheel steps and keys report it.
	self->_Place(x, y);
	// Only menus and alerts follow the pointer, as on X11.
	if (self->fFocus != nullptr && self->fFocus->Role() != WindowRole::kNormal)
		self->fConnection.Queue(self->_Event(DisplayEventType::kMouseMoved));
}

void
WaylandPointer::_Button(void* data, wl_pointer*, uint32 serial, uint32, uint32 button,
	uint32 state)
{
	auto* self = static_cast<WaylandPointer*>(data);
	int32 bit = ButtonBit(button);
	bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
	if (down) {
		self->fConnection.NoteInputSerial(serial);
		self->fButtons |= bit;
	} else {
		// Done before the focus is tested, so a release outside the windows does not leave the
		// button marked as held.
		self->fButtons &= ~bit;
	}
	if (self->fFocus == nullptr)
		return;
	DisplayEvent event = self->_Event(down ? DisplayEventType::kMouseDown
		: DisplayEventType::kMouseUp);
	if (down) {
		// A press reports just the button that went down, a release the buttons still held: with
		// left held, pressing right reports right, and releasing it reports left.
		event.buttons = bit;
		// The time runs from the previous press of the same button, not from the first, so a third
		// quick press counts 3.
		bool again = bit == self->fLastButton
			&& event.when - self->fLastClickTime < kDoubleClickTime;
		self->fClicks = again ? self->fClicks + 1 : 1;
		self->fLastButton = bit;
		self->fLastClickTime = event.when;
		event.clicks = self->fClicks;
	} else {
		event.buttons = self->fButtons;
	}
	self->fConnection.Queue(event);
}

void
WaylandPointer::_Axis(void* data, wl_pointer* pointer, uint32, uint32 axis, int32 value)
{
	auto* self = static_cast<WaylandPointer*>(data);
	// The axis is an index into arrays of two, 0 for vertical and 1 for horizontal.
	if (axis > 1)
		return;
	self->fSmooth[axis] += wl_fixed_to_double(value);
	// Before frames (version 5) each event stands alone.
	if (wl_pointer_get_version(pointer) < WL_POINTER_FRAME_SINCE_VERSION)
		self->_WheelSteps();
}

void
WaylandPointer::_AxisDiscrete(void* data, wl_pointer*, uint32 axis, int32 discrete)
{
	auto* self = static_cast<WaylandPointer*>(data);
	if (axis > 1)
		return;
	// A whole notch is 120 units, so both kinds of wheel event share one sum.
	self->fValue120[axis] += discrete * 120;
	self->fDiscrete[axis] = true;
}

void
WaylandPointer::_AxisValue120(void* data, wl_pointer*, uint32 axis, int32 value120)
{
	auto* self = static_cast<WaylandPointer*>(data);
	if (axis > 1)
		return;
	self->fValue120[axis] += value120;
	self->fDiscrete[axis] = true;
}

void
WaylandPointer::_Frame(void* data, wl_pointer*)
{
	static_cast<WaylandPointer*>(data)->_WheelSteps();
}

// Takes the whole steps out of the sums and leaves the rest for the next frame. Events of 50 units
// add up to 50, 100 and 150: the third gives one step and leaves 30. Division truncates towards
// zero, so -150 gives -1 and leaves -30. Smooth scrolling by 25 gives two steps and leaves 5.
void
WaylandPointer::_WheelSteps()
{
	int32 steps[2] = {};
	for (int axis = 0; axis < 2; axis++) {
		if (fDiscrete[axis]) {
			// A wheel with finer notches gives its steps once they add up to a whole one.
			steps[axis] = fValue120[axis] / 120;
			fValue120[axis] -= steps[axis] * 120;
			// A wheel sends smooth values along with its notches; keeping them would count the
			// same turn twice.
			fSmooth[axis] = 0;
		} else {
			steps[axis] = int32(fSmooth[axis] / kSmoothStep);
			fSmooth[axis] -= steps[axis] * kSmoothStep;
		}
		fDiscrete[axis] = false;
	}
	// The steps are already taken from the sums, so scrolling without a focus is dropped instead
	// of reaching the next window entered.
	if (fFocus == nullptr)
		return;
	// One event per step, as the wheel buttons of X11 give them.
	int32 vertical = steps[WL_POINTER_AXIS_VERTICAL_SCROLL];
	int32 horizontal = steps[WL_POINTER_AXIS_HORIZONTAL_SCROLL];
	// At most 16 events per axis come from one call; steps beyond that are discarded.
	for (int32 i = 0; i < std::abs(vertical) && i < 16; i++) {
		DisplayEvent event = _Event(DisplayEventType::kWheel);
		event.wheelDeltaY = vertical < 0 ? -1 : 1;
		fConnection.Queue(event);
	}
	for (int32 i = 0; i < std::abs(horizontal) && i < 16; i++) {
		DisplayEvent event = _Event(DisplayEventType::kWheel);
		event.wheelDeltaX = horizontal < 0 ? -1 : 1;
		fConnection.Queue(event);
	}
}

void
WaylandPointer::_SetCursor(uint32 serial)
{
	if (fFocus == nullptr || fPointer == nullptr)
		return;
	// A buffer scale is a whole number, so 1.5 is rounded up to 2, and a cursor of size 24 is
	// loaded at 48.
	int32 scale = std::max<int32>(1, int32(std::ceil(fFocus->Scale())));
	if (fTheme == nullptr || fThemeScale != scale) {
		if (fTheme != nullptr)
			wl_cursor_theme_destroy(fTheme);
		int size = 24;
		const char* sizeText = getenv("XCURSOR_SIZE");
		if (sizeText != nullptr) {
			int asked = atoi(sizeText);
			if (asked > 0 && asked <= 256)
				size = asked;
		}
		// Without XCURSOR_THEME the name is null, which selects the default theme. After a failed
		// load fTheme is null, so the next enter tries again.
		fTheme = wl_cursor_theme_load(getenv("XCURSOR_THEME"), size * scale,
			fConnection.Shm());
		fThemeScale = scale;
	}
	if (fTheme == nullptr)
		return;
	wl_cursor* cursor = wl_cursor_theme_get_cursor(fTheme, "left_ptr");
	if (cursor == nullptr)
		cursor = wl_cursor_theme_get_cursor(fTheme, "default");
	if (cursor == nullptr || cursor->image_count == 0)
		return;
	wl_cursor_image* image = cursor->images[0];
	// The buffer belongs to the theme and must not be destroyed here.
	wl_buffer* buffer = wl_cursor_image_get_buffer(image);
	if (buffer == nullptr)
		return;
	if (fCursorSurface == nullptr)
		fCursorSurface = wl_compositor_create_surface(fConnection.Compositor());
	if (fCursorSurface == nullptr)
		return;
	wl_surface_set_buffer_scale(fCursorSurface, scale);
	wl_surface_attach(fCursorSurface, buffer, 0, 0);
	wl_surface_damage(fCursorSurface, 0, 0, int32(image->width), int32(image->height));
	wl_surface_commit(fCursorSurface);
	// The hotspot is given in logical pixels, so the image's own is divided by the scale: 8 at
	// scale 2 becomes 4.
	wl_pointer_set_cursor(fPointer, serial, fCursorSurface, int32(image->hotspot_x) / scale,
		int32(image->hotspot_y) / scale);
}

} // namespace BPrivate::wayland
