#ifndef _TRANSLATION_UTILS_H
#define _TRANSLATION_UTILS_H

#include "SupportDefs.h"

class BBitmap;
class BTranslatorRoster;
struct entry_ref;

// Loading images through a roster of translators.
class BTranslationUtils {
public:
	BTranslationUtils() = delete;

	// The file's image as a new bitmap owned by the caller, upright (orientation metadata
	// applied), alpha premultiplied; null when the file cannot be read, no translator knows
	// its contents, or the image is malformed or too large. A null roster means the default one.
	static BBitmap* GetBitmap(const entry_ref* ref, BTranslatorRoster* roster = nullptr);
	static BBitmap* GetBitmap(const char* path, BTranslatorRoster* roster = nullptr);
};

#endif
