// A codec module converts colours through the loading program's colour management, so that
// the output profile and the cached transforms stay one per process.
#include "ColorConversion.h"

namespace BPrivate {

namespace {

ConvertColorsFunction sConvert = nullptr;

} // namespace

bool
ConvertColors(BBitmap* bitmap, const ColorDescription& description, PixelLayout layout)
{
	return sConvert != nullptr && sConvert(bitmap, description, layout);
}

} // namespace BPrivate

extern "C" __attribute__((visibility("default"))) void
vimb_codec_set_color_conversion(BPrivate::ConvertColorsFunction convert)
{
	BPrivate::sConvert = convert;
}
