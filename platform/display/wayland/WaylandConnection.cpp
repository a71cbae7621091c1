/*
 * Holds one client connection to a Wayland compositor: binds its globals, keeps track of outputs
 * and windows, and hands out display events from a queue. Opening needs two roundtrips, since
 * objects bound in the first send their state in the second. When the queue runs dry, the socket
 * is read without blocking and the listeners run inside that dispatch. A connection for queries
 * binds outputs alone and refuses windows. Once an error marks the connection lost, the event
 * calls return at once and it does not recover.
 */
#include "WaylandConnection.h"

#include <errno.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LostDisplay.h"
#include "WaylandWindow.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace BPrivate::wayland {

namespace {

const char*
DisplayName()
{
	// For the error messages alone: connecting with a null name looks up the display by itself.
	const char* name = getenv("WAYLAND_DISPLAY");
	return name != nullptr && name[0] != '\0' ? name : "wayland-0";
}

void
Ping(void*, xdg_wm_base* base, uint32 serial)
{
	// A client that leaves pings unanswered may be treated as hung.
	xdg_wm_base_pong(base, serial);
}

} // namespace

std::unique_ptr<WaylandConnection>
WaylandConnection::Open(bool report, bool forQueries)
{
	std::unique_ptr<WaylandConnection> connection(new WaylandConnection);
	connection->fDisplay = wl_display_connect(nullptr);
	if (connection->fDisplay == nullptr) {
		if (report) {
			fprintf(stderr, "%s: cannot open a window: cannot connect to Wayland display "
				"\"%s\"\n", program_invocation_short_name, DisplayName());
		}
		return nullptr;
	}
	// On failure the unique_ptr runs the destructor, which releases whatever was bound so far.
	if (!connection->_Setup(forQueries)) {
		if (report) {
			fprintf(stderr, "%s: cannot open a window: Wayland display \"%s\" offers no "
				"xdg-shell windows\n", program_invocation_short_name, DisplayName());
		}
		return nullptr;
	}
	return connection;
}

bool
WaylandConnection::_Setup(bool forQueries)
{
	// Set before the first roundtrip, because _BindGlobal reads it while the globals are being
	// announced.
	fForQueries = forQueries;
	fRegistry = wl_display_get_registry(fDisplay);
	if (fRegistry == nullptr)
		return false;
	static const wl_registry_listener kListener = {
		.global = [](void* data, wl_registry* registry, uint32 name, const char* interface,
			uint32 version) {
			static_cast<WaylandConnection*>(data)->_BindGlobal(registry, name, interface,
				version);
		},
		.global_remove = [](void* data, wl_registry*, uint32 name) {
			static_cast<WaylandConnection*>(data)->_RemoveGlobal(name);
		},
	};
	// Has to precede the roundtrip: events dispatched to an object without a listener are dropped.
	wl_registry_add_listener(fRegistry, &kListener, this);
	// The globals, then what they tell at once (outputs' modes, the seat's devices).
	if (wl_display_roundtrip(fDisplay) < 0 || wl_display_roundtrip(fDisplay) < 0)
		return false;
	if (forQueries)
		return true;
	// Windows cannot exist without these three. The other globals are optional, and their members
	// stay null where the compositor lacks them.
	if (fCompositor == nullptr || fShm == nullptr || fWmBase == nullptr)
		return false;
	fEventFd = epoll_create1(EPOLL_CLOEXEC);
	if (fEventFd < 0)
		return false;
	epoll_event display = {};
	display.events = EPOLLIN;
	// Level-triggered, so the descriptor stays readable until the socket has been drained.
	display.data.fd = wl_display_get_fd(fDisplay);
	if (epoll_ctl(fEventFd, EPOLL_CTL_ADD, display.data.fd, &display) != 0)
		return false;
	return true;
}

WaylandConnection::~WaylandConnection()
{
	// Windows go before their connection; what is left here is the connection's own.
	fDecor.reset();
	// Both devices come from the seat, so they go before it.
	fKeyboard.Detach();
	fPointer.Detach();
	fOutputs.clear();
	if (fSeat != nullptr) {
		// The release request exists from seat version 5; for an older seat just the local proxy
		// is freed.
		if (wl_seat_get_version(fSeat) >= WL_SEAT_RELEASE_SINCE_VERSION)
			wl_seat_release(fSeat);
		else
			wl_seat_destroy(fSeat);
	}
	if (fActivation != nullptr)
		xdg_activation_v1_destroy(fActivation);
	if (fDecorations != nullptr)
		zxdg_decoration_manager_v1_destroy(fDecorations);
	if (fFractionalScale != nullptr)
		wp_fractional_scale_manager_v1_destroy(fFractionalScale);
	if (fViewporter != nullptr)
		wp_viewporter_destroy(fViewporter);
	if (fWmBase != nullptr)
		xdg_wm_base_destroy(fWmBase);
	if (fShm != nullptr)
		wl_shm_destroy(fShm);
	if (fCompositor != nullptr)
		wl_compositor_destroy(fCompositor);
	if (fRegistry != nullptr)
		wl_registry_destroy(fRegistry);
	if (fEventFd >= 0)
		close(fEventFd);
	if (fDisplay != nullptr) {
		// Sends the destroy requests still buffered while the socket is open.
		wl_display_flush(fDisplay);
		wl_display_disconnect(fDisplay);
	}
}

