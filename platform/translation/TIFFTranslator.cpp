// Its old integer names would clash with the platform's own.
#define TIFF_DISABLE_DEPRECATED
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ColorConversion.h"
#include "Orientation.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

// The largest single buffer the library may take for a strip or tile.
constexpr tmsize_t kMaxAllocation = tmsize_t(512) << 20;

struct TIFFSource {
	const uint8* data;
	size_t size;
	size_t offset = 0;
};

struct TIFFCloser {
	void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct OptionsDeleter {
	void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

bool
IdentifyTIFF(const uint8* data, size_t size)
{
	return size >= 4
		&& (memcmp(data, "II*\0", 4) == 0 || memcmp(data, "MM\0*", 4) == 0
			|| memcmp(data, "II+\0", 4) == 0 || memcmp(data, "MM\0+", 4) == 0);
}

tmsize_t
ReadProc(thandle_t handle, void* target, tmsize_t length)
{
	TIFFSource* source = static_cast<TIFFSource*>(handle);
	if (length < 0)
		return -1;
	size_t count = std::min(size_t(length), source->size - source->offset);
	memcpy(target, source->data + source->offset, count);
	source->offset += count;
	return tmsize_t(count);
}

tmsize_t
WriteProc(thandle_t, void*, tmsize_t)
{
	return -1;
}

toff_t
SeekProc(thandle_t handle, toff_t offset, int whence)
{
	TIFFSource* source = static_cast<TIFFSource*>(handle);
	uint64 base = whence == SEEK_CUR ? source->offset : whence == SEEK_END ? source->size : 0;
	uint64 target = base + offset;
	if (target < base && whence != SEEK_SET)
		return toff_t(-1);
	// Past the end reads nothing, as with a file.
	source->offset = size_t(std::min<uint64>(target, source->size));
	return target;
}

int
CloseProc(thandle_t)
{
	return 0;
}

toff_t
SizeProc(thandle_t handle)
{
	return static_cast<TIFFSource*>(handle)->size;
}

int
MapProc(thandle_t handle, void** base, toff_t* size)
{
	TIFFSource* source = static_cast<TIFFSource*>(handle);
	*base = const_cast<uint8*>(source->data);
	*size = source->size;
	return 1;
}

void
UnmapProc(thandle_t, void*, toff_t)
{
}

// Damaged files are common; their messages would only fill the terminal.
int
IgnoreMessage(TIFF*, void*, const char*, const char*, va_list)
{
	return 1;
}

// Whether the first extra sample is alpha of no declared kind, which the library passes on as
// premultiplied although writers almost always mean straight alpha.
bool
UnspecifiedAlpha(TIFF* tiff)
{
	uint16_t count = 0;
	uint16_t* kinds = nullptr;
	return TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 && count > 0
		&& kinds != nullptr && kinds[0] == EXTRASAMPLE_UNSPECIFIED;
}

// The library packs red in the low byte; the drawing format wants blue there. Alpha comes
// premultiplied unless straight says otherwise.
void
SwapRedBlue(BBitmap* bitmap, bool straight)
{
	int32 width = PixelWidth(bitmap);
	for (int32 y = 0; y < PixelHeight(bitmap); y++) {
		uint32* row = PixelRow(bitmap, y);
		for (int32 x = 0; x < width; x++) {
			uint32 pixel = row[x];
			row[x] = (pixel & 0xff00ff00u) | (pixel & 0xff) << 16 | ((pixel >> 16) & 0xff);
		}
		if (straight)
			PremultiplyPixels(row, width);
	}
}

// The embedded profile, when there is one within bounds.
ColorDescription
ReadColors(TIFF* tiff)
{
	ColorDescription colors;
	uint32_t profileSize = 0;
	void* profile = nullptr;
	if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) == 1
		&& profile != nullptr && profileSize > 0 && profileSize <= kMaxProfileSize) {
		const uint8* bytes = static_cast<const uint8*>(profile);
		colors.profile.assign(bytes, bytes + profileSize);
	}
	return colors;
}

// 16-bit CMYK in strips, which the RGBA reader refuses: the inks in 8 bits, through the
// profile when the file has one, else by the plain formula.
std::unique_ptr<BBitmap>
DecodeCMYK16(TIFF* tiff)
{
	uint32_t width = 0;
	uint32_t height = 0;
	uint16_t samples = 0;
	uint16_t planar = PLANARCONFIG_CONTIG;
	TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
	TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
	if (samples < 4 || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tiff)
		|| !ImageSizeAllowed(width, height)
		|| TIFFScanlineSize64(tiff) < uint64(width) * samples * 2)
		return nullptr;
	auto bitmap = NewBitmap(width, height, B_RGB32);
	if (bitmap == nullptr)
		return nullptr;
	std::vector<uint16_t> line(size_t(TIFFScanlineSize64(tiff) + 1) / 2);
	for (uint32_t y = 0; y < height; y++) {
		if (TIFFReadScanline(tiff, line.data(), y, 0) < 0)
			return nullptr;
		uint8* target = reinterpret_cast<uint8*>(PixelRow(bitmap.get(), int32(y)));
		for (uint32_t x = 0; x < width; x++) {
			// Inverted, as the conversion below takes inks.
			for (int ink = 0; ink < 4; ink++)
				target[x * 4 + ink] = uint8(255 - (line[size_t(x) * samples + ink] >> 8));
		}
	}
	if (ConvertColors(bitmap.get(), ReadColors(tiff), PixelLayout::kInvertedCMYK))
		return bitmap;
	for (uint32_t y = 0; y < height; y++) {
		uint32* row = PixelRow(bitmap.get(), int32(y));
		const uint8* bytes = reinterpret_cast<const uint8*>(row);
		for (uint32_t x = 0; x < width; x++, bytes += 4) {
			uint32 key = bytes[3];
			row[x] = OpaquePixel(MultiplyAlpha(bytes[0], key), MultiplyAlpha(bytes[1], key),
				MultiplyAlpha(bytes[2], key));
		}
	}
	return bitmap;
}

