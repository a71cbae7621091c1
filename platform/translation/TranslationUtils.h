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
	// The same image, for a caller that says where it will draw it: drawnAt turns the
	// bitmap's bounds into the rectangle it is drawn into. The bitmap is the whole image as
	// above (its Bounds() and, when asked for, its Bits() are the full picture's), but with
	// the default roster it is decoded only as large as drawing it there needs: an image
	// drawn reduced costs its reduced picture. What more is asked of it later (its pixels,
	// a drawing at a larger size) is decoded at once when it is asked for, from what the
	// file holds at that moment.
	static BBitmap* GetBitmap(const entry_ref* ref, BTranslatorRoster* roster,
		std::function<BRect(BRect bounds)> drawnAt);
	static BBitmap* GetBitmap(const char* path, BTranslatorRoster* roster,
		std::function<BRect(BRect bounds)> drawnAt);

	// A hint: these files are likely to be asked for soon, the most likely first. They are
	// decoded ahead with the default roster, as far as a fixed memory budget allows. Each
	// hint replaces the one before; no files (a count of 0) drops everything decoded ahead.
	// drawnAt, when given, tells where a bitmap of the given bounds would be drawn: they are
	// then decoded only as large as drawing them there needs, as GetBitmap does with it.
	static void PrefetchBitmaps(const entry_ref* refs, int32 count,
		std::function<BRect(BRect bounds)> drawnAt = nullptr);
};

#endif
