/*
 * Keeps a window's pixels in a cairo surface and wraps the same memory in an XImage, so no copy is
 * needed between drawing and sending. Make picks the memory: a shared segment while the
 * connection's fShm is set, else memory that cairo owns. fUsesShm records the choice, and Put and
 * Free follow it. Put needs a Make before it, and Free leaves the object ready for another Make.
 */
#include "X11Buffer.h"

#include <X11/Xutil.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "X11Connection.h"
#include "X11Xlib.h"

namespace BPrivate::x11 {

void
WindowBuffer::Make(int width, int height)
{
	// Also resets fUsesShm, which the code below reads to learn whether the new segment was
	// attached.
	Free();
	Display* display = fConnection.fDisplay;
	if (fConnection.fShm) {
		fImage = XShmCreateImage(display, fConnection.fVisual, unsigned(fConnection.fDepth),
			ZPixmap, nullptr, &fShm, unsigned(width), unsigned(height));
		// Cairo's ARGB32 pixels take 32 bits, so an image of another size cannot share its memory
		// with the surface.
		if (fImage != nullptr && fImage->bits_per_pixel == 32) {
			fShm.shmid = shmget(IPC_PRIVATE, size_t(fImage->bytes_per_line) * size_t(height),
				IPC_CREAT | 0600);
			void* memory = fShm.shmid >= 0 ? shmat(fShm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
			if (memory != reinterpret_cast<void*>(-1)) {
				fShm.shmaddr = fImage->data = static_cast<char*>(memory);
				fShm.readOnly = False;
				// A refused attach arrives as an asynchronous error: clear the old one first, then
				// let XSync wait until the server has handled the request.
				ClearLastError();
				XShmAttach(display, &fShm);
				XSync(display, False);
				// Freed by the system once both sides have let go of it.
				shmctl(fShm.shmid, IPC_RMID, nullptr);
				if (LastError() == 0) {
					fUsesShm = true;
				} else {
					shmdt(memory);
					fImage->data = nullptr;
				}
			} else if (fShm.shmid >= 0) {
				shmctl(fShm.shmid, IPC_RMID, nullptr);
			}
		}
		if (!fUsesShm) {
			// A server that cannot share memory with us (remote, or refused): plain images.
			if (fImage != nullptr)
				XDestroyImage(fImage);
			fImage = nullptr;
			// Cleared for the whole connection, so later buffers go straight to plain images.
			fConnection.fShm = false;
		}
	}
	if (fUsesShm) {
		fSurface = cairo_image_surface_create_for_data(
			reinterpret_cast<unsigned char*>(fImage->data), CAIRO_FORMAT_ARGB32, width, height,
			fImage->bytes_per_line);
	} else {
		fSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
		fImage = XCreateImage(display, fConnection.fVisual, unsigned(fConnection.fDepth),
			ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(fSurface)),
			unsigned(width), unsigned(height), 32, cairo_image_surface_get_stride(fSurface));
	}
	fWidth = width;
	fHeight = height;
}

void
WindowBuffer::Free()
{
	if (fSurface != nullptr) {
		cairo_surface_destroy(fSurface);
		fSurface = nullptr;
	}
	if (fImage == nullptr)
		return;
	if (fUsesShm) {
		// A lost display takes no more calls, but our own mapping of the segment still has to be
		// released.
		if (!fConnection.IsLost()) {
			XShmDetach(fConnection.fDisplay, &fShm);
			XSync(fConnection.fDisplay, False);
		}
		shmdt(fShm.shmaddr);
		fImage->data = nullptr;
		fUsesShm = false;
	} else {
		// The pixels belonged to the cairo surface.
		fImage->data = nullptr;
	}
	XDestroyImage(fImage);
	fImage = nullptr;
}

void
WindowBuffer::Put(Window window, GC gc, int left, int top, unsigned width, unsigned height)
{
	Display* display = fConnection.fDisplay;
	// Cairo may hold back drawing; the flush completes it before the pixels are read directly.
	cairo_surface_flush(fSurface);
	if (fUsesShm) {
		XShmPutImage(display, window, gc, fImage, left, top, left, top, width, height, False);
		// The server reads the shared pixels later; the next draw must not race it.
		XSync(display, False);
	} else {
		XPutImage(display, window, gc, fImage, left, top, left, top, width, height);
		XFlush(display);
	}
}

} // namespace BPrivate::x11
