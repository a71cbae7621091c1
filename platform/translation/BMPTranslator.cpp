#include <cstring>

#include "DIBReader.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

constexpr size_t kFileHeaderSize = 14;

// Uncompressed and bit-field files only: run-length and embedded JPEG or PNG pictures are
// left to the catch-all.
bool
IdentifyBMP(const uint8* data, size_t size)
{
	DIBInfo info;
	return size >= kFileHeaderSize + 12 && memcmp(data, "BM", 2) == 0
		&& ReadDIBInfo(data + kFileHeaderSize, size - kFileHeaderSize, false, &info)
		&& DIBIsUncompressed(info);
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

extern const Translator kBMPTranslator = {"BMP", IdentifyBMP, DecodeBMP};

} // namespace BPrivate
