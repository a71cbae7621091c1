#ifndef _TRANSLATOR_ROSTER_H
#define _TRANSLATOR_ROSTER_H

#include <memory>

#include "SupportDefs.h"

class BBitmap;

namespace BPrivate {
struct DecoderOptions;
class DecoderPool;
struct ImageProbe;
struct Reduction;
struct Translator;
}

// The translators that turn encoded images into bitmaps. Each wraps one codec library and is
// chosen by the first bytes of the data, never by a file name; the last one is a catch-all for
// the formats the desktop's pixbuf loaders know.
//
// Files are decoded in locked-down helper processes of the platform, which a roster starts
// when it is made; where no helper can run, in this process.
class BTranslatorRoster {
public:
	// A roster holding every translator built into the platform.
	BTranslatorRoster();
	// Platform use: a roster whose helpers run as the options say.
	explicit BTranslatorRoster(const BPrivate::DecoderOptions& options);
	~BTranslatorRoster();

	BTranslatorRoster(const BTranslatorRoster&) = delete;
	BTranslatorRoster& operator=(const BTranslatorRoster&) = delete;

	// The roster used when none is given: made as the program starts (or the add-on is
	// loaded), so that its helpers are ready for the first image; lives until the process ends.
	static BTranslatorRoster* Default();

	int32 CountTranslators() const;
	// A short name ("JPEG", "PNG", ...), or null for an index out of range.
	const char* TranslatorName(int32 index) const;

	// The name of the translator that would decode these bytes, or null when none would.
	const char* Identify(const void* data, size_t size) const;

	// The decoded image as a new bitmap owned by the caller, or null. The bytes are only read,
	// in this process.
	BBitmap* Decode(const void* data, size_t size) const;
	// The same for a file's contents, decoded in a helper; null when it cannot be read. Safe
	// to call from several threads at once: each call has a helper of its own.
	BBitmap* DecodeFile(const char* path) const;
	// Platform use: the same, reduced as the reduction chooses once the full picture's size
	// is known (see Translator.h); the reduction then tells that size and the factor.
	BBitmap* DecodeFile(const char* path, BPrivate::Reduction* reduction) const;

	// Platform use: what the header of these bytes declares, read without decoding; false when
	// no translator takes them or the header cannot be read. In this process.
	bool Probe(const void* data, size_t size, BPrivate::ImageProbe* probe) const;

	// Platform use: the same for a file, read in a helper (in this process where no helper
	// runs); false when the file cannot be read or declares nothing readable.
	bool ProbeFile(const char* path, BPrivate::ImageProbe* probe) const;

	// Platform use: the helpers' processes, none when files are decoded in this process.
	BPrivate::DecoderPool* Decoders() const { return fDecoders.get(); }

private:
	const BPrivate::Translator* Find(const void* data, size_t size) const;
	BBitmap* DecodeHere(int fd, size_t size, BPrivate::Reduction* reduction) const;

	std::unique_ptr<BPrivate::DecoderPool> fDecoders;
};

#endif
