#ifndef _TRANSLATOR_ROSTER_H
#define _TRANSLATOR_ROSTER_H

#include "SupportDefs.h"

class BBitmap;

namespace BPrivate {
struct Translator;
}

// The translators that turn encoded images into bitmaps. Each wraps one codec library and is
// chosen by the first bytes of the data, never by a file name; the last one is a catch-all for
// the formats the desktop's pixbuf loaders know.
class BTranslatorRoster {
public:
	// A roster holding every translator built into the platform.
	BTranslatorRoster();
	~BTranslatorRoster() = default;

	BTranslatorRoster(const BTranslatorRoster&) = delete;
	BTranslatorRoster& operator=(const BTranslatorRoster&) = delete;

	// The roster used when none is given: made on first use, lives until the process ends.
	static BTranslatorRoster* Default();

	int32 CountTranslators() const;
	// A short name ("JPEG", "PNG", ...), or null for an index out of range.
	const char* TranslatorName(int32 index) const;

	// The name of the translator that would decode these bytes, or null when none would.
	const char* Identify(const void* data, size_t size) const;

	// The decoded image as a new bitmap owned by the caller, or null. The bytes are only read.
	BBitmap* Decode(const void* data, size_t size) const;
	// The same for a file's contents; null when it cannot be read.
	BBitmap* DecodeFile(const char* path) const;

private:
	const BPrivate::Translator* Find(const void* data, size_t size) const;
};

#endif
