#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <vector>

#include "ColorConversion.h"
#include "FrameReader.h"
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

// The picture as stored, premultiplied: neither converted nor turned.
bool
ReadPicture(const uint8* data, size_t size, PNGDecode* decode)
{
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
	if (png == nullptr)
		return false;
	png_infop info = png_create_info_struct(png);
	decode->data = data;
	decode->size = size;
	bool done = info != nullptr && ReadImage(png, info, decode);
	png_destroy_read_struct(&png, &info, nullptr);
	if (!done)
		return false;

	BBitmap* bitmap = decode->bitmap.get();
	if (decode->interlaced) {
		if (decode->alpha) {
			for (int32 y = 0; y < PixelHeight(bitmap); y++)
				PremultiplyPixels(PixelRow(bitmap, y), PixelWidth(bitmap));
		}
	} else {
		// What a cut-off file did not give stays transparent.
		FillRows(bitmap, decode->rowsDone, PixelHeight(bitmap));
	}
	return true;
}

std::unique_ptr<BBitmap>
DecodePNG(const uint8* data, size_t size)
{
	PNGDecode decode;
	if (!ReadPicture(data, size, &decode))
		return nullptr;
	ConvertColors(decode.bitmap.get(), decode.colors);
	return Orient(std::move(decode.bitmap), PNGOrientation(data, size));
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

// APNG: the frames' chunks are found by a parser of our own and each frame's image data is
// handed to the library as a PNG of its own (the header with the frame's size, the chunks
// the picture needs, its data as IDAT). The parser is bounded: every chunk must lie wholly
// inside the file (its length at most 2^31 - 1), the chunks copied beside each frame at most
// kMaxChunks and kMaxChunkBytes together, the frames at most what acTL declares; it walks
// the file once per pass, frame by frame, and keeps nothing of a frame but the canvas and the
// area the frame's disposal may restore.

uint32
Read32(const uint8* data)
{
	return uint32(data[0]) << 24 | uint32(data[1]) << 16 | uint32(data[2]) << 8 | data[3];
}

uint16
Read16(const uint8* data)
{
	return uint16(data[0] << 8 | data[1]);
}

struct Chunk {
	const uint8* type;
	const uint8* data;
	uint32 length;
	// Where the next chunk starts.
	size_t next;

	bool Is(const char* name) const { return memcmp(type, name, 4) == 0; }
};

// The chunk at offset; false when it does not lie wholly inside the data.
bool
ChunkAt(const uint8* data, size_t size, size_t offset, Chunk* chunk)
{
	if (offset > size || size - offset < 12)
		return false;
	uint32 length = Read32(data + offset);
	if (length > 0x7fffffff || length > size - offset - 12)
		return false;
	*chunk = {data + offset + 4, data + offset + 8, length, offset + 12 + length};
	return true;
}

void
AppendChunk(std::vector<uint8>* out, const char* type, const uint8* data, uint32 length)
{
	uint8 header[8] = {uint8(length >> 24), uint8(length >> 16), uint8(length >> 8),
		uint8(length)};
	memcpy(header + 4, type, 4);
	out->insert(out->end(), header, header + 8);
	out->insert(out->end(), data, data + length);
	uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
	crc = crc32(crc, data, length);
	uint8 trailer[4] = {uint8(crc >> 24), uint8(crc >> 16), uint8(crc >> 8), uint8(crc)};
	out->insert(out->end(), trailer, trailer + 4);
}

enum { kAPNGDisposeNone, kAPNGDisposeBackground, kAPNGDisposePrevious };
enum { kAPNGBlendSource, kAPNGBlendOver };

// What an fcTL chunk says about its frame.
struct FrameControl {
	uint32 width, height, x, y;
	int32 delay;
	uint8 dispose, blend;
};

// The frame control in the chunk, false when it is damaged or its rectangle leaves the canvas.
bool
ReadFrameControl(const Chunk& chunk, uint32 canvasWidth, uint32 canvasHeight,
	FrameControl* control)
{
	if (chunk.length < 26)
		return false;
	const uint8* d = chunk.data;
	control->width = Read32(d + 4);
	control->height = Read32(d + 8);
	control->x = Read32(d + 12);
	control->y = Read32(d + 16);
	uint32 numerator = Read16(d + 20);
	uint32 denominator = Read16(d + 22);
	// A denominator of 0 means hundredths.
	if (denominator == 0)
		denominator = 100;
	control->delay = int32((numerator * 1000 + denominator / 2) / denominator);
	control->dispose = d[24];
	control->blend = d[25];
	return control->width > 0 && control->height > 0
		&& uint64(control->x) + control->width <= canvasWidth
		&& uint64(control->y) + control->height <= canvasHeight
		&& control->dispose <= kAPNGDisposePrevious && control->blend <= kAPNGBlendOver;
}

struct APNGHeader {
	uint32 width = 0;
	uint32 height = 0;
	uint32 frames = 0;
	uint32 plays = 0;
	// Whether the default image (IDAT) is the first frame.
	bool defaultIsFrame = false;
	// The chunks each frame's picture needs beside the header (palette, transparency,
	// colours), as they are in the file.
	std::vector<uint8> shared;
	size_t firstData = 0;
};

// The chunks before the image data; false for a file that is not an animation.
bool
ReadAPNGHeader(const uint8* data, size_t size, APNGHeader* header)
{
	Chunk chunk;
	if (size < 8 || png_sig_cmp(data, 0, 8) != 0 || !ChunkAt(data, size, 8, &chunk)
		|| !chunk.Is("IHDR") || chunk.length != 13)
		return false;
	header->width = Read32(chunk.data);
	header->height = Read32(chunk.data + 4);
	if (!ImageSizeAllowed(header->width, header->height))
		return false;
	bool control = false;
	uint32 copied = 0;
	for (size_t offset = chunk.next; ChunkAt(data, size, offset, &chunk); offset = chunk.next) {
		if (chunk.Is("IDAT")) {
			header->firstData = offset;
			header->defaultIsFrame = control;
			return header->frames > 0;
		}
		if (chunk.Is("acTL") && chunk.length >= 8) {
			header->frames = Read32(chunk.data);
			header->plays = std::min<uint32>(Read32(chunk.data + 4), INT32_MAX);
		} else if (chunk.Is("fcTL")) {
			control = true;
		} else if (chunk.Is("PLTE") || chunk.Is("tRNS") || chunk.Is("iCCP") || chunk.Is("sRGB")
			|| chunk.Is("gAMA") || chunk.Is("cHRM")) {
			if (++copied > kMaxChunks || header->shared.size() + chunk.length > kMaxChunkBytes)
				return false;
			header->shared.insert(header->shared.end(), chunk.type - 4, data + chunk.next);
		}
	}
	return false;
}

bool
AnimatedPNG(const uint8* data, size_t size)
{
	APNGHeader header;
	return ReadAPNGHeader(data, size, &header) && header.frames > 1;
}

class APNGFrames : public FrameReader {
public:
	APNGFrames(const uint8* data, size_t size) : fData(data), fSize(size) {}

	bool Open()
	{
		if (!ReadAPNGHeader(fData, fSize, &fHeader))
			return false;
		fCanvas = NewBitmap(fHeader.width, fHeader.height);
		if (fCanvas == nullptr)
			return false;
		FillRows(fCanvas.get(), 0, PixelHeight(fCanvas.get()));
		fOrientation = PNGOrientation(fData, fSize);
		// A default image that is the first frame has its control before it.
		fOffset = 8;
		return true;
	}

	std::unique_ptr<BBitmap> Next(int32* delay) override
	{
		*delay = 0;
		if (fDone || fFrame >= fHeader.frames)
			return nullptr;
		FrameControl control;
		std::vector<uint8> picture;
		if (!NextFramePicture(&control, &picture)) {
			fDone = true;
			return nullptr;
		}
		PNGDecode decode;
		if (!ReadPicture(picture.data(), picture.size(), &decode)
			|| PixelWidth(decode.bitmap.get()) != int32(control.width)
			|| PixelHeight(decode.bitmap.get()) != int32(control.height)) {
			fDone = true;
			return nullptr;
		}
		if (fFrame == 0)
			fColors = decode.colors;
		Compose(control, decode.bitmap.get());
		fFrame++;
		*delay = control.delay;

		auto frame = NewBitmap(fHeader.width, fHeader.height);
		if (frame == nullptr)
			return nullptr;
		for (int32 y = 0; y < PixelHeight(frame.get()); y++) {
			memcpy(PixelRow(frame.get(), y), PixelRow(fCanvas.get(), y),
				size_t(fHeader.width) * 4);
		}
		ConvertColors(frame.get(), fColors);
		return Orient(std::move(frame), fOrientation);
	}

	int32 Plays() const override { return int32(fHeader.plays); }

private:
	// The next frame's control and its picture as a PNG of its own; false at the end of the
	// file or where it is damaged.
	bool NextFramePicture(FrameControl* control, std::vector<uint8>* picture)
	{
		Chunk chunk;
		bool found = false;
		while (!found && ChunkAt(fData, fSize, fOffset, &chunk) && !chunk.Is("IEND")) {
			fOffset = chunk.next;
			found = chunk.Is("fcTL");
		}
		if (!found || !ReadFrameControl(chunk, fHeader.width, fHeader.height, control))
			return false;
		// The first frame takes its place on a clear canvas, and has nothing to go back to.
		if (fFrame == 0 && control->dispose == kAPNGDisposePrevious)
			control->dispose = kAPNGDisposeBackground;

		static const uint8 kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
		picture->assign(kSignature, kSignature + 8);
		uint8 ihdr[13];
		memcpy(ihdr, fData + 16, 13);
		for (int i = 0; i < 4; i++) {
			ihdr[i] = uint8(control->width >> (24 - 8 * i));
			ihdr[4 + i] = uint8(control->height >> (24 - 8 * i));
		}
		AppendChunk(picture, "IHDR", ihdr, 13);
		picture->insert(picture->end(), fHeader.shared.begin(), fHeader.shared.end());
		// The default image is the first frame's data only when its control came first.
		bool useDefault = fFrame == 0 && fHeader.defaultIsFrame;
		bool data = false;
		while (ChunkAt(fData, fSize, fOffset, &chunk) && !chunk.Is("fcTL") && !chunk.Is("IEND")) {
			if (useDefault && chunk.Is("IDAT")) {
				AppendChunk(picture, "IDAT", chunk.data, chunk.length);
				data = true;
			} else if (!useDefault && chunk.Is("fdAT") && chunk.length > 4) {
				AppendChunk(picture, "IDAT", chunk.data + 4, chunk.length - 4);
				data = true;
			}
			fOffset = chunk.next;
		}
		AppendChunk(picture, "IEND", nullptr, 0);
		return data;
	}

	// Disposes of the frame before as it asked, then draws this one.
	void Compose(const FrameControl& control, const BBitmap* picture)
	{
		BBitmap* canvas = fCanvas.get();
		if (fPending) {
			const FrameControl& last = fLast;
			for (uint32 y = 0; y < last.height; y++) {
				uint32* row = PixelRow(canvas, int32(last.y + y)) + last.x;
				if (last.dispose == kAPNGDisposeBackground)
					std::fill(row, row + last.width, 0u);
				else if (last.dispose == kAPNGDisposePrevious)
					std::copy_n(fSaved.data() + size_t(y) * last.width, last.width, row);
			}
		}
		if (control.dispose == kAPNGDisposePrevious) {
			fSaved.resize(size_t(control.width) * control.height);
			for (uint32 y = 0; y < control.height; y++) {
				std::copy_n(PixelRow(canvas, int32(control.y + y)) + control.x, control.width,
					fSaved.data() + size_t(y) * control.width);
			}
		}
		for (uint32 y = 0; y < control.height; y++) {
			const uint32* source = reinterpret_cast<const uint32*>(
				static_cast<const uint8*>(picture->Bits()) + size_t(picture->BytesPerRow()) * y);
			uint32* target = PixelRow(canvas, int32(control.y + y)) + control.x;
			if (control.blend == kAPNGBlendSource) {
				std::copy_n(source, control.width, target);
				continue;
			}
			for (uint32 x = 0; x < control.width; x++) {
				uint32 s = source[x];
				uint32 a = s >> 24;
				if (a == 255 || target[x] == 0) {
					target[x] = s;
				} else if (a != 0) {
					// Premultiplied over: source plus what shows through of the target.
					uint32 d = target[x];
					uint32 keep = 255 - a;
					uint32 out = 0;
					for (int shift = 0; shift < 32; shift += 8) {
						uint32 value = ((s >> shift) & 0xff)
							+ MultiplyAlpha((d >> shift) & 0xff, keep);
						out |= std::min<uint32>(value, 255) << shift;
					}
					target[x] = out;
				}
			}
		}
		fLast = control;
		fPending = true;
	}

	const uint8* fData;
	size_t fSize;
	APNGHeader fHeader;
	std::unique_ptr<BBitmap> fCanvas;
	ColorDescription fColors;
	int fOrientation = 1;
	size_t fOffset = 0;
	uint32 fFrame = 0;
	bool fDone = false;
	FrameControl fLast{};
	bool fPending = false;
	std::vector<uint32> fSaved;
};

std::unique_ptr<FrameReader>
OpenPNGFrames(const uint8* data, size_t size)
{
	auto reader = std::make_unique<APNGFrames>(data, size);
	if (!reader->Open())
		return nullptr;
	return reader;
}

} // namespace

extern const Translator kPNGTranslator = {"PNG", IdentifyPNG, DecodePNG, ProbePNG, nullptr,
	AnimatedPNG, OpenPNGFrames};

} // namespace BPrivate
