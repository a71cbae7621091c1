#ifndef _TEST_VIRTUAL_POINTER_H
#define _TEST_VIRTUAL_POINTER_H

#include <string>

struct wl_display;
struct wl_proxy;

// A pointer device made through the compositor's virtual pointer protocol (wlroots'), for
// clicks under a headless compositor that has no input devices. The compositor connection is
// WAYLAND_DISPLAY's.
class VirtualPointer {
public:
	VirtualPointer() = default;
	~VirtualPointer();

	VirtualPointer(const VirtualPointer&) = delete;
	VirtualPointer& operator=(const VirtualPointer&) = delete;

	// false (see Error) when the compositor offers no virtual pointers.
	bool Connect();
	const std::string& Error() const { return fError; }

	// To a point of the output layout in logical pixels, of a layout width x height.
	bool MoveTo(int x, int y, int width, int height);
	// Presses and releases a button (1 left, 2 middle, 3 right).
	bool Click(int button);
	// Turns the wheel by whole steps: positive down, negative up.
	bool Wheel(int steps);

private:
	bool _Sync();

	wl_display* fDisplay = nullptr;
	wl_proxy* fManager = nullptr;
	wl_proxy* fPointer = nullptr;
	wl_proxy* fSeat = nullptr;
	std::string fError;
};

#endif