bool
IsCMYK16(TIFF* tiff)
{
	uint16_t photometric = 0;
	uint16_t bits = 0;
	uint16_t inks = INKSET_CMYK;
	TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
	return TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1
		&& photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK
		&& TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits) == 1 && bits == 16;
}

// The file opened by the library, which reads the first directory; null when it cannot be.
std::unique_ptr<TIFF, TIFFCloser>
Open(TIFFSource* source)
{
	std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
	if (options == nullptr)
		return nullptr;
	TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxAllocation);
	TIFFOpenOptionsSetErrorHandlerExtR(options.get(), IgnoreMessage, nullptr);
	TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreMessage, nullptr);
	return std::unique_ptr<TIFF, TIFFCloser>(TIFFClientOpenExt("image", "r", source, ReadProc,
		WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
}

// The first page's size and orientation from its directory, and the library's buffer for a
// strip or tile (one for each sample where they are stored apart). What a strip's own
// compressed stream may claim inside (an embedded JPEG) is held to this picture's need.
bool
ProbeTIFF(const uint8* data, size_t size, ImageProbe* probe)
{
	if (!IdentifyTIFF(data, size))
		return false;
	TIFFSource source{data, size};
	std::unique_ptr<TIFF, TIFFCloser> tiff = Open(&source);
	uint32_t width = 0;
	uint32_t height = 0;
	if (tiff == nullptr || TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1
		|| TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1
		|| !ImageSizeAllowed(width, height))
		return false;
	uint16_t orientation = ORIENTATION_TOPLEFT;
	uint16_t planar = PLANARCONFIG_CONTIG;
	uint16_t samples = 1;
	TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
	TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
	TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
	uint64 block = TIFFIsTiled(tiff.get()) ? TIFFTileSize64(tiff.get())
		: TIFFStripSize64(tiff.get());
	block = std::min<uint64>(block, uint64(kMaxAllocation));
	probe->working = planar == PLANARCONFIG_SEPARATE ? block * samples : block;
	probe->turned = orientation >= ORIENTATION_LEFTTOP;
	probe->width = probe->turned ? height : width;
	probe->height = probe->turned ? width : height;
	return true;
}

// The first page, through the library's RGBA reader, which knows most photometric kinds.
std::unique_ptr<BBitmap>
DecodeTIFF(const uint8* data, size_t size)
{
	TIFFSource source{data, size};
	std::unique_ptr<TIFF, TIFFCloser> tiff = Open(&source);
	if (tiff == nullptr)
		return nullptr;

	if (IsCMYK16(tiff.get())) {
		uint16_t orientation = ORIENTATION_TOPLEFT;
		TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
		return Orient(DecodeCMYK16(tiff.get()), orientation);
	}
	char message[1024];
	if (!TIFFRGBAImageOK(tiff.get(), message))
		return nullptr;
	TIFFRGBAImage image;
	// Stop at the first damaged strip: what the library leaves in its buffer after a failed
	// read is not picture.
	if (!TIFFRGBAImageBegin(&image, tiff.get(), 1, message))
		return nullptr;
	std::unique_ptr<TIFFRGBAImage, decltype(&TIFFRGBAImageEnd)> imageGuard(&image,
		TIFFRGBAImageEnd);
	auto bitmap = NewBitmap(image.width, image.height);
	if (bitmap == nullptr || size_t(bitmap->BytesPerRow()) != size_t(image.width) * 4)
		return nullptr;
	// Rows in stored order; turning the picture upright is done below for every orientation.
	int orientation = image.orientation;
	image.req_orientation = image.orientation;
	if (!TIFFRGBAImageGet(&image, static_cast<uint32*>(bitmap->Bits()), image.width,
			image.height))
		return nullptr;
	SwapRedBlue(bitmap.get(), UnspecifiedAlpha(tiff.get()) && image.alpha == EXTRASAMPLE_ASSOCALPHA);
	// A profile for the stored inks does not describe the RGB the reader made of them; only
	// an RGB profile is used.
	ConvertColors(bitmap.get(), ReadColors(tiff.get()));
	return Orient(std::move(bitmap), orientation);
}

} // namespace

extern const Translator kTIFFTranslator = {"TIFF", IdentifyTIFF, DecodeTIFF, ProbeTIFF};

} // namespace BPrivate
