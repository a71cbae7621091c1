#ifndef _TRANSLATOR_H
#define _TRANSLATOR_H

#include <memory>

#include "SupportDefs.h"

class BBitmap;

namespace BPrivate {

// One codec library behind two functions. identify looks at the first bytes only; decode gets
// the whole encoded image, which it only reads, and returns the upright picture or null.
struct Translator {
	const char* name;
	bool (*identify)(const uint8* data, size_t size);
	std::unique_ptr<BBitmap> (*decode)(const uint8* data, size_t size);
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
