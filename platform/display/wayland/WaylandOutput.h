/*
 * Declares the owner of one wl_output proxy, with two copies of its geometry: the event handlers
 * write fPending, and Geometry() reads fDone.
 */
#ifndef _WAYLAND_OUTPUT_H
#define _WAYLAND_OUTPUT_H

#include "SupportDefs.h"
#include "WaylandScale.h"

struct wl_output;

namespace BPrivate::wayland {

// One wl_output as it last described itself.
class WaylandOutput {
public:
	// Takes over the proxy and registers this object as the handlers' data, so it has to stay at
	// one address.
	WaylandOutput(wl_output* output, uint32 name);
	~WaylandOutput();

	// A copy would release the same proxy twice.
	WaylandOutput(const WaylandOutput&) = delete;
	WaylandOutput& operator=(const WaylandOutput&) = delete;

	wl_output* Native() const { return fOutput; }
	uint32 Name() const { return fName; }
	// Position, mode (after rotation) and scale, as of the last "done".
	const OutputGeometry& Geometry() const { return fDone; }

private:
	static void _Geometry(void* data, wl_output*, int32 x, int32 y, int32, int32, int32,
		const char*, const char*, int32 transform);
	static void _Mode(void* data, wl_output*, uint32 flags, int32 width, int32 height, int32);
	static void _Done(void* data, wl_output*);
	static void _Scale(void* data, wl_output*, int32 factor);

	wl_output* fOutput;
	uint32 fName;
	OutputGeometry fPending;
	bool fRotated = false;
	// The current mode as sent, before rotation.
	int32 fModeWidth = 0;
	int32 fModeHeight = 0;
	OutputGeometry fDone;
};

} // namespace BPrivate::wayland

#endif
