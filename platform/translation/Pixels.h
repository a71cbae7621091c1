#ifndef _PIXELS_H
#define _PIXELS_H

#include <memory>

#include "Bitmap.h"

// What every translator shares: the size bounds and the drawing format's pixels, each held as
// one native 32-bit word (alpha in the top byte, then red, green, blue; premultiplied).
namespace BPrivate {

// Bounds checked before any large allocation: 256 million pixels (1 GiB of pixels) in all and
// 262144 pixels a side, enough for stitched panoramas and long scans.
constexpr int64 kMaxImageSide = 1 << 18;
constexpr int64 kMaxImagePixels = BBitmap::kMaxPixels;

inline bool
ImageSizeAllowed(int64 width, int64 height)
{
	return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide
		&& width * height <= kMaxImagePixels;
}

// A bitmap of that size, or null when the size is out of bounds or memory is short. Its pixels
// are not cleared.
std::unique_ptr<BBitmap> NewBitmap(int64 width, int64 height, color_space space = B_RGBA32);

inline uint32*
PixelRow(BBitmap* bitmap, int32 y)
{
	return reinterpret_cast<uint32*>(static_cast<uint8*>(bitmap->Bits())
		+ size_t(bitmap->BytesPerRow()) * size_t(y));
}

inline int32
PixelWidth(const BBitmap* bitmap)
{
	return int32(bitmap->Bounds().right) + 1;
}

inline int32
PixelHeight(const BBitmap* bitmap)
{
	return int32(bitmap->Bounds().bottom) + 1;
}

// value * alpha / 255, rounded.
inline uint32
MultiplyAlpha(uint32 value, uint32 alpha)
{
	uint32 t = value * alpha + 128;
	return (t + (t >> 8)) >> 8;
}

inline uint32
OpaquePixel(uint32 red, uint32 green, uint32 blue)
{
	return 0xff000000u | red << 16 | green << 8 | blue;
}

inline uint32
PremultipliedPixel(uint32 red, uint32 green, uint32 blue, uint32 alpha)
{
	if (alpha == 255)
		return OpaquePixel(red, green, blue);
	if (alpha == 0)
		return 0;
	return alpha << 24 | MultiplyAlpha(red, alpha) << 16 | MultiplyAlpha(green, alpha) << 8
		| MultiplyAlpha(blue, alpha);
}

// Premultiplies pixels that are already in the drawing format's order but straight alpha.
void PremultiplyPixels(uint32* pixels, size_t count);

// Bytes R, G, B, A (straight alpha) to the drawing format.
void StoreRGBA(const uint8* source, uint32* target, size_t count, bool premultiplied = false);
// Bytes R, G, B to the drawing format.
void StoreRGB(const uint8* source, uint32* target, size_t count);

// Fills rows [from, to) with one pixel value (0 is transparent).
void FillRows(BBitmap* bitmap, int32 from, int32 to, uint32 value = 0);

} // namespace BPrivate

#endif
