#ifndef _DECODE_TO_SHOW_H
#define _DECODE_TO_SHOW_H

#include <functional>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "Rect.h"

class BTranslatorRoster;

namespace BPrivate {

// Where a bitmap of the given bounds will be drawn.
using Placement = std::function<BRect(BRect bounds)>;

// The file's image, decoded only as large as drawing it where placement says needs: the
// full bitmap where drawing needs it whole (or with no placement), otherwise a bitmap of the
// full picture's bounds kept without its pixels, the reduced picture being the reduced copy
// that drawing it there uses. What more is asked of it later (its pixels, a drawing at a
// larger size) is decoded then, at that size, from what the file holds at that moment.
// Null when the file cannot be decoded.
std::unique_ptr<BBitmap> DecodeToShow(const BTranslatorRoster& roster, const std::string& path,
	const Placement& placement);

// What brings back the pixels of a bitmap of the file kept without them, at the reduction
// asked for, from what the file holds then.
BBitmap::PixelRestorer RestorerFor(const BTranslatorRoster& roster, const std::string& path);

} // namespace BPrivate

#endif
