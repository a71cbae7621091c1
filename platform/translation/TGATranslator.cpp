#include <algorithm>
#include <cstring>
#include <vector>

#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

constexpr size_t kHeaderSize = 18;

enum ImageType {
	kColorMapped = 1,
	kTrueColor = 2,
	kGrey = 3,
	kRunLength = 8
};

struct TGAHeader {
	uint32 idLength;
	uint32 mapType;
	uint32 imageType;
	uint32 mapFirst;
	uint32 mapLength;
	uint32 mapDepth;
	int64 width;
	int64 height;
	uint32 depth;
	uint32 descriptor;
};

uint32
Read16(const uint8* data)
{
	return uint32(data[0]) | uint32(data[1]) << 8;
}

TGAHeader
ReadHeader(const uint8* data)
{
	return {data[0], data[1], data[2], Read16(data + 3), Read16(data + 5), data[7],
		Read16(data + 12), Read16(data + 14), data[16], data[17]};
}

// The format has no signature: every header field must hold one of the values it allows.
bool
HeaderValid(const TGAHeader& header)
{
	uint32 kind = header.imageType & ~uint32(kRunLength);
	if (header.mapType > 1 || (header.imageType & ~uint32(kRunLength | 3)) != 0 || kind == 0
		|| (header.descriptor & 0xc0) != 0 || !ImageSizeAllowed(header.width, header.height))
		return false;
	if (header.mapType == 1 && header.mapDepth != 15 && header.mapDepth != 16
		&& header.mapDepth != 24 && header.mapDepth != 32)
		return false;
	switch (kind) {
		case kColorMapped:
			return header.mapType == 1 && header.depth == 8 && header.mapLength > 0;
		case kTrueColor:
			return header.depth == 15 || header.depth == 16 || header.depth == 24
				|| header.depth == 32;
		default:
			return header.depth == 8 || header.depth == 16;
	}
}

bool
IdentifyTGA(const uint8* data, size_t size)
{
	return size >= kHeaderSize && HeaderValid(ReadHeader(data));
}

// One stored pixel (or colour-map entry) of depth bits to the drawing format.
uint32
ToPixel(const uint8* p, uint32 depth, bool grey, bool alpha)
{
	if (grey) {
		uint32 value = p[0];
		return depth == 16 ? PremultipliedPixel(value, value, value, p[1])
			: OpaquePixel(value, value, value);
	}
	switch (depth) {
		case 15:
		case 16: {
			uint32 value = Read16(p);
			auto scale = [](uint32 five) { return (five * 255 + 15) / 31; };
			uint32 red = scale((value >> 10) & 0x1f);
			uint32 green = scale((value >> 5) & 0x1f);
			uint32 blue = scale(value & 0x1f);
			// The attribute bit is seldom meant as alpha; writers leave it clear in opaque
			// pictures.
			return OpaquePixel(red, green, blue);
		}
		case 24:
			return OpaquePixel(p[2], p[1], p[0]);
		default:
			return alpha ? PremultipliedPixel(p[2], p[1], p[0], p[3])
				: OpaquePixel(p[2], p[1], p[0]);
	}
}

// Uncompressed and run-length true-colour, grey and colour-mapped pictures in any of the four
// origins. Every read is checked against the end of the data; a picture cut short gives null.
std::unique_ptr<BBitmap>
DecodeTGA(const uint8* data, size_t size)
{
	if (size < kHeaderSize)
		return nullptr;
	TGAHeader header = ReadHeader(data);
	if (!HeaderValid(header))
		return nullptr;
	const uint32 kind = header.imageType & ~uint32(kRunLength);
	const bool runLength = (header.imageType & kRunLength) != 0;
	const bool grey = kind == kGrey;
	// Attribute bits are alpha when the descriptor declares any.
	const bool alpha = (header.descriptor & 0x0f) != 0;
	size_t position = kHeaderSize + header.idLength;

	std::vector<uint32> map;
	if (header.mapType == 1) {
		size_t entryBytes = (header.mapDepth + 7) / 8;
		size_t mapBytes = entryBytes * header.mapLength;
		if (position > size || size - position < mapBytes)
			return nullptr;
		if (kind == kColorMapped) {
			map.reserve(header.mapLength);
			for (size_t i = 0; i < header.mapLength; i++) {
				map.push_back(ToPixel(data + position + i * entryBytes, header.mapDepth, false,
					alpha || header.mapDepth == 32));
			}
		}
		// A true-colour picture may carry a map it does not use.
		position += mapBytes;
	}
	if (position > size)
		return nullptr;

	const size_t pixelBytes = (header.depth + 7) / 8;
	auto convert = [&](const uint8* p) -> uint32 {
		if (kind == kColorMapped) {
			uint32 index = p[0];
			// Indices count from the map's first entry; others show black.
			if (index < header.mapFirst || index - header.mapFirst >= map.size())
				return OpaquePixel(0, 0, 0);
			return map[index - header.mapFirst];
		}
		return ToPixel(p, header.depth, grey, alpha || (header.depth == 32 && !grey));
	};

	const int32 width = int32(header.width);
	const int32 height = int32(header.height);
	auto bitmap = NewBitmap(width, height, B_RGBA32);
	if (bitmap == nullptr)
		return nullptr;
	const bool rightToLeft = (header.descriptor & 0x10) != 0;
	const bool topDown = (header.descriptor & 0x20) != 0;
	// Pixels in stored order, index counting along the stored rows; a run goes row by row.
	auto target = [&](size_t index) {
		int32 x = int32(index % size_t(width));
		int32 y = int32(index / size_t(width));
		return PixelRow(bitmap.get(), topDown ? y : height - 1 - y)
			+ (rightToLeft ? width - 1 - x : x);
	};
	auto store = [&](size_t index, uint32 pixel) { *target(index) = pixel; };
	auto storeRun = [&](size_t index, size_t length, uint32 pixel) {
		while (length > 0) {
			size_t inRow = std::min(length, size_t(width) - index % size_t(width));
			uint32* first = target(index);
			std::fill_n(rightToLeft ? first - (inRow - 1) : first, inRow, pixel);
			index += inRow;
			length -= inRow;
		}
	};

	const size_t count = size_t(width) * size_t(height);
	if (!runLength) {
		if ((size - position) / pixelBytes < count)
			return nullptr;
		for (size_t i = 0; i < count; i++)
			store(i, convert(data + position + i * pixelBytes));
		return bitmap;
	}
	size_t done = 0;
	while (done < count) {
		if (position >= size)
			return nullptr;
		uint8 packet = data[position++];
		size_t length = std::min<size_t>((packet & 0x7f) + 1, count - done);
		if ((packet & 0x80) != 0) {
			if (size - position < pixelBytes)
				return nullptr;
			uint32 pixel = convert(data + position);
			position += pixelBytes;
			storeRun(done, length, pixel);
			done += length;
		} else {
			if ((size - position) / pixelBytes < length)
				return nullptr;
			for (size_t i = 0; i < length; i++, position += pixelBytes)
				store(done++, convert(data + position));
		}
	}
	return bitmap;
}

bool
ProbeTGA(const uint8* data, size_t size, ImageProbe* probe)
{
	if (!IdentifyTGA(data, size))
		return false;
	TGAHeader header = ReadHeader(data);
	probe->width = header.width;
	probe->height = header.height;
	probe->frames = 1;
	return true;
}

} // namespace

extern const Translator kTGATranslator = {"TGA", IdentifyTGA, DecodeTGA, ProbeTGA};

} // namespace BPrivate
