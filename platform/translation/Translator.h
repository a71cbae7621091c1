#ifndef _TRANSLATOR_H
#define _TRANSLATOR_H

#include <memory>

#include "BitmapReduction.h"
#include "SupportDefs.h"

class BBitmap;

namespace BPrivate {

// How much smaller than the full picture a decode may make it. The decode calls Choose once
// it knows the full picture's upright size (orientation applied) and reduces by the factor
// it answers; it records what it did, so that the caller knows the image's real size.
struct Reduction {
	// A power of two from 1 (the full picture) to kMaxReduction, or 0 when the decode must
	// stop (the one who answers is gone).
	int (*choose)(void* context, int32 width, int32 height) = nullptr;
	void* context = nullptr;

	// Set by the decode: the full picture's upright size and the factor the result is reduced
	// by; its sides are those of the full picture divided by it, rounded up.
	int32 fullWidth = 0;
	int32 fullHeight = 0;
	int factor = 1;

	int Choose(int32 width, int32 height)
	{
		fullWidth = width;
		fullHeight = height;
		factor = choose != nullptr ? choose(context, width, height) : 1;
		// Anything but a power of two within the bounds stops the decode.
		if (factor < 1 || factor > kMaxReduction || (factor & (factor - 1)) != 0)
			factor = 0;
		return factor;
	}
};

// One codec library behind a few functions. identify looks at the first bytes only; decode
// gets the whole encoded image, which it only reads, and returns the upright picture or null.
// Members after decode are optional (null where a translator has none).
struct Translator {
	const char* name;
	bool (*identify)(const uint8* data, size_t size);
	std::unique_ptr<BBitmap> (*decode)(const uint8* data, size_t size);
	// decode, reduced as the reduction chooses, where the library decodes smaller pictures
	// for less (JPEG's scaled inverse transform, WebP's scaling); elsewhere the caller
	// reduces the full picture (DecodeReduced).
	std::unique_ptr<BBitmap> (*decodeReduced)(const uint8* data, size_t size,
		Reduction* reduction) = nullptr;
};

// The translator's picture, reduced as the reduction chooses: by the translator's own
// decodeReduced, else by a full decode and one reduction of its result. A null reduction
// means the full picture.
std::unique_ptr<BBitmap> DecodeReduced(const Translator& translator, const uint8* data,
	size_t size, Reduction* reduction);
// The full picture made smaller as the reduction chooses, for translators without a
// reduced decode of their own; null for a null picture or a reduction that stopped.
std::unique_ptr<BBitmap> ReduceDecoded(std::unique_ptr<BBitmap> picture, Reduction* reduction);

extern const Translator kJPEGTranslator;
extern const Translator kPNGTranslator;
extern const Translator kGIFTranslator;
extern const Translator kWebPTranslator;
extern const Translator kTIFFTranslator;
extern const Translator kHEIFTranslator;
extern const Translator kJXLTranslator;
extern const Translator kSVGTranslator;
extern const Translator kBMPTranslator;
extern const Translator kICOTranslator;
extern const Translator kTGATranslator;
extern const Translator kPixbufTranslator;

} // namespace BPrivate

#endif
