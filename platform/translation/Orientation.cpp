/*
 * Finds the orientation in an EXIF block and rearranges a bitmap's pixels to match.
 * ExifOrientation walks the first TIFF directory through a reader that knows the byte order, and
 * falls back to 1 whenever something does not fit. Orient takes that number: mirrors and flips
 * work in place, while quarter turns and transpositions copy into a new bitmap.
 */
#include "Orientation.h"

#include <algorithm>
#include <cstring>

#include "Pixels.h"

namespace BPrivate {

namespace {

class TIFFReader {
public:
	TIFFReader(const uint8* data, size_t size, bool bigEndian)
		:
		fData(data),
		fSize(size),
		fBigEndian(bigEndian)
	{
	}

	// Subtracting rather than adding offset and length keeps a huge offset from wrapping round.
	// The Read methods check nothing, so callers must establish the range first.
	bool Has(size_t offset, size_t length) const
	{
		return offset <= fSize && length <= fSize - offset;
	}

	uint32 Read16(size_t offset) const
	{
		const uint8* p = fData + offset;
		return fBigEndian ? uint32(p[0]) << 8 | p[1] : uint32(p[1]) << 8 | p[0];
	}

	uint32 Read32(size_t offset) const
	{
		return fBigEndian ? Read16(offset) << 16 | Read16(offset + 2)
			: Read16(offset + 2) << 16 | Read16(offset);
	}

private:
	const uint8* fData;
	size_t fSize;
	bool fBigEndian;
};

constexpr uint32 kOrientationTag = 0x0112;
constexpr uint32 kShortType = 3;

// Mirrors each row, for orientations 2 and 3.
void
MirrorRows(BBitmap* bitmap)
{
	int32 width = PixelWidth(bitmap);
	for (int32 y = 0; y < PixelHeight(bitmap); y++)
		std::reverse(PixelRow(bitmap, y), PixelRow(bitmap, y) + width);
}

// Swaps the rows top to bottom, for orientations 3 and 4.
void
FlipRows(BBitmap* bitmap)
{
	int32 width = PixelWidth(bitmap);
	// With an odd height the middle row stays: for 5 rows, 0 swaps with 4 and 1 with 3.
	for (int32 top = 0, bottom = PixelHeight(bitmap) - 1; top < bottom; top++, bottom--)
		std::swap_ranges(PixelRow(bitmap, top), PixelRow(bitmap, top) + width,
			PixelRow(bitmap, bottom));
}

// Orientations 5..8: target(x, y) = source(sx, sy) with sx taken from y and sy from x, either
// directly or mirrored. Done in tiles so that both pictures are walked through the cache.
void
Transpose(BBitmap* source, BBitmap* target, bool mirrorX, bool mirrorY)
{
	constexpr int32 kTile = 64;
	int32 sourceWidth = PixelWidth(source);
	int32 sourceHeight = PixelHeight(source);
	int32 width = PixelWidth(target);
	int32 height = PixelHeight(target);
	// In pixels rather than bytes, and taken from the row length, which may exceed the width.
	size_t sourceStride = size_t(source->BytesPerRow()) / 4;
	const uint32* sourceBits = static_cast<const uint32*>(source->Bits());
	for (int32 tileY = 0; tileY < height; tileY += kTile) {
		for (int32 tileX = 0; tileX < width; tileX += kTile) {
			int32 endY = std::min(tileY + kTile, height);
			int32 endX = std::min(tileX + kTile, width);
			for (int32 y = tileY; y < endY; y++) {
				uint32* row = PixelRow(target, y);
				// For a source 3 wide and 2 high, orientation 6 mirrors only sy: target (0, 0)
				// comes from source (0, 1), the bottom left, which is a clockwise quarter turn.
				size_t sx = mirrorX ? size_t(sourceWidth - 1 - y) : size_t(y);
				for (int32 x = tileX; x < endX; x++) {
					size_t sy = mirrorY ? size_t(sourceHeight - 1 - x) : size_t(x);
					row[x] = sourceBits[sy * sourceStride + sx];
				}
			}
		}
	}
}

} // namespace

int
ExifOrientation(const uint8* data, size_t size)
{
	if (data == nullptr)
		return 1;
	if (size >= 6 && memcmp(data, "Exif\0\0", 6) == 0) {
		// Offsets in the block count from the TIFF header, so the prefix has to go before any is
		// used.
		data += 6;
		size -= 6;
	}
	if (size < 8)
		return 1;
	bool bigEndian;
	if (memcmp(data, "II*\0", 4) == 0)
		bigEndian = false;
	else if (memcmp(data, "MM\0*", 4) == 0)
		bigEndian = true;
	else
		return 1;
	TIFFReader reader(data, size, bigEndian);
	size_t directory = reader.Read32(4);
	if (!reader.Has(directory, 2))
		return 1;
	uint32 count = reader.Read16(directory);
	for (uint32 i = 0; i < count; i++) {
		// An entry is 12 bytes: tag, type, count, then the value at 8. The count field is not
		// trusted; each entry must fit before it is read.
		size_t entry = directory + 2 + size_t(i) * 12;
		if (!reader.Has(entry, 12))
			return 1;
		if (reader.Read16(entry) != kOrientationTag)
			continue;
		if (reader.Read16(entry + 2) != kShortType || reader.Read32(entry + 4) != 1)
			return 1;
		// A short fills the first two bytes of the four-byte value field in either byte order.
		// Big-endian 00 06 00 00 gives 6 here, where Read32 would give 0x60000.
		uint32 value = reader.Read16(entry + 8);
		return value >= 1 && value <= 8 ? int(value) : 1;
	}
	return 1;
}

std::unique_ptr<BBitmap>
Orient(std::unique_ptr<BBitmap> bitmap, int orientation)
{
	if (bitmap == nullptr)
		return nullptr;
	switch (orientation) {
		case 2:
			MirrorRows(bitmap.get());
			return bitmap;
		case 3:
			MirrorRows(bitmap.get());
			FlipRows(bitmap.get());
			return bitmap;
		case 4:
			FlipRows(bitmap.get());
			return bitmap;
		case 5:
		case 6:
		case 7:
		case 8:
			break;
		default:
			return bitmap;
	}
	// Width and height trade places, so this cannot be done in place; both bitmaps exist until the
	// copy is finished.
	auto turned = NewBitmap(PixelHeight(bitmap.get()), PixelWidth(bitmap.get()),
		bitmap->ColorSpace());
	if (turned == nullptr)
		return nullptr;
	bool mirrorX = orientation == 7 || orientation == 8;
	bool mirrorY = orientation == 6 || orientation == 7;
	Transpose(bitmap.get(), turned.get(), mirrorX, mirrorY);
	return turned;
}

} // namespace BPrivate
