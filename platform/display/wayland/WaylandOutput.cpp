/*
 * Gathers what a wl_output reports and publishes it in one step. Geometry, mode and scale events
 * only fill pending values; the done event copies them to fDone, so readers never see a new
 * position with an old size.
 */
#include "WaylandOutput.h"

#include <wayland-client.h>

#include <utility>

namespace BPrivate::wayland {

namespace {

// libwayland aborts on an event whose listener entry is null, so unused events need a function
// too.
void
Ignore(void*, wl_output*, const char*)
{
}

} // namespace

WaylandOutput::WaylandOutput(wl_output* output, uint32 name)
	:
	fOutput(output),
	fName(name)
{
	static const wl_output_listener kListener = {
		.geometry = _Geometry,
		.mode = _Mode,
		.done = _Done,
		.scale = _Scale,
		.name = Ignore,
		.description = Ignore,
	};
	wl_output_add_listener(fOutput, &kListener, this);
}

WaylandOutput::~WaylandOutput()
{
	if (wl_output_get_version(fOutput) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
		wl_output_release(fOutput);
	else
		wl_output_destroy(fOutput);
}

void
WaylandOutput::_Geometry(void* data, wl_output*, int32 x, int32 y, int32, int32, int32,
	const char*, const char*, int32 transform)
{
	auto* self = static_cast<WaylandOutput*>(data);
	self->fPending.x = x;
	self->fPending.y = y;
	self->fRotated = transform == WL_OUTPUT_TRANSFORM_90 || transform == WL_OUTPUT_TRANSFORM_270
		|| transform == WL_OUTPUT_TRANSFORM_FLIPPED_90
		|| transform == WL_OUTPUT_TRANSFORM_FLIPPED_270;
}

void
WaylandOutput::_Mode(void* data, wl_output*, uint32 flags, int32 width, int32 height, int32)
{
	auto* self = static_cast<WaylandOutput*>(data);
	// An output may also list modes it is not using.
	if ((flags & WL_OUTPUT_MODE_CURRENT) == 0)
		return;
	self->fModeWidth = width;
	self->fModeHeight = height;
}

void
WaylandOutput::_Done(void* data, wl_output*)
{
	auto* self = static_cast<WaylandOutput*>(data);
	self->fPending.width = self->fModeWidth;
	self->fPending.height = self->fModeHeight;
	// Modes are given unrotated: 1920x1080 turned by 90 degrees becomes 1080x1920. Only the copy
	// is swapped, so a later done without a new mode still starts from the right values.
	if (self->fRotated)
		std::swap(self->fPending.width, self->fPending.height);
	self->fDone = self->fPending;
}

void
WaylandOutput::_Scale(void* data, wl_output*, int32 factor)
{
	auto* self = static_cast<WaylandOutput*>(data);
	self->fPending.scale = factor >= 1 && factor <= 16 ? factor : 1;
}

} // namespace BPrivate::wayland
