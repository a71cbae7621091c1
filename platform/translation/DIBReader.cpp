#include "DIBReader.h"

#include <algorithm>
#include <cstring>

#include "Pixels.h"

namespace BPrivate {

namespace {

constexpr uint32 kRGB = 0;
constexpr uint32 kRunLength8 = 1;
constexpr uint32 kRunLength4 = 2;
constexpr uint32 kBitFields = 3;
constexpr uint32 kAlphaBitFields = 6;

uint32
Read16(const uint8* data)
{
	return uint32(data[0]) | uint32(data[1]) << 8;
}

uint32
Read32(const uint8* data)
{
	return uint32(data[0]) | uint32(data[1]) << 8 | uint32(data[2]) << 16
		| uint32(data[3]) << 24;
}

// One channel of a bit-field pixel, scaled to 8 bits; 255 for a channel without bits.
struct Field {
	uint32 mask = 0;
	int shift = 0;
	uint32 maximum = 0;

	explicit Field(uint32 bits = 0) : mask(bits)
	{
		if (mask == 0)
			return;
		while (((mask >> shift) & 1) == 0)
			shift++;
		maximum = mask >> shift;
	}

	uint32 Get(uint32 pixel) const
	{
		if (maximum == 0)
			return 255;
		uint32 value = (pixel & mask) >> shift;
		return uint32((uint64(value) * 255 + maximum / 2) / maximum);
	}
};

// Writes pixels of a bottom-up picture in the order a run-length stream gives them, and
// clears whatever the stream skips or leaves out, so that every pixel is written once.
class RunLengthTarget {
public:
	explicit RunLengthTarget(BBitmap* bitmap)
		:
		fBitmap(bitmap),
		fWidth(PixelWidth(bitmap)),
		fHeight(PixelHeight(bitmap))
	{
	}

	bool Done() const { return fRow >= fHeight; }
	int32 Left() const { return fWidth - fX; }

	// count pixels of one value; those past the row's end are dropped.
	void Fill(int32 count, uint32 value)
	{
		count = std::min(count, Left());
		if (count <= 0 || Done())
			return;
		std::fill_n(Row() + fX, count, value);
		fX += count;
	}

	void Put(uint32 value)
	{
		if (fX < fWidth && !Done())
			Row()[fX++] = value;
	}

	// Clears the rest of the row and moves to the start of the next.
	void EndLine()
	{
		Clear(Left());
		fRow++;
		fX = 0;
	}

	// Moves right and up, clearing what is passed over.
	void Skip(int32 right, int32 up)
	{
		int32 x = up > 0 ? fX + right : right;
		for (int32 i = 0; i < up && !Done(); i++)
			EndLine();
		Clear(std::min(x, Left()));
	}

	// Clears everything not written yet: the rest of the row and every row above it.
	void Finish()
	{
		if (Done())
			return;
		Clear(Left());
		// Stored rows run bottom-up: the ones left are the bitmap's first ones.
		FillRows(fBitmap, 0, fHeight - 1 - fRow);
		fRow = fHeight;
	}

private:
	uint32* Row() const { return PixelRow(fBitmap, fHeight - 1 - fRow); }
	void Clear(int32 count)
	{
		if (count > 0 && !Done()) {
			std::fill_n(Row() + fX, count, 0u);
			fX += count;
		}
	}