void
WaylandConnection::_BindGlobal(wl_registry* registry, uint32 name, const char* interface,
	uint32 version)
{
	auto bind = [&](const wl_interface* type, uint32 highest) {
		// Asking for more than is offered is a protocol error, and more than the limit could bring
		// events the listeners do not know. With a limit of 3, an offer of 4 binds 3 and an offer
		// of 2 binds 2.
		return wl_registry_bind(registry, name, type, std::min(version, highest));
	};
	if (strcmp(interface, wl_output_interface.name) == 0) {
		// The scale and done events came with version 2, so an older output is passed over.
		if (version < 2)
			return;
		auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 3));
		if (output != nullptr)
			fOutputs.push_back(std::make_unique<WaylandOutput>(output, name));
		return;
	}
	if (fForQueries)
		return;
	// Version 3 brought the buffer scale of surfaces. The null tests here and below keep the first
	// global of a kind and ignore later ones, such as a second seat.
	if (strcmp(interface, wl_compositor_interface.name) == 0 && fCompositor == nullptr
		&& version >= 3) {
		fCompositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
		fCompositorVersion = std::min(version, 4u);
	} else if (strcmp(interface, wl_shm_interface.name) == 0 && fShm == nullptr) {
		fShm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
	} else if (strcmp(interface, xdg_wm_base_interface.name) == 0 && fWmBase == nullptr) {
		fWmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 4));
		static const xdg_wm_base_listener kBaseListener = {.ping = Ping};
		xdg_wm_base_add_listener(fWmBase, &kBaseListener, this);
	} else if (strcmp(interface, wp_viewporter_interface.name) == 0 && fViewporter == nullptr) {
		fViewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
	} else if (strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0
		&& fFractionalScale == nullptr) {
		fFractionalScale = static_cast<wp_fractional_scale_manager_v1*>(
			bind(&wp_fractional_scale_manager_v1_interface, 1));
	} else if (strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0
		&& fDecorations == nullptr) {
		fDecorations = static_cast<zxdg_decoration_manager_v1*>(
			bind(&zxdg_decoration_manager_v1_interface, 1));
	} else if (strcmp(interface, xdg_activation_v1_interface.name) == 0
		&& fActivation == nullptr) {
		fActivation = static_cast<xdg_activation_v1*>(bind(&xdg_activation_v1_interface, 1));
	} else if (strcmp(interface, wl_seat_interface.name) == 0 && fSeat == nullptr) {
		fSeat = static_cast<wl_seat*>(bind(&wl_seat_interface, 8));
		fSeatVersion = std::min(version, 8u);
		static const wl_seat_listener kSeatListener = {
			.capabilities = [](void* data, wl_seat*, uint32 capabilities) {
				static_cast<WaylandConnection*>(data)->_SeatCapabilities(capabilities);
			},
			.name = [](void*, wl_seat*, const char*) {},
		};
		wl_seat_add_listener(fSeat, &kSeatListener, this);
	}
}

void
WaylandConnection::_RemoveGlobal(uint32 name)
{
	// The registry tells of removals by number alone. Outputs are the one kind looked up; the
	// removal of another global is ignored.
	auto found = std::find_if(fOutputs.begin(), fOutputs.end(),
		[name](const std::unique_ptr<WaylandOutput>& output) { return output->Name() == name; });
	if (found == fOutputs.end())
		return;
	// Windows hear of it twice: first while the wl_output still exists, so they can drop their
	// pointer to it, then once it has left the list, so they see just the outputs that remain.
	for (WaylandWindow* window : fWindows)
		window->OutputGone((*found)->Native());
	fOutputs.erase(found);
	for (WaylandWindow* window : fWindows)
		window->OutputsChanged();
}

