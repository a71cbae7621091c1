/*
 * Opens libdecor at run time and fills a table with its functions, so the program also runs where
 * the library is not installed. Load returns either an object with all its pointers set and a live
 * context, or null, so whoever holds an object can call through the table without testing the
 * pointers. The context works on the caller's display, which has to outlive the object.
 */
#include "WaylandDecor.h"

#include <dlfcn.h>

#include <cstdio>

namespace BPrivate::wayland {

namespace {

constexpr char kLibrary[] = "libdecor-0.so.0";

// The target is written even when the symbol is absent, so a false result leaves null in it.
// Function is deduced from the member, which takes its type from libdecor's own header.
template <typename Function>
bool
Resolve(void* library, const char* name, Function* function)
{
	*function = reinterpret_cast<Function>(dlsym(library, name));
	return *function != nullptr;
}

void
ReportError(libdecor*, libdecor_error, const char* message)
{
	// The library gives up on the connection after an error: the compositor goes away next.
	fprintf(stderr, "vimb: window frames: %s\n", message != nullptr ? message : "error");
}

} // namespace

std::unique_ptr<WaylandDecor>
WaylandDecor::Load(wl_display* display)
{
	// RTLD_NOW makes a library with unresolved references fail here instead of at some later call.
	void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
	if (library == nullptr)
		return nullptr;
	std::unique_ptr<WaylandDecor> decor(new WaylandDecor());
	decor->fLibrary = library;
	decltype(&libdecor_new) create = nullptr;
	// The chain stops at the first absent symbol: a library that lacks one of these counts as no
	// library at all.
	bool complete = Resolve(library, "libdecor_new", &create)
		&& Resolve(library, "libdecor_unref", &decor->fUnref)
		&& Resolve(library, "libdecor_decorate", &decor->decorate)
		&& Resolve(library, "libdecor_frame_unref", &decor->frameUnref)
		&& Resolve(library, "libdecor_frame_set_parent", &decor->setParent)
		&& Resolve(library, "libdecor_frame_set_title", &decor->setTitle)
		&& Resolve(library, "libdecor_frame_set_app_id", &decor->setAppId)
		&& Resolve(library, "libdecor_frame_set_capabilities", &decor->setCapabilities)
		&& Resolve(library, "libdecor_frame_unset_capabilities", &decor->unsetCapabilities)
		&& Resolve(library, "libdecor_frame_set_min_content_size", &decor->setMinContentSize)
		&& Resolve(library, "libdecor_frame_set_max_content_size", &decor->setMaxContentSize)
		&& Resolve(library, "libdecor_frame_set_fullscreen", &decor->setFullScreen)
		&& Resolve(library, "libdecor_frame_unset_fullscreen", &decor->unsetFullScreen)
		&& Resolve(library, "libdecor_frame_commit", &decor->commit)
		&& Resolve(library, "libdecor_frame_map", &decor->map)
		&& Resolve(library, "libdecor_frame_get_xdg_surface", &decor->xdgSurface)
		&& Resolve(library, "libdecor_frame_get_xdg_toplevel", &decor->xdgToplevel)
		&& Resolve(library, "libdecor_state_new", &decor->stateNew)
		&& Resolve(library, "libdecor_state_free", &decor->stateFree)
		&& Resolve(library, "libdecor_configuration_get_content_size", &decor->contentSize)
		&& Resolve(library, "libdecor_configuration_get_window_state", &decor->windowState);
	// There is no context yet, so destroying decor here calls nothing in the library, even if
	// fUnref was not found.
	if (!complete)
		return nullptr;
	// Its reserved members stay empty.
	static libdecor_interface kInterface = [] {
		libdecor_interface callbacks = {};
		callbacks.error = ReportError;
		return callbacks;
	}();
	// libdecor keeps the address of the interface, not a copy, which is why kInterface is static.
	decor->fContext = create(display, &kInterface);
	if (decor->fContext == nullptr)
		return nullptr;
	return decor;
}

WaylandDecor::~WaylandDecor()
{
	if (fContext != nullptr && fUnref != nullptr)
		fUnref(fContext);
	// The library stays loaded: its plugin may have registered listeners that outlive the
	// context until the display is gone.
}

} // namespace BPrivate::wayland
