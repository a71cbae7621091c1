#ifndef _WAYLAND_BUFFER_H
#define _WAYLAND_BUFFER_H

#include <memory>
#include <optional>

#include "Rect.h"
#include "SupportDefs.h"

struct wl_buffer;
struct wl_shm;
typedef struct _cairo_surface cairo_surface_t;

namespace BPrivate::wayland {

// One shared-memory buffer the compositor reads from, in device pixels. The compositor holds
// it from the commit that attaches it until it releases it; until then it is not written.
class WaylandBuffer {
public:
	static std::unique_ptr<WaylandBuffer> Create(wl_shm* shm, int32 width, int32 height);
	~WaylandBuffer();

	WaylandBuffer(const WaylandBuffer&) = delete;
	WaylandBuffer& operator=(const WaylandBuffer&) = delete;

	wl_buffer* Native() const { return fBuffer; }
	int32 Width() const { return fWidth; }
	int32 Height() const { return fHeight; }
	bool IsBusy() const { return fBusy; }
	void SetBusy() { fBusy = true; }

	// What of the buffer is older than the back buffer.
	void MarkStale(BRect area);
	// Copies the stale part from the back buffer (ARGB32 of at most this size; beyond it the
	// buffer stays transparent), and says what it copied.
	std::optional<BRect> Refresh(cairo_surface_t* backBuffer);

private:
	WaylandBuffer() = default;
	static void _Release(void* data, wl_buffer*);

	wl_buffer* fBuffer = nullptr;
	uint8* fPixels = nullptr;
	size_t fSize = 0;
	int32 fWidth = 0;
	int32 fHeight = 0;
	int32 fStride = 0;
	bool fBusy = false;
	std::optional<BRect> fStale;
};

} // namespace BPrivate::wayland

#endif
