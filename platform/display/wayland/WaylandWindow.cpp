#include "WaylandWindow.h"

#include <cairo.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>

#include "WaylandConnection.h"
#include "Utf8.h"
#include "WaylandDecor.h"
#include "WaylandScale.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace BPrivate::wayland {

namespace {

constexpr char kAppId[] = "vimb";
// A message of the protocol holds at most 4 KiB; titles are cut well below that.
constexpr size_t kMaxTitleBytes = 2048;
// Buffers in flight at most: one shown, one on its way, one being filled.
constexpr size_t kMaxBuffers = 3;

int32
PixelsOf(float length)
{
	return std::max<int32>(1, int32(std::lround(length)) + 1);
}

BRect
FrameOf(BPoint leftTop, int32 width, int32 height)
{
	return BRect(leftTop.x, leftTop.y, leftTop.x + float(width - 1),
		leftTop.y + float(height - 1));
}

std::string
CutTitle(std::string title)
{
	if (title.size() <= kMaxTitleBytes)
		return title;
	size_t end = kMaxTitleBytes;
	// Not inside a character.
	while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xc0) == 0x80)
		end--;
	title.resize(end);
	return title;
}

} // namespace

WaylandWindow::WaylandWindow(WaylandConnection& connection, const WindowParams& params)
	:
	fConnection(connection),
	fId(connection.NewId()),
	fRole(params.role),
	fFlags(params.flags),
	fParentId(params.parent),
	fTitle(CutTitle(BPrivate::ValidUtf8(params.title != nullptr ? params.title : ""))),
	fFrame(params.frame)
{
	fSurface = wl_compositor_create_surface(connection.Compositor());
	if (fSurface == nullptr)
		return;
	static const wl_surface_listener kSurfaceListener = {
		.enter = _Enter,
		.leave = _Leave,
	};
	wl_surface_add_listener(fSurface, &kSurfaceListener, this);
	if (connection.Viewporter() != nullptr)
		fViewport = wp_viewporter_get_viewport(connection.Viewporter(), fSurface);
	if (connection.FractionalScale() != nullptr && fViewport != nullptr) {
		fFractional = wp_fractional_scale_manager_v1_get_fractional_scale(
			connection.FractionalScale(), fSurface);
		static const wp_fractional_scale_v1_listener kScaleListener = {
			.preferred_scale = _PreferredScale,
		};
		if (fFractional != nullptr)
			wp_fractional_scale_v1_add_listener(fFractional, &kScaleListener, this);
	}
	connection.Register(this, fSurface);

	// Until the surface is on an output, the largest output's scale is the best guess; a
	// menu takes its window's.
	fScale = connection.LargestScale();
	if (fRole == WindowRole::kPopUp) {
		if (WaylandWindow* parent = connection.PopUpParent(); parent != nullptr
			&& parent != this)
			fScale = parent->Scale();
	}
	int32 width = PixelsOf(fFrame.Width());
	int32 height = PixelsOf(fFrame.Height());
	fLogicalWidth = LogicalLength(width, fScale);
	fLogicalHeight = LogicalLength(height, fScale);
	if (fRole == WindowRole::kNormal && connection.OutputWithFrame(fFrame) != nullptr) {
		// Made with a screen's frame (a window saved full screen): full screen once shown.
		fFullScreenFrame = fFrame;
		fBeforeFullScreen = fFrame;
	} else if (fRole == WindowRole::kNormal) {
		// A window is whole logical pixels; menus and alerts keep their measured size.
		width = DeviceLength(fLogicalWidth, fScale);
		height = DeviceLength(fLogicalHeight, fScale);
	}
	fFrame = FrameOf(fFrame.LeftTop(), width, height);
	_FitBackBuffer();
	if (fFrame != params.frame)
		_QueueFrameChanged();
}

WaylandWindow::~WaylandWindow()
{
	fConnection.Forget(this, fSurface);
	if (fToken != nullptr)
		xdg_activation_token_v1_destroy(fToken);
	if (fFrameCallback != nullptr)
		wl_callback_destroy(fFrameCallback);
	fFrameCallback = nullptr;
	_DestroyRole();
	if (fFractional != nullptr)
		wp_fractional_scale_v1_destroy(fFractional);
	if (fViewport != nullptr)
		wp_viewport_destroy(fViewport);
	if (fSurface != nullptr)
		wl_surface_destroy(fSurface);
	fBuffers.clear();
	if (fBackBuffer != nullptr)
		cairo_surface_destroy(fBackBuffer);
	fConnection.Flush();
}