	BBitmap* fBitmap;
	int32 fWidth;
	int32 fHeight;
	int32 fRow = 0;
	int32 fX = 0;
};

// RLE8 and RLE4 pixels: runs of one index (for RLE4 two alternating ones), literal runs,
// line ends, moves and the picture's end. Pixels the stream skips or never reaches are
// transparent; pixels past a row's end are dropped.
void
DecodeRunLength(const uint8* data, size_t size, bool fourBits, const uint32* palette,
	BBitmap* bitmap)
{
	RunLengthTarget target(bitmap);
	size_t position = 0;
	while (!target.Done() && position + 2 <= size) {
		uint32 count = data[position];
		uint32 value = data[position + 1];
		position += 2;
		if (count > 0) {
			if (!fourBits || (value >> 4) == (value & 0x0f)) {
				target.Fill(int32(count), palette[fourBits ? value & 0x0f : value]);
				continue;
			}
			for (uint32 i = 0; i < count && target.Left() > 0; i++)
				target.Put(palette[i % 2 == 0 ? value >> 4 : value & 0x0f]);
			continue;
		}
		if (value == 0) {
			target.EndLine();
		} else if (value == 1) {
			break;
		} else if (value == 2) {
			if (position + 2 > size)
				break;
			target.Skip(data[position], data[position + 1]);
			position += 2;
		} else {
			// value literal pixels, padded to a whole number of 16-bit words.
			size_t bytes = fourBits ? (value + 1) / 2 : value;
			if (size - position < bytes)
				break;
			for (uint32 i = 0; i < value && target.Left() > 0; i++) {
				uint32 index = fourBits ? (data[position + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0f
					: data[position + i];
				target.Put(palette[index]);
			}
			// The padding byte may be missing at the end of the data.
			position = std::min(size, position + ((bytes + 1) & ~size_t(1)));
		}
	}
	target.Finish();
}

} // namespace

bool
ReadDIBInfo(const uint8* data, size_t size, bool icon, DIBInfo* info)
{
	if (size < 12)
		return false;
	size_t headerSize = Read32(data);
	int64 width;
	int64 height;
	if (headerSize == 12) {
		width = Read16(data + 4);
		height = int16(Read16(data + 6));
		info->bitsPerPixel = int32(Read16(data + 10));
		info->compression = kRGB;
	} else if (headerSize >= 40 && headerSize <= 124 && size >= 40) {
		width = int32(Read32(data + 4));
		height = int32(Read32(data + 8));
		info->bitsPerPixel = int32(Read16(data + 14));
		info->compression = Read32(data + 16);
	} else {
		return false;
	}
	if (headerSize > size)
		return false;
	info->headerSize = headerSize;
	info->topDown = height < 0;
	if (height < 0)
		height = -height;
	if (icon) {
		if (info->topDown)
			return false;
		height /= 2;
	}
	info->width = int32(std::min<int64>(width, kMaxImageSide + 1));
	info->height = int32(std::min<int64>(height, kMaxImageSide + 1));
	return ImageSizeAllowed(width, height);
}

bool
DIBIsUncompressed(const DIBInfo& info)
{
	switch (info.bitsPerPixel) {
		case 1:
		case 2:
		case 4:
		case 8:
		case 24:
			return info.compression == kRGB;
		case 16:
		case 32:
			return info.compression == kRGB || info.compression == kBitFields
				|| info.compression == kAlphaBitFields;
		default:
			return false;
	}
}

bool
DIBIsRunLength(const DIBInfo& info)
{
	return !info.topDown && ((info.bitsPerPixel == 8 && info.compression == kRunLength8)
		|| (info.bitsPerPixel == 4 && info.compression == kRunLength4));
}

std::unique_ptr<BBitmap>
DecodeDIB(const uint8* data, size_t size, size_t pixelOffset, bool icon)
{
	DIBInfo info;
	if (!ReadDIBInfo(data, size, icon, &info)
		|| !(DIBIsUncompressed(info) || (!icon && DIBIsRunLength(info))))
		return nullptr;
	const int32 bits = info.bitsPerPixel;
	size_t position = info.headerSize;

	// Bit fields: inside the larger headers, else right after the 40-byte one.
	Field red, green, blue, alpha;
	bool fields = info.compression == kBitFields || info.compression == kAlphaBitFields;
	if (fields) {
		size_t maskCount = info.compression == kAlphaBitFields ? 4 : 3;
		const uint8* masks;
		if (info.headerSize >= 52) {
			masks = data + 40;
			if (info.headerSize >= 56)
				maskCount = 4;
		} else {
			if (size - position < maskCount * 4)
				return nullptr;
			masks = data + position;
			position += maskCount * 4;
		}
		red = Field(Read32(masks));
		green = Field(Read32(masks + 4));
		blue = Field(Read32(masks + 8));
		if (maskCount == 4)
			alpha = Field(Read32(masks + 12));
	} else if (bits == 16) {
		red = Field(0x7c00);
		green = Field(0x03e0);
		blue = Field(0x001f);
	} else if (bits == 32 && !icon && info.headerSize >= 56 && Read32(data + 52) != 0) {
		// Plain 32-bit pixels whose header names an alpha mask: the fourth byte is alpha.
		fields = true;
		red = Field(0x00ff0000);
		green = Field(0x0000ff00);
		blue = Field(0x000000ff);
		alpha = Field(Read32(data + 52));
	}
	// Fields masks must not overlap and must fit the pixel size.
	if (fields) {
		uint32 limit = bits == 16 ? 0xffffu : 0xffffffffu;
		uint32 all = 0;
		for (const Field* field : {&red, &green, &blue, &alpha}) {
			if ((field->mask & ~limit) != 0 || (field->mask & all) != 0)
				return nullptr;
			all |= field->mask;
		}
	}

	// The palette: 4 bytes an entry (3 in the oldest header), at most 2^bits entries.
	uint32 palette[256] = {};
	if (bits <= 8) {
		size_t entrySize = info.headerSize == 12 ? 3 : 4;
		size_t count = size_t(1) << bits;
		if (info.headerSize >= 40) {
			uint32 used = Read32(data + 32);
			if (used > 0 && used < count)
				count = used;
		}
		if (pixelOffset > position)
			count = std::min(count, (pixelOffset - position) / entrySize);
		if (size - position < count * entrySize)
			return nullptr;
		for (size_t i = 0; i < count; i++) {
			const uint8* entry = data + position + i * entrySize;
			palette[i] = OpaquePixel(entry[2], entry[1], entry[0]);
		}
		position += count * entrySize;
		// Indices beyond the palette show black.
		for (size_t i = count; i < 256; i++)
			palette[i] = OpaquePixel(0, 0, 0);
	}
	if (pixelOffset == 0)
		pixelOffset = position;
	if (pixelOffset > size)
		return nullptr;

	const int32 width = info.width;
	const int32 height = info.height;
	if (DIBIsRunLength(info)) {
		auto bitmap = NewBitmap(width, height, B_RGBA32);
		if (bitmap != nullptr)
			DecodeRunLength(data + pixelOffset, size - pixelOffset, bits == 4, palette,
				bitmap.get());
		return bitmap;
	}
	const size_t rowBytes = (size_t(width) * size_t(bits) + 31) / 32 * 4;
	const size_t maskBytes = (size_t(width) + 31) / 32 * 4;
	if ((size - pixelOffset) / rowBytes < size_t(height))
		return nullptr;
	const uint8* pixels = data + pixelOffset;
	const uint8* mask = pixels + rowBytes * size_t(height);
	// The mask may be missing or cut short; what is there is used.
	size_t maskAvailable = size - pixelOffset - rowBytes * size_t(height);

	auto bitmap = NewBitmap(width, height, B_RGBA32);
	if (bitmap == nullptr)
		return nullptr;
	bool anyAlpha = false;
	for (int32 y = 0; y < height; y++) {
		int32 stored = info.topDown ? y : height - 1 - y;
		const uint8* row = pixels + rowBytes * size_t(stored);
		uint32* target = PixelRow(bitmap.get(), y);
		for (int32 x = 0; x < width; x++) {
			uint32 pixel;
			switch (bits) {
				case 1:
				case 2:
				case 4:
				case 8: {
					size_t bit = size_t(x) * size_t(bits);
					uint32 index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
					pixel = palette[index];
					break;
				}
				case 16: {
					uint32 value = Read16(row + size_t(x) * 2);
					pixel = alpha.mask != 0
						? PremultipliedPixel(red.Get(value), green.Get(value), blue.Get(value),
							alpha.Get(value))
						: OpaquePixel(red.Get(value), green.Get(value), blue.Get(value));
					break;
				}
				case 24: {
					const uint8* p = row + size_t(x) * 3;
					pixel = OpaquePixel(p[2], p[1], p[0]);
					break;
				}
				default: {
					const uint8* p = row + size_t(x) * 4;
					if (fields) {
						uint32 value = Read32(p);
						pixel = alpha.mask != 0
							? PremultipliedPixel(red.Get(value), green.Get(value),
								blue.Get(value), alpha.Get(value))
							: OpaquePixel(red.Get(value), green.Get(value), blue.Get(value));
					} else if (icon) {
						// Straight alpha for now; premultiplied once the mask is known.
						pixel = uint32(p[3]) << 24 | uint32(p[2]) << 16 | uint32(p[1]) << 8 | p[0];
						anyAlpha = anyAlpha || p[3] != 0;
					} else {
						pixel = OpaquePixel(p[2], p[1], p[0]);
					}
					break;
				}
			}
			target[x] = pixel;
		}
	}

	if (!icon)
		return bitmap;
	bool alphaChannel = bits == 32 && !fields && anyAlpha;
	for (int32 y = 0; y < height; y++) {
		uint32* target = PixelRow(bitmap.get(), y);
		if (alphaChannel) {
			PremultiplyPixels(target, size_t(width));
			continue;
		}
		int32 stored = height - 1 - y;
		size_t rowStart = maskBytes * size_t(stored);
		for (int32 x = 0; x < width; x++) {
			size_t byte = rowStart + size_t(x) / 8;
			bool transparent = byte < maskAvailable && ((mask[byte] >> (7 - x % 8)) & 1) != 0;
			if (transparent)
				target[x] = 0;
			else
				target[x] |= 0xff000000u;
		}
	}
	return bitmap;
}

} // namespace BPrivate
