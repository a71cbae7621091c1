#ifndef _TRANSLATOR_H
#define _TRANSLATOR_H

#include <memory>

#include "SupportDefs.h"

class BBitmap;

namespace BPrivate {

class FrameReader;

// One codec library behind two functions. identify looks at the first bytes only; decode gets
// the whole encoded image, which it only reads, and returns the upright picture or null.
struct Translator {
	const char* name;
	bool (*identify)(const uint8* data, size_t size);
	std::unique_ptr<BBitmap> (*decode)(const uint8* data, size_t size);
	// Formats that can carry animation: whether the data holds more than one frame, from
	// its headers (cheap, no pixels decoded), and a reader of its frames, null when there is
	// none (the data must outlive the reader). The first frame is what decode gives.
	bool (*animated)(const uint8* data, size_t size) = nullptr;
	std::unique_ptr<FrameReader> (*openFrames)(const uint8* data, size_t size) = nullptr;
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
