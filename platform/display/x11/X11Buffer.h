#ifndef _X11_BUFFER_H
#define _X11_BUFFER_H

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

typedef struct _cairo_surface cairo_surface_t;

namespace BPrivate::x11 {

class X11Connection;

// A window's back buffer: a cairo image surface whose pixels the server reads, shared with it
// (MIT-SHM) when it offers that, else sent as a plain image.
class WindowBuffer {
public:
	explicit WindowBuffer(X11Connection& connection) : fConnection(connection) {}
	~WindowBuffer() { Free(); }
	WindowBuffer(const WindowBuffer&) = delete;
	WindowBuffer& operator=(const WindowBuffer&) = delete;

	// A new buffer of this size in place of the old one.
	void Make(int width, int height);
	void Free();

	cairo_surface_t* Surface() const { return fSurface; }
	int Width() const { return fWidth; }
	int Height() const { return fHeight; }

	// Sends the part of the buffer at left, top to the same place in window.
	void Put(Window window, GC gc, int left, int top, unsigned width, unsigned height);

private:
	X11Connection& fConnection;
	cairo_surface_t* fSurface = nullptr;
	XImage* fImage = nullptr;
	XShmSegmentInfo fShm = {};
	bool fUsesShm = false;
	int fWidth = 0;
	int fHeight = 0;
};

} // namespace BPrivate::x11

#endif
