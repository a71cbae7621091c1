#ifndef _WAYLAND_DECOR_H
#define _WAYLAND_DECOR_H

#include <libdecor.h>

#include <memory>

struct wl_display;

namespace BPrivate::wayland {

// Frames drawn by the program itself (libdecor) for compositors that draw none. The library
// is loaded when the first window needs it, so compositors that decorate windows never pay
// for it; without it (or its plugins) windows go undecorated as before.
class WaylandDecor {
public:
	// The library with a context on this display, or null when it cannot be had.
	static std::unique_ptr<WaylandDecor> Load(wl_display* display);
	~WaylandDecor();

	WaylandDecor(const WaylandDecor&) = delete;
	WaylandDecor& operator=(const WaylandDecor&) = delete;

	libdecor* Context() const { return fContext; }

	// The library's calls this backend makes.
	decltype(&libdecor_decorate) decorate = nullptr;
	decltype(&libdecor_frame_unref) frameUnref = nullptr;
	decltype(&libdecor_frame_set_parent) setParent = nullptr;
	decltype(&libdecor_frame_set_title) setTitle = nullptr;
	decltype(&libdecor_frame_set_app_id) setAppId = nullptr;
	decltype(&libdecor_frame_set_capabilities) setCapabilities = nullptr;
	decltype(&libdecor_frame_unset_capabilities) unsetCapabilities = nullptr;
	decltype(&libdecor_frame_set_min_content_size) setMinContentSize = nullptr;
	decltype(&libdecor_frame_set_max_content_size) setMaxContentSize = nullptr;
	decltype(&libdecor_frame_set_fullscreen) setFullScreen = nullptr;
	decltype(&libdecor_frame_unset_fullscreen) unsetFullScreen = nullptr;
	decltype(&libdecor_frame_commit) commit = nullptr;
	decltype(&libdecor_frame_map) map = nullptr;
	decltype(&libdecor_frame_get_xdg_surface) xdgSurface = nullptr;
	decltype(&libdecor_frame_get_xdg_toplevel) xdgToplevel = nullptr;
	decltype(&libdecor_state_new) stateNew = nullptr;
	decltype(&libdecor_state_free) stateFree = nullptr;
	decltype(&libdecor_configuration_get_content_size) contentSize = nullptr;
	decltype(&libdecor_configuration_get_window_state) windowState = nullptr;

private:
	WaylandDecor() = default;

	void* fLibrary = nullptr;
	libdecor* fContext = nullptr;
	decltype(&libdecor_unref) fUnref = nullptr;
};

} // namespace BPrivate::wayland

#endif
