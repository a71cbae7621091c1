#ifndef _BITMAP_H
#define _BITMAP_H

#include <functional>
#include <memory>

#include "Rect.h"
#include "SupportDefs.h"

typedef struct _cairo_surface cairo_surface_t;

namespace BPrivate {
class PageFiller;
}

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
// photos does not pay for fresh pages at each image; fresh memory has its pages mapped by
// another thread meanwhile, so that the decoder writing the pixels seldom waits for them.
class BBitmap {
public:
	// No bitmap is made larger than this many pixels (1 GiB of pixels).
	static constexpr int64 kMaxPixels = int64(1) << 28;

	// Platform use: pixels in memory shared with another process, mapped at bits, capacity
	// bytes long, a memfd's descriptor with them; id names the buffer between the two.
	struct SharedBuffer {
		uint8* bits = nullptr;
		size_t capacity = 0;
		int fd = -1;
		uint32 id = 0;
		// Pages not yet in memory: the bitmap has them mapped ahead while it is filled.
		bool fresh = false;
	};
	// Platform use: where shared buffers come from and go back to when their bitmap goes.
	class PixelSource {
	public:
		virtual ~PixelSource() = default;
		virtual bool Take(size_t size, SharedBuffer* buffer) = 0;
		virtual void Give(const SharedBuffer& buffer) = 0;
	};

	BBitmap(BRect bounds, color_space space = B_RGBA32);
	// Platform use: a bitmap over a shared buffer, given back to owner when the bitmap goes
	// (also when the buffer is too small for bounds, which makes the bitmap B_BAD_VALUE).
	BBitmap(BRect bounds, color_space space, const SharedBuffer& buffer,
		std::shared_ptr<PixelSource> owner);
	~BBitmap();

	BBitmap(const BBitmap&) = delete;
	BBitmap& operator=(const BBitmap&) = delete;

	// B_OK, or B_BAD_VALUE for an empty or oversized bounds, or B_NO_MEMORY.
	status_t InitCheck() const { return fStatus; }
	bool IsValid() const { return fStatus == B_OK; }

	// (0, 0, width - 1, height - 1).
	BRect Bounds() const { return fBounds; }
	color_space ColorSpace() const { return fSpace; }

	// Null only when the pixels of a bitmap kept without them could not be brought back,
	// which leaves the bitmap B_NO_MEMORY.
	void* Bits()
	{
		_RestorePixels();
		return fBits;
	}
	const void* Bits() const
	{
		const_cast<BBitmap*>(this)->_RestorePixels();
		return fBits;
	}
	int32 BytesPerRow() const { return fBytesPerRow; }
	int32 BitsLength() const;

	// Platform use: the pixels as a drawing surface (made on first use, owned by the bitmap;
	// null when a side is longer than the drawing library's surfaces allow, 32767),
	// and a slot in which the drawing code keeps what it derives from the pixels (reduced
	// copies for fast scaled drawing). Both die with the bitmap.
	cairo_surface_t* Surface() const;
	std::shared_ptr<void>& DrawCache() const { return fDrawCache; }

	// Platform use: the memfd holding the pixels and the buffer's id, -1 and 0 when they are
	// not shared. While a process-wide source is set, every bitmap made takes its pixels from
	// it; the decoder helper works that way. Null sets the ordinary memory back.
	int SharedPixels() const { return fShared.fd; }
	uint32 SharedBufferID() const { return fShared.id; }
	static void SetPixelSource(std::shared_ptr<PixelSource> source);
	// The distance between rows of a bitmap this wide: what the drawing library wants for
	// its 32-bit surfaces; -1 for a width it cannot take.
	static int32 BytesPerRowFor(int32 width);
	static std::shared_ptr<PixelSource> CurrentPixelSource();

	// Platform use: brings back the pixels of a bitmap kept without them, reduced by a power
	// of two (1: the pixels themselves): a bitmap of the kept one's bounds divided by factor
	// (rounded up), or null. For factor 1 a bitmap of other bounds means the image is no
	// longer the one kept (its file changed): the kept bitmap then takes those bounds.
	using PixelRestorer = std::function<std::unique_ptr<BBitmap>(const BBitmap& kept,
		int factor)>;
	// Platform use: a bitmap of the source's bounds that holds what drawing derived from the
	// source's pixels (its draw cache) but not the pixels, which the first call that wants
	// them has brought back by restore. An image drawn scaled is thus kept for the price of
	// its reduced copy. Like every bitmap, used by one thread at a time.
	static std::unique_ptr<BBitmap> WithoutPixels(const BBitmap& source, PixelRestorer restore);
	// Platform use: the same for an image known only by its bounds and colour space, which
	// the caller gives a reduced copy to draw from.
	static std::unique_ptr<BBitmap> WithoutPixels(BRect bounds, color_space space,
		PixelRestorer restore);
	bool HasPixels() const { return fBits != nullptr; }
	// Platform use: for a bitmap kept without its pixels, its picture reduced by factor,
	// brought back by its restorer without bringing back the pixels; null otherwise.
	std::unique_ptr<BBitmap> ReducedPixels(int factor) const;
	// Platform use: called with the bitmap as it goes, before anything of it is freed.
	using Farewell = std::function<void(const BBitmap& leaving)>;
	void SetFarewell(Farewell farewell) { fFarewell = std::move(farewell); }
	// Platform use: the bitmap is the first frame of an image that has more.
	void SetAnimated(bool animated) { fAnimated = animated; }
	bool IsAnimated() const { return fAnimated; }

private:
	void _RestorePixels()
	{
		if (fBits == nullptr && fRestore != nullptr)
			_BringBackPixels();
	}
	void _BringBackPixels();

	BRect fBounds;
	color_space fSpace;
	status_t fStatus = B_NO_INIT;
	int32 fBytesPerRow = 0;
	uint8* fBits = nullptr;
	size_t fCapacity = 0;
	SharedBuffer fShared;
	std::shared_ptr<PixelSource> fOwner;
	// Made by Surface(), which alone needs the drawing library: the decoder helpers, which
	// never draw, do without it.
	mutable std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> fSurface{nullptr,
		nullptr};
	mutable std::shared_ptr<void> fDrawCache;
	// Maps the pages of fresh pixel memory ahead of whoever fills them.
	std::unique_ptr<BPrivate::PageFiller> fPageFiller;
	PixelRestorer fRestore;
	Farewell fFarewell;
	bool fAnimated = false;
};

#endif
