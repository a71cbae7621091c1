#ifndef _WAYLAND_WINDOW_H
#define _WAYLAND_WINDOW_H

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Display.h"
#include "WaylandBuffer.h"

struct libdecor_configuration;
struct libdecor_frame;

struct wl_array;
struct wl_callback;
struct wl_output;
struct wl_surface;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct xdg_activation_token_v1;
struct xdg_popup;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_toplevel_decoration_v1;

namespace BPrivate::wayland {

class WaylandConnection;

// One surface with its role: an xdg toplevel (a window, or an alert with its parent), or an
// xdg popup (a menu) placed relative to the window it opens from.
//
// The kit speaks in device pixels: the back buffer has Frame()'s size, and the surface shows
// it at one buffer pixel per device pixel whatever the scale. The compositor places windows,
// so Frame() keeps the position last asked for and takes sizes from the compositor; while
// the window covers an output at our request, Frame() is that output's frame.
class WaylandWindow : public DisplayWindow {
public:
	WaylandWindow(WaylandConnection& connection, const WindowParams& params);
	~WaylandWindow() override;

	bool IsValid() const { return fSurface != nullptr && fBackBuffer != nullptr; }
	native_window Id() const override { return fId; }
	BRect Frame() const override { return fFrame; }
	cairo_surface_t* BackBuffer() override { return fBackBuffer; }
	void Present(BRect area) override;
	void SetFrame(BRect frame) override;
	void SetTitle(const char* title) override;
	void Show() override;
	void Hide() override;
	void Activate(const char* startupId, uint32 userTime) override;

	WindowRole Role() const { return fRole; }
	bool IsShown() const { return fXdgSurface != nullptr || fDecorFrame != nullptr; }
	bool IsPopUp() const { return fPopup != nullptr; }
	bool GrabbedInput() const { return fGrabbed; }
	// Device pixels per logical pixel of the surface.
	double Scale() const { return fScale; }
	// The outputs changed: the scale may have.
	void OutputsChanged();
	void OutputGone(wl_output* output);
	// A compositor sends no frame callback for a surface nobody can see (minimised, on
	// another workspace, wholly covered): a callback that has not come for a while makes the
	// window unseen until it comes. Queues the change when one is due; the time in
	// microseconds until the next look is due, -1 when none is.
	bigtime_t CheckSight(bigtime_t now);

private:
	// How long a frame callback may take before the window counts as unseen: a shown
	// surface has one within a few refreshes.
	static constexpr bigtime_t kUnseenAfter = 500000;

	void _QueueVisibility(bool visible);

	static void _Enter(void* data, wl_surface*, wl_output* output);
	static void _Leave(void* data, wl_surface*, wl_output* output);
	static void _SurfaceConfigure(void* data, xdg_surface*, uint32 serial);
	// A frame drawn by the program: the library owns the toplevel and passes its events on.
	static void _DecorConfigure(libdecor_frame* frame, libdecor_configuration* configuration,
		void* data);
	static void _DecorClose(libdecor_frame*, void* data);
	static void _DecorCommit(libdecor_frame*, void* data);
	static void _ToplevelConfigure(void* data, xdg_toplevel*, int32 width, int32 height,
		wl_array* states);
	static void _ToplevelClose(void* data, xdg_toplevel*);
	static void _PopupConfigure(void* data, xdg_popup*, int32, int32, int32, int32);
	static void _PopupDone(void* data, xdg_popup*);
	static void _FrameDone(void* data, wl_callback*, uint32);
	static void _PreferredScale(void* data, wp_fractional_scale_v1*, uint32 scale);
	static void _TokenDone(void* data, xdg_activation_token_v1*, const char* token);

	void _CreateRole();
	// A window in a frame of the program's own, where the compositor draws none; false when
	// that cannot be had (the window is then a plain toplevel).
	bool _CreateDecoratedRole();
	void _AdoptDecorToplevel();
	// What the compositor asked, taken (configuration set for a frame of our own).
	void _Configure(libdecor_configuration* configuration);
	// Tells the frame the content's logical size; answers the configuration if one is given.
	void _CommitDecorState(libdecor_configuration* configuration);
	void _SetFullScreen(wl_output* output);
	void _UnsetFullScreen();
	void _DestroyRole();
	// The scale from the fractional scale, else the outputs the surface is on, else the
	// largest output's; a change keeps the logical size and so changes Frame()'s.
	void _UpdateScale();
	// Makes the back buffer fit Frame() (its content is dropped when the size changes).
	bool _FitBackBuffer();
	void _SetLogicalSize();
	void _Commit();
	void _RequestActivation(const std::string& token);
	void _QueueFrameChanged();

	WaylandConnection& fConnection;
	native_window fId;
	WindowRole fRole;
	uint32 fFlags;
	native_window fParentId;
	std::string fTitle;

	wl_surface* fSurface = nullptr;
	xdg_surface* fXdgSurface = nullptr;
	xdg_toplevel* fToplevel = nullptr;
	xdg_popup* fPopup = nullptr;
	zxdg_toplevel_decoration_v1* fDecoration = nullptr;
	// Owns fXdgSurface and fToplevel when set.
	libdecor_frame* fDecorFrame = nullptr;
	wp_viewport* fViewport = nullptr;
	wp_fractional_scale_v1* fFractional = nullptr;
	wl_callback* fFrameCallback = nullptr;
	// When the frame callback outstanding was asked for, and whether it is overdue.
	bigtime_t fFrameAsked = 0;
	bool fUnseen = false;
	bool fGrabbed = false;

	BRect fFrame;
	int32 fLogicalWidth = 1;
	int32 fLogicalHeight = 1;
	double fScale = 1;
	uint32 fPreferredScale = 0;
	std::set<wl_output*> fOutputs;

	// Configure state: what the compositor asked, and whether anything was shown yet.
	bool fConfigured = false;
	bool fMapped = false;
	int32 fPendingWidth = 0;
	int32 fPendingHeight = 0;
	bool fPendingFullScreen = false;
	bool fPendingActivated = false;
	bool fPendingSized = false;
	bool fFullScreenState = false;
	bool fActivated = false;
	// Sized by the compositor (tiled, maximised): our own sizes do not apply.
	bool fCompositorSized = false;
	// The output frame asked for full screen, and the frame before.
	std::optional<BRect> fFullScreenFrame;
	BRect fBeforeFullScreen;

	cairo_surface_t* fBackBuffer = nullptr;
	std::vector<std::unique_ptr<WaylandBuffer>> fBuffers;
	std::optional<BRect> fDamage;
	bool fNeedsCommit = false;

	std::optional<std::string> fPendingActivation;
	xdg_activation_token_v1* fToken = nullptr;
};

} // namespace BPrivate::wayland

#endif
