/*
 * Shrinks decoded pictures by a factor that the caller's Reduction picks from the full size,
 * preferring a translator's own reducing decoder where it has one.
 */
#include <utility>

#include "Bitmap.h"
#include "BitmapReduction.h"
#include "Translator.h"

namespace BPrivate {

std::unique_ptr<BBitmap>
ReduceDecoded(std::unique_ptr<BBitmap> picture, Reduction* reduction)
{
	if (picture == nullptr || reduction == nullptr)
		return picture;
	int factor = reduction->Choose(int32(picture->Bounds().right) + 1,
		int32(picture->Bounds().bottom) + 1);
	// Zero or less refuses the picture; 1 hands back the same bitmap without a copy.
	if (factor <= 0)
		return nullptr;
	if (factor == 1)
		return picture;
	std::unique_ptr<BBitmap> reduced = ReduceBitmap(*picture, factor);
	// The full picture's memory goes before the reduced one leaves the decode.
	picture.reset();
	return reduced;
}

std::unique_ptr<BBitmap>
DecodeReduced(const Translator& translator, const uint8* data, size_t size,
	Reduction* reduction)
{
	if (reduction == nullptr)
		return translator.decode(data, size);
	if (translator.decodeReduced != nullptr)
		return translator.decodeReduced(data, size, reduction);
	// A failed decode's null passes through before Choose is asked.
	return ReduceDecoded(translator.decode(data, size), reduction);
}

} // namespace BPrivate
