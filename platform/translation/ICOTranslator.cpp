#include <algorithm>
#include <cstring>

#include "DIBReader.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
const uint8 kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32
Read32(const uint8* data)
{
	return uint32(data[0]) | uint32(data[1]) << 8 | uint32(data[2]) << 16
		| uint32(data[3]) << 24;
}

uint32
ReadBig32(const uint8* data)
{
	return uint32(data[0]) << 24 | uint32(data[1]) << 16 | uint32(data[2]) << 8 | data[3];
}

// One picture of the icon, with the size and depth its own header gives.
struct Entry {
	const uint8* data = nullptr;
	size_t size = 0;
	bool png = false;
	int64 width = 0;
	int64 height = 0;
	int32 depth = 0;
};

// The entry's picture as far as its header tells; false when it lies outside the file or is
// neither PNG nor a DIB this reader knows.
bool
ReadEntry(const uint8* data, size_t size, const uint8* record, Entry* entry)
{
	size_t length = Read32(record + 8);
	size_t offset = Read32(record + 12);
	if (offset < kDirectorySize || offset >= size)
		return false;
	// Writers get the length wrong now and then; the picture ends at the file's end at most.
	length = std::min(length, size - offset);
	entry->data = data + offset;
	entry->size = length;
	if (length >= 33 && memcmp(entry->data, kPNGSignature, 8) == 0
		&& memcmp(entry->data + 12, "IHDR", 4) == 0) {
		entry->png = true;
		entry->width = ReadBig32(entry->data + 16);
		entry->height = ReadBig32(entry->data + 20);
		int channels[] = {1, 0, 3, 1, 2, 0, 4};
		uint8 colorType = entry->data[25];
		entry->depth = int32(entry->data[24]) * (colorType < 7 ? channels[colorType] : 0);
		return ImageSizeAllowed(entry->width, entry->height);
	}
	DIBInfo info;
	if (!ReadDIBInfo(entry->data, entry->size, true, &info) || !DIBIsUncompressed(info))
		return false;
	entry->width = info.width;
	entry->height = info.height;
	entry->depth = info.bitsPerPixel;
	return true;
}

// ICO (type 1) and CUR (type 2) directories. CUR's first bytes are those of many TGA files,
// so the first entry's picture must be there too.
bool
IdentifyICO(const uint8* data, size_t size)
{
	if (size < kDirectorySize + kEntrySize || data[0] != 0 || data[1] != 0
		|| (data[2] != 1 && data[2] != 2) || data[3] != 0)
		return false;
	size_t count = size_t(data[4]) | size_t(data[5]) << 8;
	Entry entry;
	return count > 0 && ReadEntry(data, size, data + kDirectorySize, &entry);
}

// The largest picture; of equal sizes the deepest, of equal depths the first.
bool
BestEntry(const uint8* data, size_t size, Entry* chosen)
{
	size_t count = size_t(data[4]) | size_t(data[5]) << 8;
	count = std::min(count, (size - kDirectorySize) / kEntrySize);
	Entry best;
	bool found = false;
	for (size_t i = 0; i < count; i++) {
		Entry entry;
		if (!ReadEntry(data, size, data + kDirectorySize + i * kEntrySize, &entry))
			continue;
		int64 area = entry.width * entry.height;
		int64 bestArea = best.width * best.height;
		if (!found || area > bestArea || (area == bestArea && entry.depth > best.depth)) {
			best = entry;
			found = true;
		}
	}
	*chosen = best;
	return found;
}

std::unique_ptr<BBitmap>
DecodeICO(const uint8* data, size_t size)
{
	Entry best;
	if (!BestEntry(data, size, &best))
		return nullptr;
	if (best.png)
		return kPNGTranslator.decode(best.data, best.size);
	return DecodeDIB(best.data, best.size, 0, true);
}

bool
ProbeICO(const uint8* data, size_t size, ImageProbe* probe)
{
	Entry best;
	if (!IdentifyICO(data, size) || !BestEntry(data, size, &best))
		return false;
	if (best.png)
		return kPNGTranslator.probe(best.data, best.size, probe);
	probe->width = best.width;
	probe->height = best.height;
	probe->frames = 1;
	return true;
}

} // namespace

extern const Translator kICOTranslator = {"ICO", IdentifyICO, DecodeICO, ProbeICO};

} // namespace BPrivate
