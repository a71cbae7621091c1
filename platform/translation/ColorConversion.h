#ifndef _COLOR_CONVERSION_H
#define _COLOR_CONVERSION_H

#include <vector>

#include "ColorDescription.h"

class BBitmap;

// Colour management: the translators hand over what the file says about its colours and the
// pixels are converted into the output profile (sRGB unless the screen's profile was set)
// before the bitmap leaves the decode.
namespace BPrivate {

enum class PixelLayout {
	kNative,		// the drawing format (premultiplied for B_RGBA32 bitmaps)
	kInvertedCMYK	// four bytes C, M, Y, K per pixel, 255 meaning no ink, as Adobe writes them
};

// The profile pixels are converted into: the screen's, or sRGB for null or an empty range. A
// profile that is too large, broken or not for RGB gives sRGB. Process-wide; transforms made
// for an earlier profile are dropped.
void SetOutputProfile(const void* data, size_t size);
// The output profile in use; empty for sRGB.
std::vector<uint8> OutputProfile();

// Converts the bitmap's pixels in place from what the description says into the output
// profile. False when nothing was done (sRGB into sRGB, a profile that cannot be used, a
// transform that changes no colour): the pixels are then as they were.
bool ConvertColors(BBitmap* bitmap, const ColorDescription& description,
	PixelLayout layout = PixelLayout::kNative);

// What a codec module is handed on loading, to call the program's ConvertColors.
using ConvertColorsFunction = bool (*)(BBitmap*, const ColorDescription&, PixelLayout);
// The names of the module's functions that take it, and the program's pixel source.
constexpr const char* kModuleColorEntry = "vimb_codec_set_color_conversion";
constexpr const char* kModulePixelSourceEntry = "vimb_codec_set_pixel_source";
constexpr const char* kModulePrepareEntry = "vimb_codec_prepare";

} // namespace BPrivate

#endif