void
WaylandConnection::_SeatCapabilities(uint32 capabilities)
{
	// The event carries the full set, not a change: one that names the pointer alone means the
	// keyboard is gone.
	bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
	bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
	// A negative repeat descriptor stands for a keyboard not yet attached, so a repeated event
	// does not fetch a second one.
	if (keyboard && fKeyboard.RepeatFd() < 0) {
		fKeyboard.Attach(wl_seat_get_keyboard(fSeat));
		if (fKeyboard.RepeatFd() >= 0 && fEventFd >= 0) {
			epoll_event repeat = {};
			repeat.events = EPOLLIN;
			repeat.data.fd = fKeyboard.RepeatFd();
			epoll_ctl(fEventFd, EPOLL_CTL_ADD, repeat.data.fd, &repeat);
		}
	} else if (!keyboard) {
		fKeyboard.Detach();
	}
	if (pointer)
		fPointer.Attach(wl_seat_get_pointer(fSeat));
	else
		fPointer.Detach();
}

WaylandDecor*
WaylandConnection::Decor()
{
	// Only where the compositor draws no frames, and looked for once.
	if (fDecorations != nullptr || fDecorTried || fLost || fForQueries)
		return fDecor.get();
	// Set before loading, so a failed load is remembered as well and later calls get null without
	// another try.
	fDecorTried = true;
	fDecor = WaylandDecor::Load(fDisplay);
	return fDecor.get();
}

void
WaylandConnection::Lose()
{
	if (fLost)
		return;
	// Set before reporting, so a further call returns early and the loss is reported once. A query
	// connection is lost quietly; the backend opens another at its next query.
	fLost = true;
	if (fForQueries)
		return;
	ReportLostDisplay();
}

void
WaylandConnection::_Pump()
{
	if (fLost)
		return;
	if (wl_display_dispatch_pending(fDisplay) < 0) {
		Lose();
		return;
	}
	// One reader, this thread: read what the socket holds without waiting for more.
	while (wl_display_prepare_read(fDisplay) != 0) {
		if (wl_display_dispatch_pending(fDisplay) < 0) {
			Lose();
			return;
		}
	}
	// EAGAIN means the socket is full; the rest stays buffered for a later flush.
	if (wl_display_flush(fDisplay) < 0 && errno != EAGAIN) {
		wl_display_cancel_read(fDisplay);
		Lose();
		return;
	}
	pollfd socket = {wl_display_get_fd(fDisplay), POLLIN, 0};
	// A zero timeout keeps this from blocking. A hangup also counts as a result, and the read then
	// fails and marks the loss.
	if (poll(&socket, 1, 0) > 0) {
		if (wl_display_read_events(fDisplay) < 0) {
			Lose();
			return;
		}
	} else {
		wl_display_cancel_read(fDisplay);
	}
	// Reading merely queues the events; their listeners run here.
	if (wl_display_dispatch_pending(fDisplay) < 0) {
		Lose();
		return;
	}
	// Comes after the dispatch, so key events just read are handled before a repeat is made.
	fKeyboard.Repeat();
}

bool
WaylandConnection::Roundtrip()
{
	if (fLost)
		return false;
	// Blocks until the compositor has answered all earlier requests, and runs listeners meanwhile.
	// The backend uses it both to learn of changed outputs and to notice a dropped connection.
	if (wl_display_roundtrip(fDisplay) < 0) {
		Lose();
		return false;
	}
	return true;
}

bool
WaylandConnection::NextEvent(DisplayEvent* event)
{
	if (fLost)
		return false;
	// Queued events are handed out before more are read, which keeps their order.
	if (fQueue.empty())
		_Pump();
	if (fQueue.empty()) {
		bigtime_t now = DisplayTime();
		// The checks may queue events of their own, so the queue is tested once more below.
		for (WaylandWindow* window : fWindows)
			window->CheckSight(now);
	}
	if (fQueue.empty())
		return false;
	*event = fQueue.front();
	fQueue.pop_front();
	return true;
}

int
WaylandConnection::WaitLimit()
{
	// Until a frame callback would be overdue.
	bigtime_t now = DisplayTime();
	// Negative means no limit, for a window as for the result; otherwise the shortest time left
	// wins.
	bigtime_t limit = -1;
	for (WaylandWindow* window : fWindows) {
		bigtime_t left = window->CheckSight(now);
		if (left >= 0 && (limit < 0 || left < limit))
			limit = left;
	}
	// Microseconds become milliseconds, rounded up: 1500 gives 2 and 400 gives 1. Rounding down
	// would turn 400 into a wait of zero and wake the caller too early.
	return limit < 0 ? -1 : int((limit + 999) / 1000);
}

bool
WaylandConnection::HasPendingEvents()
{
	if (fLost)
		return false;
	if (!fQueue.empty())
		return true;
	// Events read off the socket by an earlier call are not seen by poll().
	if (wl_display_dispatch_pending(fDisplay) < 0) {
		Lose();
		return false;
	}
	return !fQueue.empty();
}

void
WaylandConnection::Flush()
{
	if (fLost)
		return;
	if (wl_display_flush(fDisplay) < 0 && errno != EAGAIN)
		Lose();
}

