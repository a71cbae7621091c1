/*
 * Moves, clicks and scrolls a virtual pointer in a Wayland compositor by sending wlroots'
 * virtual-pointer requests through libwayland's generic proxy calls. Connect() finds the manager
 * and a seat and makes the pointer; until then the input methods return false. They end each group
 * of events with a frame and wait for a round trip, so the compositor has handled the requests
 * when they return.
 */
#include "VirtualPointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>

namespace {

// The protocol's interfaces, by their wire signatures: a manager that makes pointers for a
// seat, and a pointer that moves and presses like a real one.
const wl_interface* kNoTypes[8] = {};
// Declared ahead because the table below takes its address before it is defined.
extern const wl_interface kPointerInterface;
// One entry per argument of "?on": the seat, which may be null, and the new pointer.
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kPointerInterface};

const wl_message kManagerRequests[] = {
	{"create_virtual_pointer", "?on", kCreateTypes},
	{"destroy", "", kNoTypes},
};
const wl_interface kManagerInterface = {
	"zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, nullptr,
};

// These are request opcodes, so their order must match kPointerRequests.
enum {
	kMotion,
	kMotionAbsolute,
	kButton,
	kAxis,
	kFrame,
	kAxisSource,
	kAxisStop,
	kAxisDiscrete,
	kDestroy,
};
// libwayland reads the variadic arguments by these signatures: u is unsigned, i signed, f
// fixed-point. Calls must pass exactly those types.
const wl_message kPointerRequests[] = {
	{"motion", "uff", kNoTypes},
	{"motion_absolute", "uuuuu", kNoTypes},
	{"button", "uuu", kNoTypes},
	{"axis", "uuf", kNoTypes},
	{"frame", "", kNoTypes},
	{"axis_source", "u", kNoTypes},
	{"axis_stop", "uu", kNoTypes},
	{"axis_discrete", "uufi", kNoTypes},
	{"destroy", "", kNoTypes},
};
const wl_interface kPointerInterface = {
	"zwlr_virtual_pointer_v1", 1, 9, kPointerRequests, 0, nullptr,
};

// Milliseconds cut to 32 bits, which wrap after about 49.7 days.
uint32_t
Now()
{
	using namespace std::chrono;
	return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

VirtualPointer::~VirtualPointer()
{
	if (fPointer != nullptr) {
		wl_proxy_marshal_flags(fPointer, kDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
		fPointer = nullptr;
	}
	if (fManager != nullptr)
		wl_proxy_marshal_flags(fManager, 1, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
	// The seat is bound at version 1, which has no release request, so only the local proxy is
	// freed.
	if (fSeat != nullptr)
		wl_proxy_destroy(fSeat);
	if (fDisplay != nullptr) {
		// Sends the destroy requests and waits for them before the connection closes.
		wl_display_roundtrip(fDisplay);
		wl_display_disconnect(fDisplay);
	}
}

bool
VirtualPointer::Connect()
{
	fDisplay = wl_display_connect(nullptr);
	if (fDisplay == nullptr) {
		fError = "no compositor to connect to";
		return false;
	}
	wl_registry* registry = wl_display_get_registry(fDisplay);
	static const wl_registry_listener kListener = {
		.global = [](void* data, wl_registry* registry, uint32_t name, const char* interface,
			uint32_t) {
			auto* self = static_cast<VirtualPointer*>(data);
			if (strcmp(interface, kManagerInterface.name) == 0 && self->fManager == nullptr) {
				self->fManager = static_cast<wl_proxy*>(
					wl_registry_bind(registry, name, &kManagerInterface, 1));
			} else if (strcmp(interface, wl_seat_interface.name) == 0 && self->fSeat == nullptr) {
				self->fSeat = static_cast<wl_proxy*>(
					wl_registry_bind(registry, name, &wl_seat_interface, 1));
			}
		},
		.global_remove = [](void*, wl_registry*, uint32_t) {},
	};
	wl_registry_add_listener(registry, &kListener, this);
	// The globals have been announced when this returns, so the manager can be checked right
	// after.
	wl_display_roundtrip(fDisplay);
	wl_registry_destroy(registry);
	if (fManager == nullptr) {
		fError = "the compositor offers no virtual pointers";
		return false;
	}
	// The null argument holds the place of the new object's id.
	fPointer = wl_proxy_marshal_flags(fManager, 0, &kPointerInterface, 1, 0, fSeat, nullptr);
	return fPointer != nullptr && _Sync();
}

bool
VirtualPointer::_Sync()
{
	return wl_display_roundtrip(fDisplay) >= 0;
}

// The position is relative to the given extent: x 640 of width 1280 is the middle.
bool
VirtualPointer::MoveTo(int x, int y, int width, int height)
{
	if (fPointer == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0)
		return false;
	wl_proxy_marshal_flags(fPointer, kMotionAbsolute, nullptr, 1, 0, Now(), uint32_t(x),
		uint32_t(y), uint32_t(width), uint32_t(height));
	wl_proxy_marshal_flags(fPointer, kFrame, nullptr, 1, 0);
	return _Sync();
}

bool
VirtualPointer::Click(int button)
{
	if (fPointer == nullptr)
		return false;
	uint32_t code = button == 1 ? BTN_LEFT : button == 2 ? BTN_MIDDLE : BTN_RIGHT;
	// Press, then release, each with its own frame and round trip.
	for (uint32_t state : {1u, 0u}) {
		wl_proxy_marshal_flags(fPointer, kButton, nullptr, 1, 0, Now(), code, state);
		wl_proxy_marshal_flags(fPointer, kFrame, nullptr, 1, 0);
		if (!_Sync())
			return false;
	}
	return true;
}

bool
VirtualPointer::Wheel(int steps)
{
	if (fPointer == nullptr)
		return false;
	// A wheel's notch: a discrete step and the usual 15 units of scrolling.
	wl_proxy_marshal_flags(fPointer, kAxisSource, nullptr, 1, 0, uint32_t(0));
	// Two steps send 30 units and a discrete count of 2; negative steps scroll the other way.
	wl_proxy_marshal_flags(fPointer, kAxisDiscrete, nullptr, 1, 0, Now(), uint32_t(0),
		wl_fixed_from_int(15 * steps), int32_t(steps));
	wl_proxy_marshal_flags(fPointer, kFrame, nullptr, 1, 0);
	return _Sync();
}
