#ifndef _WAYLAND_CONNECTION_H
#define _WAYLAND_CONNECTION_H

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "Display.h"
#include "WaylandDecor.h"
#include "WaylandKeyboard.h"
#include "WaylandOutput.h"
#include "WaylandPointer.h"

struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct xdg_activation_v1;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;

namespace BPrivate::wayland {

class WaylandWindow;

// One connection to the compositor: its globals, its outputs, the seat's keyboard and
// pointer, and the events for the windows made on it. Used by one thread at a time.
class WaylandConnection : public DisplayConnection {
public:
	// A connection with the globals a window needs, or null (and one line on standard error
	// when report is set). A connection for queries binds no seat.
	static std::unique_ptr<WaylandConnection> Open(bool report, bool forQueries);
	~WaylandConnection() override;

	bool IsHeadless() const override { return false; }
	bool IsLost() const override { return fLost; }
	int EventFd() const override { return fEventFd; }
	float UIScale() const override;

	std::unique_ptr<DisplayWindow> CreateWindow(const WindowParams& params) override;
	bool NextEvent(DisplayEvent* event) override;
	bool HasPendingEvents() override;
	int WaitLimit() override;

	uint32 Modifiers() override { return fKeyboard.Modifiers(); }
	BPoint PointerPosition() override;
	status_t GrabInput(DisplayWindow* window) override;
	void UngrabInput() override {}
	void Flush() override;

	// Waits for the compositor to answer everything sent so far; false once it is gone.
	bool Roundtrip();

	// The outputs now, and their frames in device pixels (see ScreenFrames).
	std::vector<BRect> Screens(int32* mainScreen) const;
	// The output whose frame this is exactly, or null.
	wl_output* OutputWithFrame(BRect frame) const;
	const WaylandOutput* OutputOf(wl_output* output) const;
	// The largest whole scale of the outputs, 1 without outputs.
	int32 LargestScale() const;

	// For windows.
	wl_display* NativeDisplay() const { return fDisplay; }
	wl_compositor* Compositor() const { return fCompositor; }
	uint32 CompositorVersion() const { return fCompositorVersion; }
	wl_shm* Shm() const { return fShm; }
	xdg_wm_base* WmBase() const { return fWmBase; }
	wp_viewporter* Viewporter() const { return fViewporter; }
	wp_fractional_scale_manager_v1* FractionalScale() const { return fFractionalScale; }
	zxdg_decoration_manager_v1* Decorations() const { return fDecorations; }
	xdg_activation_v1* Activation() const { return fActivation; }
	// Frames drawn by the program, for a compositor without server-side decorations; null
	// where the compositor draws them or the library is missing. Loaded at the first call.
	WaylandDecor* Decor();
	wl_seat* Seat() const { return fSeat; }
	// The serial of the user's last press (key or button), 0 before the first.
	uint32 InputSerial() const { return fInputSerial; }
	void NoteInputSerial(uint32 serial) { fInputSerial = serial; }
	// The window of this connection that has the keyboard, or null.
	WaylandWindow* KeyboardFocus() const { return fKeyboard.Focus(); }

	native_window NewId() { return ++fLastId; }
	void Queue(const DisplayEvent& event) { fQueue.push_back(event); }
	void Register(WaylandWindow* window, wl_surface* surface);
	void Forget(WaylandWindow* window, wl_surface* surface);
	WaylandWindow* WindowOf(wl_surface* surface) const;
	WaylandWindow* WindowWithId(native_window id) const;
	// The window a new pop-up opens from: the newest open pop-up, else the window with the
	// keyboard or the pointer, else the newest shown window.
	WaylandWindow* PopUpParent() const;

	// Noted by a call that found the compositor gone.
	void Lose();

private:
	WaylandConnection() = default;

	bool _Setup(bool forQueries);
	void _Pump();
	void _BindGlobal(wl_registry* registry, uint32 name, const char* interface,
		uint32 version);
	void _RemoveGlobal(uint32 name);
	void _SeatCapabilities(uint32 capabilities);

	wl_display* fDisplay = nullptr;
	wl_registry* fRegistry = nullptr;
	wl_compositor* fCompositor = nullptr;
	uint32 fCompositorVersion = 0;
	wl_shm* fShm = nullptr;
	xdg_wm_base* fWmBase = nullptr;
	wp_viewporter* fViewporter = nullptr;
	wp_fractional_scale_manager_v1* fFractionalScale = nullptr;
	zxdg_decoration_manager_v1* fDecorations = nullptr;
	xdg_activation_v1* fActivation = nullptr;
	wl_seat* fSeat = nullptr;
	uint32 fSeatVersion = 0;
	bool fForQueries = false;
	std::unique_ptr<WaylandDecor> fDecor;
	bool fDecorTried = false;

	std::vector<std::unique_ptr<WaylandOutput>> fOutputs;
	WaylandKeyboard fKeyboard{*this};
	WaylandPointer fPointer{*this};

	int fEventFd = -1;
	bool fLost = false;
	uint32 fInputSerial = 0;
	native_window fLastId = 0;
	std::deque<DisplayEvent> fQueue;
	std::map<wl_surface*, WaylandWindow*> fSurfaces;
	// In the order they were made.
	std::vector<WaylandWindow*> fWindows;

	friend class WaylandKeyboard;
	friend class WaylandPointer;
};

} // namespace BPrivate::wayland

#endif
