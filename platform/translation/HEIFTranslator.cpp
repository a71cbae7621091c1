#include <libheif/heif.h>

#include <cstring>
#include <limits>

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

bool
IdentifyHEIF(const uint8* data, size_t size)
{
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
	if (heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code
		!= heif_error_Ok)
		return nullptr;
	heif_image_handle* handlePointer = nullptr;
	if (heif_context_get_primary_image_handle(context.get(), &handlePointer).code
		!= heif_error_Ok)
		return nullptr;
	std::unique_ptr<heif_image_handle, HandleDeleter> handle(handlePointer);
	if (!ImageSizeAllowed(heif_image_handle_get_width(handle.get()),
			heif_image_handle_get_height(handle.get())))
		return nullptr;

	bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
	std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
	if (options == nullptr)
		return nullptr;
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
	if (pixels == nullptr || width <= 0 || stride < 0 || size_t(stride) < size_t(width) * pixelBytes)
		return nullptr;
	auto bitmap = NewBitmap(width, height, alpha ? B_RGBA32 : B_RGB32);
	if (bitmap == nullptr)
		return nullptr;
	bool premultiplied = heif_image_is_premultiplied_alpha(image.get()) != 0;
	for (int y = 0; y < height; y++) {
		const uint8* row = pixels + size_t(stride) * size_t(y);
		if (alpha)
			StoreRGBA(row, PixelRow(bitmap.get(), y), width, premultiplied);
		else
			StoreRGB(row, PixelRow(bitmap.get(), y), width);
	}
	return bitmap;
}

} // namespace

extern const Translator kHEIFTranslator = {"HEIF", IdentifyHEIF, DecodeHEIF};

} // namespace BPrivate
