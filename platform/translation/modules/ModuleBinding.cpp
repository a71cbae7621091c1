// What a codec module takes from the program that loads it, as it is loaded: the program's
// colour management, so that the output profile and the cached transforms stay one per
// process, and the program's source of pixel memory (a decoder helper's shared buffers).
#include "Bitmap.h"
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

extern "C" __attribute__((visibility("default"))) void
vimb_codec_set_pixel_source(const std::shared_ptr<BBitmap::PixelSource>* source)
{
	BBitmap::SetPixelSource(source != nullptr ? *source : nullptr);
}
