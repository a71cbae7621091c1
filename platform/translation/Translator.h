#ifndef _TRANSLATOR_H
#define _TRANSLATOR_H

#include <memory>

#include "BitmapReduction.h"
#include "SupportDefs.h"

class BBitmap;

namespace BPrivate {

class FrameReader;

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

// What an image's header declares, read without decoding any pixels.
struct ImageProbe {
	// The upright picture's size, as the decoded bitmap would have it.
	int64 width = 0;
	int64 height = 0;
	// Frames or layers where the header tells them cheaply; 0 when it does not.
	int32 frames = 0;
	// Whether turning the picture upright takes a second picture (orientations 5 to 8).
	bool turned = false;
	// What the codec holds beside the picture while it decodes (a progressive JPEG's
	// coefficients, a library's own copy of the pixels), in bytes; row-sized buffers are
	// left out.
	uint64 working = 0;
	// Set by the roster, not the translator: whether a reduced decode costs less than the
	// full one (the translator has decodeReduced).
	bool reducible = false;

	// The bytes of the picture itself, at 4 bytes a pixel.
	uint64 PictureBytes() const { return uint64(width) * uint64(height) * 4; }
	// All that decoding the image holds at once: the picture, its turned copy, the codec's
	// own buffers.
	uint64 DecodeBytes() const { return PictureBytes() * (turned ? 2 : 1) + working; }
};

// One codec library behind a few functions. identify looks at the first bytes only; decode
// gets the whole encoded image, which it only reads, and returns the upright picture or null;
// probe, where there is one, reads what the header declares (false when it cannot be read),
// at a cost that does not grow with the picture. Members after decode are optional (null
// where a translator has none).
struct Translator {
	const char* name;
	bool (*identify)(const uint8* data, size_t size);
	std::unique_ptr<BBitmap> (*decode)(const uint8* data, size_t size);
	bool (*probe)(const uint8* data, size_t size, ImageProbe* probe) = nullptr;
	// decode, reduced as the reduction chooses, where the library decodes smaller pictures
	// for less (JPEG's scaled inverse transform, WebP's scaling); elsewhere the caller
	// reduces the full picture (DecodeReduced).
	std::unique_ptr<BBitmap> (*decodeReduced)(const uint8* data, size_t size,
		Reduction* reduction) = nullptr;
	// Formats that can carry animation: whether the data holds more than one frame, from
	// its headers (cheap, no pixels decoded), and a reader of its frames, null when there is
	// none (the data must outlive the reader). The first frame is what decode gives.
	bool (*animated)(const uint8* data, size_t size) = nullptr;
	std::unique_ptr<FrameReader> (*openFrames)(const uint8* data, size_t size) = nullptr;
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
