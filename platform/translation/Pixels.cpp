/*
 * Allocates size-checked bitmaps and turns byte samples into native 32-bit premultiplied words,
 * row by row.
 */
#include "Pixels.h"

#include <algorithm>

namespace BPrivate {

std::unique_ptr<BBitmap>
NewBitmap(int64 width, int64 height, color_space space)
{
	if (!ImageSizeAllowed(width, height))
		return nullptr;
	auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, float(width - 1), float(height - 1)),
		space);
	// Bounds are inclusive floats, so a width of 640 is stored as right edge 639; reading both
	// sides back ensures callers can index rows by the size they asked for.
	if (!bitmap->IsValid() || PixelWidth(bitmap.get()) != width
		|| PixelHeight(bitmap.get()) != height)
		return nullptr;
	return bitmap;
}

void
PremultiplyPixels(uint32* pixels, size_t count)
{
	for (size_t i = 0; i < count; i++) {
		uint32 pixel = pixels[i];
		uint32 alpha = pixel >> 24;
		if (alpha == 255)
			continue;
		// Red 200 at alpha 128 becomes 100; alpha 0 clears the whole word, colour included.
		pixels[i] = PremultipliedPixel((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff,
			alpha);
	}
}

void
StoreRGBA(const uint8* source, uint32* target, size_t count, bool premultiplied)
{
	if (premultiplied) {
		for (size_t i = 0; i < count; i++, source += 4) {
			// Colour above alpha is not a premultiplied value; keep the sums in range.
			uint32 alpha = source[3];
			target[i] = alpha << 24 | std::min<uint32>(source[0], alpha) << 16
				| std::min<uint32>(source[1], alpha) << 8 | std::min<uint32>(source[2], alpha);
		}
		return;
	}
	for (size_t i = 0; i < count; i++, source += 4)
		target[i] = PremultipliedPixel(source[0], source[1], source[2], source[3]);
}

void
StoreRGB(const uint8* source, uint32* target, size_t count)
{
	for (size_t i = 0; i < count; i++, source += 3)
		target[i] = OpaquePixel(source[0], source[1], source[2]);
}

void
FillRows(BBitmap* bitmap, int32 from, int32 to, uint32 value)
{
	int32 width = PixelWidth(bitmap);
	// Both ends are clamped to the bitmap, so rows outside it are skipped and an empty or reversed
	// range writes nothing.
	for (int32 y = std::max(from, int32(0)); y < std::min(to, PixelHeight(bitmap)); y++)
		std::fill_n(PixelRow(bitmap, y), width, value);
}

} // namespace BPrivate
