/*
 * Turns HEIC and AVIF data into a bitmap through libheif, and measures it without decoding.
 * Decoding and probing each open a context of their own on the caller's bytes, take the primary
 * image's handle and check its size before going further. The decoder then asks for interleaved
 * 8-bit RGB or RGBA, stores it row by row, and last corrects the colours with what ReadColors
 * finds on the handle. The library's objects are held by unique_ptr with the deleters below, so an
 * early return releases them too.
 */
#include <libheif/heif.h>

#include <cstring>
#include <limits>

#include "ColorConversion.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

struct ContextDeleter {
	void operator()(heif_context* context) const { heif_context_free(context); }
};

struct HandleDeleter {
	void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};

struct ImageDeleter {
	void operator()(heif_image* image) const { heif_image_release(image); }
};

struct OptionsDeleter {
	void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

struct NCLXDeleter {
	void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

// The colour box: an ICC profile, or primaries and transfer curve by their code points.
ColorDescription
ReadColors(const heif_image_handle* handle)
{
	ColorDescription colors;
	heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
	if (type == heif_color_profile_type_rICC || type == heif_color_profile_type_prof) {
		size_t size = heif_image_handle_get_raw_color_profile_size(handle);
		// The size comes from the file, so it is bounded before memory is set aside for it. A
		// profile that is empty, too large or unreadable leaves the description at its defaults.
		if (size > 0 && size <= kMaxProfileSize) {
			colors.profile.resize(size);
			if (heif_image_handle_get_raw_color_profile(handle, colors.profile.data()).code
				!= heif_error_Ok)
				colors.profile.clear();
		}
		return colors;
	}
	if (type != heif_color_profile_type_nclx)
		return colors;
	heif_color_profile_nclx* nclxPointer = nullptr;
	heif_error error = heif_image_handle_get_nclx_color_profile(handle, &nclxPointer);
	// The library hands out the profile also with the error for code points it does not know.
	std::unique_ptr<heif_color_profile_nclx, NCLXDeleter> nclx(nclxPointer);
	// Values that came with an error are not used, but the pointer above already owns the profile
	// and frees it.
	if (error.code != heif_error_Ok || nclx == nullptr)
		return colors;
	switch (nclx->transfer_characteristics) {
		case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
			colors.transfer = ColorDescription::Transfer::kGamma;
			colors.gamma = 2.2;
			break;
		case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
			colors.transfer = ColorDescription::Transfer::kGamma;
			colors.gamma = 2.8;
			break;
		case heif_transfer_characteristic_linear:
			colors.transfer = ColorDescription::Transfer::kGamma;
			colors.gamma = 1.0;
			break;
		// PQ and HLG are high dynamic range curves that no single gamma value describes, so they
		// are marked instead of being approximated.
		case heif_transfer_characteristic_ITU_R_BT_2100_0_PQ:
		case heif_transfer_characteristic_ITU_R_BT_2100_0_HLG:
		case heif_transfer_characteristic_SMPTE_ST_428_1:
			colors.transfer = ColorDescription::Transfer::kUnsupported;
			break;
		default:
			// sRGB, the video curves and unspecified.
			break;
	}
	// BT.709's primaries are sRGB's; unspecified ones are taken as those.
	if (nclx->color_primaries != heif_color_primaries_ITU_R_BT_709_5
		&& nclx->color_primaries != heif_color_primaries_unspecified
		&& nclx->color_primary_white_y > 0 && nclx->color_primary_red_y > 0
		&& nclx->color_primary_green_y > 0 && nclx->color_primary_blue_y > 0) {
		// Reached only when all four y values are above zero, because turning a chromaticity into
		// XYZ divides by its y. Otherwise the primaries stay unset, as for BT.709.
		colors.hasPrimaries = true;
		colors.white[0] = nclx->color_primary_white_x;
		colors.white[1] = nclx->color_primary_white_y;
		colors.red[0] = nclx->color_primary_red_x;
		colors.red[1] = nclx->color_primary_red_y;
		colors.green[0] = nclx->color_primary_green_x;
		colors.green[1] = nclx->color_primary_green_y;
		colors.blue[0] = nclx->color_primary_blue_x;
		colors.blue[1] = nclx->color_primary_blue_y;
	}
	return colors;
}

bool
IdentifyHEIF(const uint8* data, size_t size)
{
	// Twelve bytes cover the box size, "ftyp" and the major brand. Results other than a plain no
	// pass, including brands the library is unsure of or cannot decode, so a file identified here
	// can still fail in DecodeHEIF. Capping the length at 64 also keeps it within an int.
	return size >= 12 && memcmp(data + 4, "ftyp", 4) == 0
		&& heif_check_filetype(data, int(std::min<size_t>(size, 64))) != heif_filetype_no;
}

// HEIC and AVIF: the primary image, with its rotation, mirroring and crop applied by the
// library. It decodes into its own planes, so one conversion pass is unavoidable.
std::unique_ptr<BBitmap>
DecodeHEIF(const uint8* data, size_t size)
{
	std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
	if (context == nullptr)
		return nullptr;
	heif_context_set_maximum_image_size_limit(context.get(), int(kMaxImageSide));
	// The context reads from data as it goes, so the bytes must stay valid until the context is
	// freed, which happens when this function returns.
	if (heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code
		!= heif_error_Ok)
		return nullptr;
	heif_image_handle* handlePointer = nullptr;
	if (heif_context_get_primary_image_handle(context.get(), &handlePointer).code
		!= heif_error_Ok)
		return nullptr;
	std::unique_ptr<heif_image_handle, HandleDeleter> handle(handlePointer);
	// Checked on the handle, before the decoding allocates any planes.
	if (!ImageSizeAllowed(heif_image_handle_get_width(handle.get()),
			heif_image_handle_get_height(handle.get())))
		return nullptr;

	bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
	std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
	if (options == nullptr)
		return nullptr;
	// Images of 10 or 12 bits a channel come out with 8, which the 3 or 4 bytes per pixel counted
	// below rely on.
	options->convert_hdr_to_8bit = 1;
	heif_image* imagePointer = nullptr;
	if (heif_decode_image(handle.get(), &imagePointer, heif_colorspace_RGB,
			alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()).code
		!= heif_error_Ok)
		return nullptr;
	std::unique_ptr<heif_image, ImageDeleter> image(imagePointer);

	int width = heif_image_get_width(image.get(), heif_channel_interleaved);
	int height = heif_image_get_height(image.get(), heif_channel_interleaved);
	int stride = 0;
	const uint8* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved,
		&stride);
	size_t pixelBytes = alpha ? 4 : 3;
	// Rows may be padded, so the stride only has to be large enough: 101 RGB pixels need 303
	// bytes, and a stride of 320 passes while 300 does not. A negative stride is refused first, as
	// the cast to size_t would make it huge.
	if (pixels == nullptr || width <= 0 || stride < 0 || size_t(stride) < size_t(width) * pixelBytes)
		return nullptr;
	auto bitmap = NewBitmap(width, height, alpha ? B_RGBA32 : B_RGB32);
	if (bitmap == nullptr)
		return nullptr;
	// Tells StoreRGBA whether the colours are already multiplied by their alpha.
	bool premultiplied = heif_image_is_premultiplied_alpha(image.get()) != 0;
	for (int y = 0; y < height; y++) {
		const uint8* row = pixels + size_t(stride) * size_t(y);
		if (alpha)
			StoreRGBA(row, PixelRow(bitmap.get(), y), width, premultiplied);
		else
			StoreRGB(row, PixelRow(bitmap.get(), y), width);
	}
	// Works on the finished bitmap, so it has to follow the loop that fills it.
	ConvertColors(bitmap.get(), ReadColors(handle.get()));
	return bitmap;
}

// The primary image's size after its transformations, from the boxes alone. The library
// decodes into planes of its own and converts them into an interleaved image, which is then
// copied: about twice the picture beside it.
bool
ProbeHEIF(const uint8* data, size_t size, ImageProbe* probe)
{
	if (!IdentifyHEIF(data, size))
		return false;
	std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
	if (context == nullptr)
		return false;
	heif_context_set_maximum_image_size_limit(context.get(), int(kMaxImageSide));
	// Filled only by the second call in the condition below, which runs only if the first one
	// succeeded.
	heif_image_handle* handlePointer = nullptr;
	if (heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code
			!= heif_error_Ok
		|| heif_context_get_primary_image_handle(context.get(), &handlePointer).code
			!= heif_error_Ok)
		return false;
	std::unique_ptr<heif_image_handle, HandleDeleter> handle(handlePointer);
	probe->width = heif_image_handle_get_width(handle.get());
	probe->height = heif_image_handle_get_height(handle.get());
	if (!ImageSizeAllowed(probe->width, probe->height))
		return false;
	// Counts the top-level images in the file, though DecodeHEIF decodes just the primary one.
	probe->frames = heif_context_get_number_of_top_level_images(context.get());
	// A picture of 48 MB is thus put down for 96 MB of working memory on top of its own.
	probe->working = probe->PictureBytes() * 2;
	return true;
}

} // namespace

// No frame functions are listed here, unlike for GIF; OpenHere turns away a translator whose
// openFrames is null.
extern const Translator kHEIFTranslator = {"HEIF", IdentifyHEIF, DecodeHEIF, ProbeHEIF};

} // namespace BPrivate

// The library's plug-ins, loaded now: a decoder helper can load none once it is locked down.
extern "C" __attribute__((visibility("default"))) void
vimb_codec_prepare()
{
	// Null asks for the default parameters. The library counts its initialisations, and as no
	// heif_deinit follows here, this one keeps the plug-ins loaded.
	heif_init(nullptr);
}
