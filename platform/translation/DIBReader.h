#ifndef _DIB_READER_H
#define _DIB_READER_H

#include <memory>

#include "SupportDefs.h"

class BBitmap;

namespace BPrivate {

// What a device-independent bitmap (the picture inside BMP files and icon entries) is, read
// from its header without touching the pixels.
struct DIBInfo {
	int32 width = 0;
	int32 height = 0;		// of the picture, without an icon's mask
	int32 bitsPerPixel = 0;
	bool topDown = false;
	uint32 compression = 0;
	size_t headerSize = 0;
};

// Reads the header at data; in an icon the stored height covers the picture and its mask.
bool ReadDIBInfo(const uint8* data, size_t size, bool icon, DIBInfo* info);

// Whether the pixels are uncompressed or in bit fields, which DecodeDIB reads.
bool DIBIsUncompressed(const DIBInfo& info);
// Whether the pixels are run-length coded (RLE8, RLE4) in bottom-up rows, which DecodeDIB
// reads outside icons: skipped pixels are transparent.
bool DIBIsRunLength(const DIBInfo& info);

// The picture of a DIB whose header is at data (size bytes from there to the end of what may
// be read) and whose pixels start pixelOffset bytes after the header's start, or right after
// the header, masks and palette when pixelOffset is 0. In an icon, 32-bit pixels carry alpha
// and the AND mask after the pixels marks transparent pixels; in a file, the fourth byte of
// plain 32-bit pixels is unused. Null when anything lies outside the range.
std::unique_ptr<BBitmap> DecodeDIB(const uint8* data, size_t size, size_t pixelOffset, bool icon);

} // namespace BPrivate

#endif
