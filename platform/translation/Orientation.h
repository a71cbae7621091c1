#ifndef _ORIENTATION_H
#define _ORIENTATION_H

#include <memory>

#include "SupportDefs.h"

class BBitmap;

// Orientation as EXIF and TIFF number it: 1 is upright, 2..8 say how the stored picture must be
// mirrored and turned to be shown upright.
namespace BPrivate {

// The Orientation tag of an EXIF block (a TIFF structure, with or without the "Exif\0\0"
// prefix); 1 when it has none or the block is damaged.
int ExifOrientation(const uint8* data, size_t size);

// The bitmap turned upright: the same bitmap for 1..4 (changed in place), a new one for 5..8
// (width and height swapped), null when memory is short. Values outside 1..8 count as 1.
std::unique_ptr<BBitmap> Orient(std::unique_ptr<BBitmap> bitmap, int orientation);

} // namespace BPrivate

#endif
