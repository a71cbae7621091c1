#ifndef _BITMAP_H
#define _BITMAP_H

#include <memory>

#include "Rect.h"
#include "SupportDefs.h"

typedef struct _cairo_surface cairo_surface_t;

enum color_space {
	B_NO_COLOR_SPACE = 0x0000,
	B_RGB32 = 0x0008,
	B_RGBA32 = 0x2008,
};

// Pixels of one image. The pixels are 32 bits each, alpha premultiplied, in the byte order
// the drawing library uses on this machine (B, G, R, A in memory on little-endian machines),
// rows BytesPerRow() apart. B_RGB32 bitmaps keep alpha at 255.
//
// The pixels are not cleared: whoever fills a bitmap writes every pixel. Large pixel buffers
// come from a small pool that keeps recently freed memory mapped, so that stepping through
// photos does not pay for fresh pages at each image.
class BBitmap {
public:
	// No bitmap is made larger than this many pixels (1 GiB of pixels).
	static constexpr int64 kMaxPixels = int64(1) << 28;

	BBitmap(BRect bounds, color_space space = B_RGBA32);
	// Platform use: a bitmap whose pixels are the shared memory of a sealed memfd, which the
	// bitmap takes over (closed also on failure). The memory must hold bounds at the drawing
	// library's row length and stays mapped until the bitmap goes: B_BAD_VALUE otherwise.
	BBitmap(BRect bounds, color_space space, int sharedPixels);
	~BBitmap();

	BBitmap(const BBitmap&) = delete;
	BBitmap& operator=(const BBitmap&) = delete;

	// B_OK, or B_BAD_VALUE for an empty or oversized bounds, or B_NO_MEMORY.
	status_t InitCheck() const { return fStatus; }
	bool IsValid() const { return fStatus == B_OK; }

	// (0, 0, width - 1, height - 1).
	BRect Bounds() const { return fBounds; }
	color_space ColorSpace() const { return fSpace; }

	void* Bits() { return fBits; }
	const void* Bits() const { return fBits; }
	int32 BytesPerRow() const { return fBytesPerRow; }
	int32 BitsLength() const;

	// Platform use: the pixels as a drawing surface (made on first use, owned by the bitmap;
	// null when a side is longer than the drawing library's surfaces allow, 32767),
	// and a slot in which the drawing code keeps what it derives from the pixels (reduced
	// copies for fast scaled drawing). Both die with the bitmap.
	cairo_surface_t* Surface() const;
	std::shared_ptr<void>& DrawCache() const { return fDrawCache; }

	// Platform use: the memfd holding the pixels, or -1 when they are not shared. After
	// SetPixelsShared(true) every bitmap this process makes keeps its pixels in a memfd of
	// its own, so that another process can map them; the decoder helper works that way.
	int SharedPixels() const { return fSharedFD; }
	static void SetPixelsShared(bool shared);

private:
	BRect fBounds;
	color_space fSpace;
	status_t fStatus = B_NO_INIT;
	int32 fBytesPerRow = 0;
	uint8* fBits = nullptr;
	size_t fCapacity = 0;
	int fSharedFD = -1;
	mutable cairo_surface_t* fSurface = nullptr;
	mutable std::shared_ptr<void> fDrawCache;
};

#endif
