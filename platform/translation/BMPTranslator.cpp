#include <cstring>

#include "DIBReader.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

constexpr size_t kFileHeaderSize = 14;

// Uncompressed, bit-field and run-length files: embedded JPEG or PNG pictures are left to the
// catch-all.
bool
IdentifyBMP(const uint8* data, size_t size)
{
	DIBInfo info;
	return size >= kFileHeaderSize + 12 && memcmp(data, "BM", 2) == 0
		&& ReadDIBInfo(data + kFileHeaderSize, size - kFileHeaderSize, false, &info)
		&& (DIBIsUncompressed(info) || DIBIsRunLength(info));
}

bool
ProbeBMP(const uint8* data, size_t size, ImageProbe* probe)
{
	DIBInfo info;
	if (!IdentifyBMP(data, size)
		|| !ReadDIBInfo(data + kFileHeaderSize, size - kFileHeaderSize, false, &info))
		return false;
	probe->width = info.width;
	probe->height = info.height;
	probe->frames = 1;
	return true;
}

std::unique_ptr<BBitmap>
DecodeBMP(const uint8* data, size_t size)
{
	if (size < kFileHeaderSize)
		return nullptr;
	size_t pixelOffset = size_t(data[10]) | size_t(data[11]) << 8 | size_t(data[12]) << 16
		| size_t(data[13]) << 24;
	// An offset that points into the headers is a writer's mistake: the pixels follow them.
	size_t headerSize = size_t(data[14]) | size_t(data[15]) << 8;
	pixelOffset = pixelOffset >= kFileHeaderSize + headerSize ? pixelOffset - kFileHeaderSize : 0;
	return DecodeDIB(data + kFileHeaderSize, size - kFileHeaderSize, pixelOffset, false);
}

} // namespace

extern const Translator kBMPTranslator = {"BMP", IdentifyBMP, DecodeBMP, ProbeBMP};

} // namespace BPrivate