bool
WaylandWindow::_FitBackBuffer()
{
	int32 width = PixelsOf(fFrame.Width());
	int32 height = PixelsOf(fFrame.Height());
	if (fBackBuffer != nullptr && cairo_image_surface_get_width(fBackBuffer) == width
		&& cairo_image_surface_get_height(fBackBuffer) == height)
		return true;
	cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
	if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
		cairo_surface_destroy(surface);
		return false;
	}
	// The view colour until the kit draws.
	cairo_t* cr = cairo_create(surface);
	cairo_set_source_rgb(cr, 216 / 255.0, 216 / 255.0, 216 / 255.0);
	cairo_paint(cr);
	cairo_destroy(cr);
	if (fBackBuffer != nullptr)
		cairo_surface_destroy(fBackBuffer);
	fBackBuffer = surface;
	return true;
}

void
WaylandWindow::_CreateRole()
{
	if (fXdgSurface != nullptr || fSurface == nullptr)
		return;
	WaylandWindow* parent = nullptr;
	if (fRole == WindowRole::kPopUp) {
		parent = fConnection.PopUpParent();
		if (parent == this || (parent != nullptr && !parent->IsShown()))
			parent = nullptr;
	}
	if (fRole == WindowRole::kNormal && _CreateDecoratedRole())
		return;
	fXdgSurface = xdg_wm_base_get_xdg_surface(fConnection.WmBase(), fSurface);
	if (fXdgSurface == nullptr)
		return;
	static const xdg_surface_listener kSurfaceListener = {.configure = _SurfaceConfigure};
	xdg_surface_add_listener(fXdgSurface, &kSurfaceListener, this);

	if (parent != nullptr) {
		xdg_positioner* positioner = xdg_wm_base_create_positioner(fConnection.WmBase());
		xdg_positioner_set_size(positioner, fLogicalWidth, fLogicalHeight);
		// Where the menu's frame says, relative to the window it opens from; the anchor stays
		// inside that window and the rest is an offset, as the protocol wants it.
		BRect parentFrame = parent->Frame();
		double parentScale = parent->Scale();
		int32 x = int32(std::floor((fFrame.left - parentFrame.left) / parentScale));
		int32 y = int32(std::floor((fFrame.top - parentFrame.top) / parentScale));
		int32 anchorX = std::clamp(x, 0, std::max(0, parent->fLogicalWidth - 1));
		int32 anchorY = std::clamp(y, 0, std::max(0, parent->fLogicalHeight - 1));
		xdg_positioner_set_anchor_rect(positioner, anchorX, anchorY, 1, 1);
		xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
		xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
		xdg_positioner_set_offset(positioner, x - anchorX, y - anchorY);
		// Kept on the output.
		xdg_positioner_set_constraint_adjustment(positioner,
			XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X
				| XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
		fPopup = xdg_surface_get_popup(fXdgSurface, parent->fXdgSurface, positioner);
		xdg_positioner_destroy(positioner);
		static const xdg_popup_listener kPopupListener = {
			.configure = _PopupConfigure,
			.popup_done = _PopupDone,
			.repositioned = [](void*, xdg_popup*, uint32) {},
		};
		xdg_popup_add_listener(fPopup, &kPopupListener, this);
		// A menu takes keyboard and pointer; a grab needs the press that opened it.
		if (fConnection.Seat() != nullptr && fConnection.InputSerial() != 0) {
			xdg_popup_grab(fPopup, fConnection.Seat(), fConnection.InputSerial());
			fGrabbed = true;
		}
	} else {
		fToplevel = xdg_surface_get_toplevel(fXdgSurface);
		static const xdg_toplevel_listener kToplevelListener = {
			.configure = _ToplevelConfigure,
			.close = _ToplevelClose,
			.configure_bounds = [](void*, xdg_toplevel*, int32, int32) {},
			.wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
		};
		xdg_toplevel_add_listener(fToplevel, &kToplevelListener, this);
		xdg_toplevel_set_title(fToplevel, fTitle.c_str());
		xdg_toplevel_set_app_id(fToplevel, kAppId);
		if (fRole == WindowRole::kDialog && fParentId != 0) {
			WaylandWindow* owner = fConnection.WindowWithId(fParentId);
			if (owner != nullptr && owner->fToplevel != nullptr)
				xdg_toplevel_set_parent(fToplevel, owner->fToplevel);
		}
		if ((fFlags & B_NOT_RESIZABLE) != 0 || fRole == WindowRole::kPopUp) {
			xdg_toplevel_set_min_size(fToplevel, fLogicalWidth, fLogicalHeight);
			xdg_toplevel_set_max_size(fToplevel, fLogicalWidth, fLogicalHeight);
		}
		if (fConnection.Decorations() != nullptr && fRole != WindowRole::kPopUp) {
			fDecoration = zxdg_decoration_manager_v1_get_toplevel_decoration(
				fConnection.Decorations(), fToplevel);
			if (fDecoration != nullptr) {
				zxdg_toplevel_decoration_v1_set_mode(fDecoration,
					ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
			}
		}
		if (fFullScreenFrame) {
			if (wl_output* output = fConnection.OutputWithFrame(*fFullScreenFrame))
				xdg_toplevel_set_fullscreen(fToplevel, output);
		}
	}
	fConfigured = false;
	fMapped = false;
	// The first commit carries no buffer; the compositor answers with a configure.
	wl_surface_commit(fSurface);
}

bool
WaylandWindow::_CreateDecoratedRole()
{
	WaylandDecor* decor = fConnection.Decor();
	if (decor == nullptr)
		return false;
	// Its reserved members stay empty.
	static libdecor_frame_interface kFrameInterface = [] {
		libdecor_frame_interface callbacks = {};
		callbacks.configure = _DecorConfigure;
		callbacks.close = _DecorClose;
		callbacks.commit = _DecorCommit;
		// Menus close on the compositor's word (popup_done) already.
		callbacks.dismiss_popup = [](libdecor_frame*, const char*, void*) {};
		return callbacks;
	}();
	fDecorFrame = decor->decorate(decor->Context(), fSurface, &kFrameInterface, this);
	if (fDecorFrame == nullptr)
		return false;
	decor->setTitle(fDecorFrame, fTitle.c_str());
	decor->setAppId(fDecorFrame, kAppId);
	if ((fFlags & B_NOT_RESIZABLE) != 0) {
		decor->unsetCapabilities(fDecorFrame, LIBDECOR_ACTION_RESIZE);
		decor->setMinContentSize(fDecorFrame, fLogicalWidth, fLogicalHeight);
		decor->setMaxContentSize(fDecorFrame, fLogicalWidth, fLogicalHeight);
	}
	fConfigured = false;
	fMapped = false;
	// Makes the toplevel and commits the surface without a buffer; the compositor answers
	// with a configure.
	decor->map(fDecorFrame);
	_AdoptDecorToplevel();
	return true;
}

void
WaylandWindow::_AdoptDecorToplevel()
{
	// The library makes the toplevel once it knows the compositor's globals, which may be
	// after the window was mapped; what is asked of the toplevel waits for it.
	if (fDecorFrame == nullptr || fToplevel != nullptr)
		return;
	WaylandDecor* decor = fConnection.Decor();
	fToplevel = decor->xdgToplevel(fDecorFrame);
	if (fToplevel == nullptr)
		return;
	fXdgSurface = decor->xdgSurface(fDecorFrame);
	if (fFullScreenFrame) {
		if (wl_output* output = fConnection.OutputWithFrame(*fFullScreenFrame))
			_SetFullScreen(output);
	}
}

void
WaylandWindow::_SetFullScreen(wl_output* output)
{
	if (fDecorFrame != nullptr && fToplevel != nullptr)
		fConnection.Decor()->setFullScreen(fDecorFrame, output);
	else if (fToplevel != nullptr)
		xdg_toplevel_set_fullscreen(fToplevel, output);
}

void
WaylandWindow::_UnsetFullScreen()
{
	if (fDecorFrame != nullptr && fToplevel != nullptr)
		fConnection.Decor()->unsetFullScreen(fDecorFrame);
	else if (fToplevel != nullptr)
		xdg_toplevel_unset_fullscreen(fToplevel);
}

void
WaylandWindow::_CommitDecorState(libdecor_configuration* configuration)
{
	WaylandDecor* decor = fConnection.Decor();
	if (fDecorFrame == nullptr || decor == nullptr)
		return;
	libdecor_state* state = decor->stateNew(fLogicalWidth, fLogicalHeight);
	if (state == nullptr)
		return;
	decor->commit(fDecorFrame, state, configuration);
	decor->stateFree(state);
}

void
WaylandWindow::_DestroyRole()
{
	if (fXdgSurface == nullptr && fDecorFrame == nullptr)
		return;
	if (fDecorFrame != nullptr) {
		// The frame's toplevel and surface go with it.
		fConnection.Decor()->frameUnref(fDecorFrame);
		fDecorFrame = nullptr;
		fToplevel = nullptr;
		fXdgSurface = nullptr;
	}
	if (fDecoration != nullptr)
		zxdg_toplevel_decoration_v1_destroy(fDecoration);
	if (fToplevel != nullptr)
		xdg_toplevel_destroy(fToplevel);
	if (fPopup != nullptr)
		xdg_popup_destroy(fPopup);
	if (fXdgSurface != nullptr)
		xdg_surface_destroy(fXdgSurface);
	fDecoration = nullptr;
	fToplevel = nullptr;
	fPopup = nullptr;
	fXdgSurface = nullptr;
	fGrabbed = false;
	// Unmapped: a surface that takes a role again starts without a buffer.
	if (fSurface != nullptr && fMapped) {
		wl_surface_attach(fSurface, nullptr, 0, 0);
		wl_surface_commit(fSurface);
	}
	if (fFrameCallback != nullptr) {
		wl_callback_destroy(fFrameCallback);
		fFrameCallback = nullptr;
	}
	fConfigured = false;
	fMapped = false;
}

void
WaylandWindow::Show()
{
	if (fConnection.IsLost())
		return;
	_CreateRole();
	// Everything is drawn again once the compositor has said how.
	fDamage = BRect(0, 0, fFrame.Width(), fFrame.Height());
	fConnection.Flush();
}

void
WaylandWindow::Hide()
{
	if (fConnection.IsLost())
		return;
	_DestroyRole();
	fConnection.Flush();
}

void
WaylandWindow::SetTitle(const char* title)
{
	fTitle = CutTitle(BPrivate::ValidUtf8(title != nullptr ? title : ""));
	if (fConnection.IsLost())
		return;
	if (fDecorFrame != nullptr)
		fConnection.Decor()->setTitle(fDecorFrame, fTitle.c_str());
	else if (fToplevel != nullptr)
		xdg_toplevel_set_title(fToplevel, fTitle.c_str());
}

void
WaylandWindow::SetFrame(BRect frame)
{
	if (fConnection.IsLost() || !frame.IsValid())
		return;
	if (fRole == WindowRole::kPopUp) {
		// A menu stays where it opened; only its size follows.
		fFrame = FrameOf(fFrame.LeftTop(), PixelsOf(frame.Width()), PixelsOf(frame.Height()));
		fLogicalWidth = LogicalLength(PixelsOf(fFrame.Width()), fScale);
		fLogicalHeight = LogicalLength(PixelsOf(fFrame.Height()), fScale);
		_FitBackBuffer();
		return;
	}
	wl_output* output = fRole == WindowRole::kNormal ? fConnection.OutputWithFrame(frame)
		: nullptr;
	if (output != nullptr) {
		if (!fFullScreenFrame)
			fBeforeFullScreen = fFrame;
		fFullScreenFrame = frame;
		_SetFullScreen(output);
		fFrame = frame;
		fLogicalWidth = LogicalLength(PixelsOf(frame.Width()), fScale);
		fLogicalHeight = LogicalLength(PixelsOf(frame.Height()), fScale);
		_FitBackBuffer();
		return;
	}
	bool leavingFullScreen = fFullScreenFrame.has_value();
	if (leavingFullScreen) {
		fFullScreenFrame.reset();
		_UnsetFullScreen();
	}
	int32 width = PixelsOf(frame.Width());
	int32 height = PixelsOf(frame.Height());
	if (fCompositorSized && fConfigured && !leavingFullScreen) {
		// Tiled or maximised: the compositor keeps the size.
		width = PixelsOf(fFrame.Width());
		height = PixelsOf(fFrame.Height());
	} else {
		fLogicalWidth = LogicalLength(width, fScale);
		fLogicalHeight = LogicalLength(height, fScale);
		if (fRole == WindowRole::kNormal) {
			width = DeviceLength(fLogicalWidth, fScale);
			height = DeviceLength(fLogicalHeight, fScale);
		}
	}
	fFrame = FrameOf(frame.LeftTop(), width, height);
	_FitBackBuffer();
	if (fDecorFrame != nullptr) {
		if ((fFlags & B_NOT_RESIZABLE) != 0) {
			fConnection.Decor()->setMinContentSize(fDecorFrame, fLogicalWidth, fLogicalHeight);
			fConnection.Decor()->setMaxContentSize(fDecorFrame, fLogicalWidth, fLogicalHeight);
		}
		// The frame around the content follows its size.
		if (fConfigured)
			_CommitDecorState(nullptr);
	} else if (fToplevel != nullptr && (fFlags & B_NOT_RESIZABLE) != 0) {
		xdg_toplevel_set_min_size(fToplevel, fLogicalWidth, fLogicalHeight);
		xdg_toplevel_set_max_size(fToplevel, fLogicalWidth, fLogicalHeight);
	}
	// Whole logical pixels may make the frame differ from the one asked for.
	if (fFrame != frame)
		_QueueFrameChanged();
}

void
WaylandWindow::_QueueFrameChanged()
{
	DisplayEvent event;
	event.type = DisplayEventType::kFrameChanged;
	event.window = fId;
	event.when = DisplayTime();
	event.rect = fFrame;
	fConnection.Queue(event);
}

void
WaylandWindow::Present(BRect area)
{
	if (fConnection.IsLost() || fSurface == nullptr)
		return;
	area = area & BRect(0, 0, fFrame.Width(), fFrame.Height());
	if (!area.IsValid())
		return;
	area = BRect(std::floor(area.left), std::floor(area.top), std::ceil(area.right),
		std::ceil(area.bottom));
	fDamage = fDamage ? (*fDamage | area) : area;
	// The frame callback paces drawing; a configure to answer does not wait for it.
	if (fConfigured && (fFrameCallback == nullptr || fNeedsCommit))
		_Commit();
}

void
WaylandWindow::_Commit()
{
	if (!fConfigured || fSurface == nullptr || !IsShown())
		return;
	if (!fDamage) {
		// Nothing new to show: a configure answered with what is shown, unless its size
		// differs, which waits for the kit's drawing.
		return;
	}
	bool whole = IsWholeScale(fScale) || fViewport == nullptr;
	int32 scale = whole ? std::max<int32>(1, int32(std::lround(fScale))) : 1;
	int32 width = whole ? fLogicalWidth * scale : PixelsOf(fFrame.Width());
	int32 height = whole ? fLogicalHeight * scale : PixelsOf(fFrame.Height());

	// Buffers of another size are of no more use.
	std::erase_if(fBuffers, [&](const std::unique_ptr<WaylandBuffer>& buffer) {
		return buffer->Width() != width || buffer->Height() != height;
	});
	for (auto& buffer : fBuffers)
		buffer->MarkStale(*fDamage);
	WaylandBuffer* free = nullptr;
	for (auto& buffer : fBuffers) {
		if (!buffer->IsBusy()) {
			free = buffer.get();
			break;
		}
	}
	if (free == nullptr && fBuffers.size() < kMaxBuffers) {
		std::unique_ptr<WaylandBuffer> buffer = WaylandBuffer::Create(fConnection.Shm(), width,
			height);
		if (buffer != nullptr) {
			free = buffer.get();
			fBuffers.push_back(std::move(buffer));
		}
	}
	fDamage.reset();
	if (free == nullptr) {
		// Every buffer is still the compositor's: drawn once the next frame is due.
		fDamage = BRect(0, 0, fFrame.Width(), fFrame.Height());
		return;
	}
	std::optional<BRect> copied = free->Refresh(fBackBuffer);
	wl_surface_attach(fSurface, free->Native(), 0, 0);
	if (copied) {
		if (fConnection.CompositorVersion() >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
			wl_surface_damage_buffer(fSurface, int32(copied->left), int32(copied->top),
				int32(copied->Width()) + 1, int32(copied->Height()) + 1);
		} else {
			wl_surface_damage(fSurface, 0, 0, INT32_MAX, INT32_MAX);
		}
	}
	if (fConnection.CompositorVersion() >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
		wl_surface_set_buffer_scale(fSurface, scale);
	if (fViewport != nullptr) {
		if (whole)
			wp_viewport_set_destination(fViewport, -1, -1);
		else
			wp_viewport_set_destination(fViewport, fLogicalWidth, fLogicalHeight);
	}
	if (fFrameCallback == nullptr) {
		fFrameCallback = wl_surface_frame(fSurface);
		static const wl_callback_listener kFrameListener = {.done = _FrameDone};
		wl_callback_add_listener(fFrameCallback, &kFrameListener, this);
		fFrameAsked = DisplayTime();
	}
	wl_surface_commit(fSurface);
	free->SetBusy();
	fNeedsCommit = false;
	if (!fMapped) {
		fMapped = true;
		if (fPendingActivation) {
			std::string token = std::move(*fPendingActivation);
			fPendingActivation.reset();
			_RequestActivation(token);
		}
	}
}

void
WaylandWindow::_FrameDone(void* data, wl_callback* callback, uint32)
{
	auto* self = static_cast<WaylandWindow*>(data);
	wl_callback_destroy(callback);
	if (self->fFrameCallback == callback)
		self->fFrameCallback = nullptr;
	if (self->fUnseen) {
		self->fUnseen = false;
		self->_QueueVisibility(true);
	}
	if (self->fDamage)
		self->_Commit();
}

bigtime_t
WaylandWindow::CheckSight(bigtime_t now)
{
	if (fFrameCallback == nullptr || fUnseen || fRole != WindowRole::kNormal)
		return -1;
	bigtime_t due = fFrameAsked + kUnseenAfter;
	if (now < due)
		return due - now;
	fUnseen = true;
	_QueueVisibility(false);
	return -1;
}

void
WaylandWindow::_QueueVisibility(bool visible)
{
	DisplayEvent event;
	event.type = DisplayEventType::kVisibilityChanged;
	event.window = fId;
	event.when = DisplayTime();
	event.visible = visible;
	fConnection.Queue(event);
}

void
WaylandWindow::_Enter(void* data, wl_surface*, wl_output* output)
{
	auto* self = static_cast<WaylandWindow*>(data);
	self->fOutputs.insert(output);
	self->_UpdateScale();
}

void
WaylandWindow::_Leave(void* data, wl_surface*, wl_output* output)
{
	auto* self = static_cast<WaylandWindow*>(data);
	self->fOutputs.erase(output);
	self->_UpdateScale();
}

void
WaylandWindow::OutputGone(wl_output* output)
{
	fOutputs.erase(output);
}

void
WaylandWindow::OutputsChanged()
{
	_UpdateScale();
}

void
WaylandWindow::_PreferredScale(void* data, wp_fractional_scale_v1*, uint32 scale)
{
	auto* self = static_cast<WaylandWindow*>(data);
	// Sane scales only: an eighth to sixteen times.
	self->fPreferredScale = scale >= 15 && scale <= 16 * kScaleDenominator ? scale : 0;
	self->_UpdateScale();
}

void
WaylandWindow::_UpdateScale()
{
	double scale = 0;
	if (fPreferredScale != 0) {
		scale = double(fPreferredScale) / kScaleDenominator;
	} else {
		for (wl_output* output : fOutputs) {
			if (const WaylandOutput* known = fConnection.OutputOf(output))
				scale = std::max(scale, double(known->Geometry().scale));
		}
		if (scale == 0)
			scale = fConnection.LargestScale();
	}
	if (std::fabs(scale - fScale) < 1e-6)
		return;
	fScale = scale;
	int32 width = PixelsOf(fFrame.Width());
	int32 height = PixelsOf(fFrame.Height());
	if (fRole == WindowRole::kNormal && !fFullScreenFrame) {
		// The compositor's size stays; its device pixels change.
		width = DeviceLength(fLogicalWidth, fScale);
		height = DeviceLength(fLogicalHeight, fScale);
	} else {
		fLogicalWidth = LogicalLength(width, fScale);
		fLogicalHeight = LogicalLength(height, fScale);
	}
	BRect frame = FrameOf(fFrame.LeftTop(), width, height);
	fNeedsCommit = fConfigured;
	if (frame != fFrame) {
		fFrame = frame;
		_FitBackBuffer();
		_QueueFrameChanged();
	} else {
		// Shown again at the new scale.
		Present(BRect(0, 0, fFrame.Width(), fFrame.Height()));
	}
}

void
WaylandWindow::_ToplevelConfigure(void* data, xdg_toplevel*, int32 width, int32 height,
	wl_array* states)
{
	auto* self = static_cast<WaylandWindow*>(data);
	self->fPendingWidth = width;
	self->fPendingHeight = height;
	self->fPendingFullScreen = false;
	self->fPendingActivated = false;
	self->fPendingSized = false;
	const uint32* state = static_cast<const uint32*>(states->data);
	for (size_t i = 0; i < states->size / sizeof(uint32); i++) {
		switch (state[i]) {
			case XDG_TOPLEVEL_STATE_FULLSCREEN:
				self->fPendingFullScreen = true;
				break;
			case XDG_TOPLEVEL_STATE_ACTIVATED:
				self->fPendingActivated = true;
				break;
			case XDG_TOPLEVEL_STATE_MAXIMIZED:
			case XDG_TOPLEVEL_STATE_TILED_LEFT:
			case XDG_TOPLEVEL_STATE_TILED_RIGHT:
			case XDG_TOPLEVEL_STATE_TILED_TOP:
			case XDG_TOPLEVEL_STATE_TILED_BOTTOM:
				self->fPendingSized = true;
				break;
			default:
				break;
		}
	}
}

void
WaylandWindow::_ToplevelClose(void* data, xdg_toplevel*)
{
	auto* self = static_cast<WaylandWindow*>(data);
	DisplayEvent event;
	event.type = DisplayEventType::kCloseRequested;
	event.window = self->fId;
	event.when = DisplayTime();
	self->fConnection.Queue(event);
}

void
WaylandWindow::_PopupConfigure(void*, xdg_popup*, int32, int32, int32, int32)
{
	// Where the compositor put the menu is its business: the menu's coordinates stay those
	// of the frame it asked for, and pointer positions are taken relative to it.
}

void
WaylandWindow::_PopupDone(void* data, xdg_popup*)
{
	// Dismissed by the compositor (a click elsewhere): to the menu, a press outside it.
	auto* self = static_cast<WaylandWindow*>(data);
	DisplayEvent event;
	event.type = DisplayEventType::kMouseDown;
	event.window = self->fId;
	event.when = DisplayTime();
	event.where = BPoint(-1000000, -1000000);
	event.screenWhere = BPoint(-1000000, -1000000);
	event.buttons = B_PRIMARY_MOUSE_BUTTON;
	event.clicks = 1;
	self->fConnection.Queue(event);
}

void
WaylandWindow::_SurfaceConfigure(void* data, xdg_surface* surface, uint32 serial)
{
	xdg_surface_ack_configure(surface, serial);
	static_cast<WaylandWindow*>(data)->_Configure(nullptr);
}

void
WaylandWindow::_DecorConfigure(libdecor_frame* frame, libdecor_configuration* configuration,
	void* data)
{
	auto* self = static_cast<WaylandWindow*>(data);
	WaylandDecor* decor = self->fConnection.Decor();
	if (decor == nullptr || frame != self->fDecorFrame)
		return;
	self->_AdoptDecorToplevel();
	// Content sizes are logical; none when the window's size is ours to choose.
	int width = 0;
	int height = 0;
	if (!decor->contentSize(configuration, frame, &width, &height))
		width = height = 0;
	libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
	if (!decor->windowState(configuration, &state))
		state = LIBDECOR_WINDOW_STATE_NONE;
	self->fPendingWidth = width;
	self->fPendingHeight = height;
	self->fPendingFullScreen = (state & LIBDECOR_WINDOW_STATE_FULLSCREEN) != 0;
	self->fPendingActivated = (state & LIBDECOR_WINDOW_STATE_ACTIVE) != 0;
	self->fPendingSized = (state & (LIBDECOR_WINDOW_STATE_MAXIMIZED
		| LIBDECOR_WINDOW_STATE_TILED_LEFT | LIBDECOR_WINDOW_STATE_TILED_RIGHT
		| LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM)) != 0;
	self->_Configure(configuration);
}

void
WaylandWindow::_DecorClose(libdecor_frame*, void* data)
{
	_ToplevelClose(data, nullptr);
}

void
WaylandWindow::_DecorCommit(libdecor_frame*, void* data)
{
	// The frame's parts changed: they show with the next commit of the window's surface.
	auto* self = static_cast<WaylandWindow*>(data);
	if (self->fMapped && self->fSurface != nullptr)
		wl_surface_commit(self->fSurface);
}

void
WaylandWindow::_Configure(libdecor_configuration* configuration)
{
	bool first = !fConfigured;
	fConfigured = true;
	fNeedsCommit = true;
	if (fToplevel != nullptr || fDecorFrame != nullptr) {
		if (fPendingActivated != fActivated) {
			fActivated = fPendingActivated;
			DisplayEvent event;
			event.type = fActivated ? DisplayEventType::kActivated
				: DisplayEventType::kDeactivated;
			event.window = fId;
			event.when = DisplayTime();
			fConnection.Queue(event);
		}
		bool wasFullScreen = fFullScreenState;
		fFullScreenState = fPendingFullScreen;
		fCompositorSized = fPendingSized;
		BRect frame = fFrame;
		int32 width = fPendingWidth;
		int32 height = fPendingHeight;
		if (fFullScreenState && fFullScreenFrame) {
			frame = *fFullScreenFrame;
			if (width > 0 && height > 0) {
				fLogicalWidth = width;
				fLogicalHeight = height;
			}
		} else if (fRole != WindowRole::kNormal) {
			// An alert keeps the size it was measured at, which the compositor was told as
			// its smallest and largest.
		} else {
			if (wasFullScreen && !fFullScreenState && fFullScreenFrame) {
				// The compositor ended full screen itself: back where the window was.
				fFullScreenFrame.reset();
				frame.OffsetTo(fBeforeFullScreen.LeftTop());
			}
			if (width > 0 && height > 0) {
				fLogicalWidth = width;
				fLogicalHeight = height;
			}
			if (!fFullScreenFrame) {
				frame = FrameOf(frame.LeftTop(),
					DeviceLength(fLogicalWidth, fScale),
					DeviceLength(fLogicalHeight, fScale));
			}
		}
		// Answered (the frame's size follows the content's) before anything is drawn for it.
		_CommitDecorState(configuration);
		if (frame != fFrame) {
			fFrame = frame;
			_FitBackBuffer();
			_QueueFrameChanged();
			// Drawn anew by the kit, then committed with the answer.
			return;
		}
	}
	if (first || fFrameCallback == nullptr)
		_Commit();
	if (fNeedsCommit && fMapped) {
		// The answer goes with the next commit; nothing has changed that needs drawing.
		wl_surface_commit(fSurface);
		fNeedsCommit = false;
	}
}

void
WaylandWindow::Activate(const char* startupId, uint32)
{
	if (fConnection.IsLost() || fConnection.Activation() == nullptr)
		return;
	std::string token = startupId != nullptr ? startupId : "";
	if (!fMapped) {
		fPendingActivation = token;
		return;
	}
	_RequestActivation(token);
	fConnection.Flush();
}

void
WaylandWindow::_RequestActivation(const std::string& token)
{
	xdg_activation_v1* activation = fConnection.Activation();
	if (activation == nullptr || fSurface == nullptr)
		return;
	if (!token.empty()) {
		xdg_activation_v1_activate(activation, token.c_str(), fSurface);
		return;
	}
	// Without a launch's token the window asks for one of its own.
	if (fToken != nullptr)
		return;
	fToken = xdg_activation_v1_get_activation_token(activation);
	if (fToken == nullptr)
		return;
	static const xdg_activation_token_v1_listener kTokenListener = {.done = _TokenDone};
	xdg_activation_token_v1_add_listener(fToken, &kTokenListener, this);
	// A press's serial vouches for the request only while the keyboard is ours: the
	// compositor refuses a token for a serial of a surface that has lost the focus since.
	if (fConnection.Seat() != nullptr && fConnection.InputSerial() != 0
		&& fConnection.KeyboardFocus() != nullptr)
		xdg_activation_token_v1_set_serial(fToken, fConnection.InputSerial(), fConnection.Seat());
	xdg_activation_token_v1_set_surface(fToken, fSurface);
	xdg_activation_token_v1_set_app_id(fToken, kAppId);
	xdg_activation_token_v1_commit(fToken);
}

void
WaylandWindow::_TokenDone(void* data, xdg_activation_token_v1* token, const char* name)
{
	auto* self = static_cast<WaylandWindow*>(data);
	if (name != nullptr && name[0] != '\0' && self->fConnection.Activation() != nullptr)
		xdg_activation_v1_activate(self->fConnection.Activation(), name, self->fSurface);
	xdg_activation_token_v1_destroy(token);
	if (self->fToken == token)
		self->fToken = nullptr;
}

} // namespace BPrivate::wayland