std::unique_ptr<DisplayWindow>
WaylandConnection::CreateWindow(const WindowParams& params)
{
	if (fLost || fForQueries)
		return nullptr;
	// The window keeps a reference to this connection and must not outlive it.
	auto window = std::make_unique<WaylandWindow>(*this, params);
	if (!window->IsValid())
		return nullptr;
	return window;
}

float
WaylandConnection::UIScale() const
{
	// The earliest registered normal window decides. Without one it is the largest output scale:
	// outputs at 1 and 2 give 2.
	for (WaylandWindow* window : fWindows) {
		if (window->Role() == WindowRole::kNormal)
			return float(window->Scale());
	}
	return float(LargestScale());
}

BPoint
WaylandConnection::PointerPosition()
{
	return fPointer.ScreenWhere();
}

status_t
WaylandConnection::GrabInput(DisplayWindow* window)
{
	// A menu asked for the grab as it was made; without a press to make it from there is
	// none, and the menu still works by its own events.
	return window != nullptr ? B_OK : B_BAD_VALUE;
}

std::vector<BRect>
WaylandConnection::Screens(int32* mainScreen) const
{
	std::vector<OutputGeometry> geometries;
	for (const auto& output : fOutputs)
		geometries.push_back(output->Geometry());
	return ScreenFrames(geometries, mainScreen);
}

wl_output*
WaylandConnection::OutputWithFrame(BRect frame) const
{
	std::vector<OutputGeometry> geometries;
	std::vector<wl_output*> natives;
	for (const auto& output : fOutputs) {
		// Outputs without a size stay out of both lists. The match below goes by position and
		// relies on ScreenFrames returning a frame for each geometry, in order.
		if (output->Geometry().width <= 0 || output->Geometry().height <= 0)
			continue;
		geometries.push_back(output->Geometry());
		natives.push_back(output->Native());
	}
	int32 mainScreen;
	std::vector<BRect> frames = ScreenFrames(geometries, &mainScreen);
	for (size_t i = 0; i < frames.size() && i < natives.size(); i++) {
		// Compared exactly, so the frame has to be one that Screens gave for the present layout;
		// after a change of outputs it may find nothing.
		if (frames[i] == frame)
			return natives[i];
	}
	return nullptr;
}

const WaylandOutput*
WaylandConnection::OutputOf(wl_output* output) const
{
	for (const auto& known : fOutputs) {
		if (known->Native() == output)
			return known.get();
	}
	return nullptr;
}

int32
WaylandConnection::LargestScale() const
{
	// Starting at 1 gives a usable scale even with no outputs.
	int32 scale = 1;
	for (const auto& output : fOutputs)
		scale = std::max(scale, output->Geometry().scale);
	return scale;
}

void
WaylandConnection::Register(WaylandWindow* window, wl_surface* surface)
{
	// Both containers hold plain pointers, so a window has to be forgotten before it is destroyed.
	// The list keeps the order of registration, which UIScale and PopUpParent depend on.
	fSurfaces[surface] = window;
	fWindows.push_back(window);
}

void
WaylandConnection::Forget(WaylandWindow* window, wl_surface* surface)
{
	fSurfaces.erase(surface);
	std::erase(fWindows, window);
	// The keyboard and pointer can still have the window as their focus, so they are told too.
	fKeyboard.WindowGone(window);
	fPointer.WindowGone(window);
}

WaylandWindow*
WaylandConnection::WindowOf(wl_surface* surface) const
{
	auto found = fSurfaces.find(surface);
	// Null for a surface that was never registered or is already forgotten, so callers must test
	// for it.
	return found != fSurfaces.end() ? found->second : nullptr;
}

WaylandWindow*
WaylandConnection::WindowWithId(native_window id) const
{
	for (WaylandWindow* window : fWindows) {
		if (window->Id() == id)
			return window;
	}
	return nullptr;
}

WaylandWindow*
WaylandConnection::PopUpParent() const
{
	// The newest shown pop-up comes first, so a submenu hangs from the menu that opened it: with a
	// window, a menu and a submenu shown, the submenu is returned.
	for (auto it = fWindows.rbegin(); it != fWindows.rend(); ++it) {
		if ((*it)->IsPopUp() && (*it)->IsShown())
			return *it;
	}
	// Keyboard focus goes before pointer focus, and a hidden window is no parent even if it has
	// either.
	for (WaylandWindow* focus : {fKeyboard.Focus(), fPointer.Focus()}) {
		if (focus != nullptr && focus->IsShown())
			return focus;
	}
	// With no focus, the newest shown window that is not a pop-up by role; null if there is none.
	for (auto it = fWindows.rbegin(); it != fWindows.rend(); ++it) {
		if ((*it)->IsShown() && (*it)->Role() != WindowRole::kPopUp)
			return *it;
	}
	return nullptr;
}

} // namespace BPrivate::wayland
