#ifndef _TRANSLATION_UTILS_H
#define _TRANSLATION_UTILS_H

#include <functional>

#include "Rect.h"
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
	// Always the file's content at the time of the call, also when it was decoded ahead.
	static BBitmap* GetBitmap(const entry_ref* ref, BTranslatorRoster* roster = nullptr);
	static BBitmap* GetBitmap(const char* path, BTranslatorRoster* roster = nullptr);

	// A hint: these files are likely to be asked for soon, the most likely first. They are
	// decoded ahead with the default roster, as far as a fixed memory budget allows. Each
	// hint replaces the one before; no files (a count of 0) drops everything decoded ahead.
	// drawnAt, when given, tells where a bitmap of the given bounds would be drawn: what
	// drawing it there needs is then made ahead too.
	static void PrefetchBitmaps(const entry_ref* refs, int32 count,
		std::function<BRect(BRect bounds)> drawnAt = nullptr);
};

#endif
