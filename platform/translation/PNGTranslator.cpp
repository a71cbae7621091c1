#include <png.h>

#include <cstring>

#include "Orientation.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

// Ancillary chunks kept and the largest one read into memory (text, profiles, eXIf).
constexpr png_uint_32 kMaxChunks = 256;
constexpr png_alloc_size_t kMaxChunkBytes = 8 << 20;

// Everything that must survive a longjmp out of the library lives here, not in locals.
struct PNGDecode {
	const uint8* data = nullptr;
	size_t size = 0;
	size_t offset = 0;
	std::unique_ptr<BBitmap> bitmap;
	int32 rowsDone = 0;
	bool interlaced = false;
	bool alpha = false;
	int orientation = 1;
};

// The orientation in an eXIf chunk before the image data, read where it lies in the file.
int
PNGOrientation(const uint8* data, size_t size)
{
	auto read32 = [data](size_t offset) {
		return uint32(data[offset]) << 24 | uint32(data[offset + 1]) << 16
			| uint32(data[offset + 2]) << 8 | data[offset + 3];
	};
	size_t offset = 8;
	while (offset + 8 <= size) {
		size_t length = read32(offset);
		const uint8* type = data + offset + 4;
		if (length > size - offset - 8 || memcmp(type, "IDAT", 4) == 0)
			return 1;
		if (memcmp(type, "eXIf", 4) == 0)
			return ExifOrientation(data + offset + 8, length);
		offset += 12 + length;
	}
	return 1;
}

bool
IdentifyPNG(const uint8* data, size_t size)
{
	return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

void
ReadData(png_structp png, png_bytep target, size_t length)
{
	PNGDecode* decode = static_cast<PNGDecode*>(png_get_io_ptr(png));
	if (length > decode->size - decode->offset)
		png_error(png, "data cut short");
	memcpy(target, decode->data + decode->offset, length);
	decode->offset += length;
}

[[noreturn]] void
OnError(png_structp png, png_const_charp)
{
	png_longjmp(png, 1);
}

void
OnWarning(png_structp, png_const_charp)
{
}

// Reads the image into decode->bitmap; false when the library gave up before the first row.
bool
ReadImage(png_structp png, png_infop info, PNGDecode* decode)
{
	if (setjmp(png_jmpbuf(png)))
		return decode->bitmap != nullptr && decode->rowsDone > 0;

	png_set_user_limits(png, png_uint_32(kMaxImageSide), png_uint_32(kMaxImageSide));
	png_set_chunk_cache_max(png, kMaxChunks);
	png_set_chunk_malloc_max(png, kMaxChunkBytes);
	// Only transparency is read from the ancillary chunks. The library allocates others at
	// their declared length (up to 2 GiB), and inflates text; skipped, they cost nothing.
	static const png_byte kIgnored[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0"
		"pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 17);
	png_set_read_fn(png, decode, ReadData);
	png_read_info(png, info);

	png_uint_32 width;
	png_uint_32 height;
	int depth;
	int colorType;
	int interlace;
	png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
	if (!ImageSizeAllowed(width, height))
		return false;

	decode->alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0
		|| png_get_valid(png, info, PNG_INFO_tRNS) != 0;
	if (colorType == PNG_COLOR_TYPE_PALETTE)
		png_set_palette_to_rgb(png);
	if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
		png_set_expand_gray_1_2_4_to_8(png);
	if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
		png_set_tRNS_to_alpha(png);
	if (depth == 16)
		png_set_scale_16(png);
	if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
		png_set_gray_to_rgb(png);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	png_set_bgr(png);
	if (!decode->alpha)
		png_set_filler(png, 0xff, PNG_FILLER_AFTER);
#else
	if (decode->alpha)
		png_set_swap_alpha(png);
	else
		png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
#endif
	int passes = png_set_interlace_handling(png);
	png_read_update_info(png, info);
	if (png_get_rowbytes(png, info) != size_t(width) * 4)
		return false;

	decode->bitmap = NewBitmap(width, height);
	if (decode->bitmap == nullptr)
		return false;
	BBitmap* bitmap = decode->bitmap.get();
	decode->interlaced = passes > 1;
	if (decode->interlaced) {
		// Later passes fill in pixels between the earlier ones; a cut-off file leaves gaps.
		FillRows(bitmap, 0, int32(height));
		for (int pass = 0; pass < passes; pass++) {
			for (png_uint_32 y = 0; y < height; y++) {
				png_read_row(png, reinterpret_cast<png_bytep>(PixelRow(bitmap, y)), nullptr);
				decode->rowsDone++;
			}
		}
		return true;
	}
	for (png_uint_32 y = 0; y < height; y++) {
		uint32* row = PixelRow(bitmap, y);
		png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
		// While the row is still in the cache.
		if (decode->alpha)
			PremultiplyPixels(row, width);
		decode->rowsDone = int32(y) + 1;
	}
	return true;
}

std::unique_ptr<BBitmap>
DecodePNG(const uint8* data, size_t size)
{
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
	if (png == nullptr)
		return nullptr;
	png_infop info = png_create_info_struct(png);
	PNGDecode decode;
	decode.data = data;
	decode.size = size;
	decode.orientation = PNGOrientation(data, size);
	bool done = info != nullptr && ReadImage(png, info, &decode);
	png_destroy_read_struct(&png, &info, nullptr);
	if (!done)
		return nullptr;

	BBitmap* bitmap = decode.bitmap.get();
	if (decode.interlaced) {
		if (decode.alpha) {
			for (int32 y = 0; y < PixelHeight(bitmap); y++)
				PremultiplyPixels(PixelRow(bitmap, y), PixelWidth(bitmap));
		}
	} else {
		// What a cut-off file did not give stays transparent.
		FillRows(bitmap, decode.rowsDone, PixelHeight(bitmap));
	}
	return Orient(std::move(decode.bitmap), decode.orientation);
}

} // namespace

extern const Translator kPNGTranslator = {"PNG", IdentifyPNG, DecodePNG};

} // namespace BPrivate
