#ifndef _TRANSLATOR_H
#define _TRANSLATOR_H

#include <memory>

#include "SupportDefs.h"

class BBitmap;

namespace BPrivate {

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

	// The bytes of the picture itself, at 4 bytes a pixel.
	uint64 PictureBytes() const { return uint64(width) * uint64(height) * 4; }
	// All that decoding the image holds at once: the picture, its turned copy, the codec's
	// own buffers.
	uint64 DecodeBytes() const { return PictureBytes() * (turned ? 2 : 1) + working; }
};

// One codec library behind a few functions. identify looks at the first bytes only; decode
// gets the whole encoded image, which it only reads, and returns the upright picture or null;
// probe, where there is one, reads what the header declares (false when it cannot be read),
// at a cost that does not grow with the picture.
struct Translator {
	const char* name;
	bool (*identify)(const uint8* data, size_t size);
	std::unique_ptr<BBitmap> (*decode)(const uint8* data, size_t size);
	bool (*probe)(const uint8* data, size_t size, ImageProbe* probe) = nullptr;
};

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
