#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ColorConversion.h"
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
	ColorDescription colors;
};

// What the colour chunks say, in the order of precedence the format gives them: an embedded
// profile, then the sRGB chunk, then gamma and chromaticities.
void
ReadColors(png_structp png, png_infop info, ColorDescription* colors)
{
	png_charp name = nullptr;
	int compression = 0;
	png_bytep profile = nullptr;
	png_uint_32 length = 0;
	if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0
		&& profile != nullptr && length > 0 && length <= kMaxProfileSize) {
		colors->profile.assign(profile, profile + length);
		return;
	}
	if (png_get_valid(png, info, PNG_INFO_sRGB) != 0)
		return;
	png_fixed_point gamma = 0;
	bool hasGamma = png_get_gAMA_fixed(png, info, &gamma) != 0 && gamma > 0;
	png_fixed_point white[2], red[2], green[2], blue[2];
	bool hasPrimaries = png_get_cHRM_fixed(png, info, &white[0], &white[1], &red[0], &red[1],
		&green[0], &green[1], &blue[0], &blue[1]) != 0;
	if (hasPrimaries) {
		auto set = [](double* target, const png_fixed_point* source) {
			target[0] = source[0] / 100000.0;
			target[1] = source[1] / 100000.0;
		};
		ColorDescription described;
		set(described.white, white);
		set(described.red, red);
		set(described.green, green);
		set(described.blue, blue);
		// Writers often add sRGB's own values; those change nothing.
		const ColorDescription srgb;
		bool same = true;
		for (int i = 0; i < 2; i++) {
			same = same && std::abs(described.white[i] - srgb.white[i]) < 0.002
				&& std::abs(described.red[i] - srgb.red[i]) < 0.002
				&& std::abs(described.green[i] - srgb.green[i]) < 0.002
				&& std::abs(described.blue[i] - srgb.blue[i]) < 0.002;
		}
		bool sane = described.white[1] > 0 && described.red[1] > 0 && described.green[1] > 0
			&& described.blue[1] > 0;
		if (!same && sane) {
			*colors = described;
			colors->hasPrimaries = true;
		}
	}
	// A gamma of 1/2.2 is what sRGB files carry beside or instead of the sRGB chunk; it is taken
	// as the sRGB curve it stands for.
	if (hasGamma && std::abs(gamma - 45455) > 500) {
		colors->transfer = ColorDescription::Transfer::kGamma;
		colors->gamma = 100000.0 / gamma;
	}
}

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
	// The colour chunks are read too; an embedded profile is inflated up to the chunk bound.
	static const png_byte kIgnored[] = "bKGD\0eXIf\0hIST\0iTXt\0oFFs\0pCAL\0"
		"pHYs\0sBIT\0sCAL\0sPLT\0tEXt\0tIME\0zTXt";
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 13);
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
	ReadColors(png, info, &decode->colors);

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
	ConvertColors(bitmap, decode.colors);
	return Orient(std::move(decode.bitmap), decode.orientation);
}

// The header's size, the eXIf orientation and an animation's frame count (acTL), from the
// chunks before the image data.
bool
ProbePNG(const uint8* data, size_t size, ImageProbe* probe)
{
	auto read32 = [data](size_t offset) {
		return uint32(data[offset]) << 24 | uint32(data[offset + 1]) << 16
			| uint32(data[offset + 2]) << 8 | data[offset + 3];
	};
	if (size < 33 || !IdentifyPNG(data, size) || memcmp(data + 12, "IHDR", 4) != 0)
		return false;
	int64 width = read32(16);
	int64 height = read32(20);
	if (!ImageSizeAllowed(width, height))
		return false;
	probe->frames = 1;
	for (size_t offset = 8; offset + 8 <= size;) {
		size_t length = read32(offset);
		const uint8* type = data + offset + 4;
		if (length > size - offset - 8 || memcmp(type, "IDAT", 4) == 0)
			break;
		if (memcmp(type, "acTL", 4) == 0 && length >= 8)
			probe->frames = int32(std::min<uint32>(read32(offset + 8), 1u << 30));
		offset += 12 + length;
	}
	probe->turned = PNGOrientation(data, size) >= 5;
	probe->width = probe->turned ? height : width;
	probe->height = probe->turned ? width : height;
	return true;
}

} // namespace

extern const Translator kPNGTranslator = {"PNG", IdentifyPNG, DecodePNG, ProbePNG};

} // namespace BPrivate
