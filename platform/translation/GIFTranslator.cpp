#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

struct GIFSource {
	const uint8* data;
	size_t size;
	size_t offset = 0;
};

struct GIFCloser {
	void operator()(GifFileType* gif) const
	{
		int error;
		DGifCloseFile(gif, &error);
	}
};

bool
IdentifyGIF(const uint8* data, size_t size)
{
	return size >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0);
}

int
ReadGIF(GifFileType* gif, GifByteType* target, int length)
{
	GIFSource* source = static_cast<GIFSource*>(gif->UserData);
	size_t count = std::min(size_t(std::max(length, 0)), source->size - source->offset);
	memcpy(target, source->data + source->offset, count);
	source->offset += count;
	return int(count);
}

// The transparent index from a graphic control extension, -1 for none; skips other extensions.
bool
ReadExtension(GifFileType* gif, int* transparent)
{
	int code;
	GifByteType* block;
	if (DGifGetExtension(gif, &code, &block) != GIF_OK)
		return false;
	if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
		*transparent = (block[1] & 0x01) != 0 ? block[4] : -1;
	while (block != nullptr) {
		if (DGifGetExtensionNext(gif, &block) != GIF_OK)
			return false;
	}
	return true;
}

// Rows of an interlaced frame come in four passes.
int32
InterlacedRow(int32 index, int32 height)
{
	constexpr std::array<int32, 4> kStart = {0, 4, 2, 1};
	constexpr std::array<int32, 4> kStep = {8, 8, 4, 2};
	for (int pass = 0; pass < 4; pass++) {
		int32 rows = kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass]
			: 0;
		if (index < rows)
			return kStart[pass] + index * kStep[pass];
		index -= rows;
	}
	return height;
}

// Draws the first frame onto a transparent canvas the size of the logical screen. A frame cut
// short keeps what was decoded; pixels it does not cover stay transparent.
std::unique_ptr<BBitmap>
DecodeGIF(const uint8* data, size_t size)
{
	GIFSource source{data, size};
	int error;
	std::unique_ptr<GifFileType, GIFCloser> gif(DGifOpen(&source, ReadGIF, &error));
	if (gif == nullptr)
		return nullptr;
	int transparent = -1;
	for (;;) {
		GifRecordType type;
		if (DGifGetRecordType(gif.get(), &type) != GIF_OK || type == TERMINATE_RECORD_TYPE)
			return nullptr;
		if (type == IMAGE_DESC_RECORD_TYPE)
			break;
		if (type == EXTENSION_RECORD_TYPE && !ReadExtension(gif.get(), &transparent))
			return nullptr;
	}
	if (DGifGetImageDesc(gif.get()) != GIF_OK)
		return nullptr;

	const GifImageDesc& frame = gif->Image;
	auto canvas = NewBitmap(gif->SWidth, gif->SHeight);
	if (canvas == nullptr || frame.Width < 0 || frame.Height < 0
		|| int64(frame.Width) > kMaxImageSide || int64(frame.Height) > kMaxImageSide)
		return nullptr;
	int32 width = PixelWidth(canvas.get());
	int32 height = PixelHeight(canvas.get());
	FillRows(canvas.get(), 0, height);

	std::array<uint32, 256> palette{};
	const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
	if (map != nullptr && map->Colors != nullptr) {
		for (int i = 0; i < std::min(map->ColorCount, 256); i++) {
			const GifColorType& color = map->Colors[i];
			palette[i] = OpaquePixel(color.Red, color.Green, color.Blue);
		}
	}
	if (transparent >= 0 && transparent < 256)
		palette[transparent] = 0;

	std::vector<GifPixelType> line(size_t(frame.Width) + 1);
	int32 left = frame.Left;
	int32 visibleFrom = std::clamp(-left, 0, frame.Width);
	int32 visibleTo = std::clamp(width - left, 0, frame.Width);
	for (int32 index = 0; index < frame.Height; index++) {
		int32 y = frame.Top + (frame.Interlace ? InterlacedRow(index, frame.Height) : index);
		// Rows below the screen are not needed once the frame's rows come in order.
		if (!frame.Interlace && y >= height)
			break;
		if (frame.Width > 0 && DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK)
			break;
		if (y < 0 || y >= height)
			continue;
		uint32* row = PixelRow(canvas.get(), y);
		for (int32 x = visibleFrom; x < visibleTo; x++)
			row[left + x] = palette[line[x]];
	}
	return canvas;
}

} // namespace

extern const Translator kGIFTranslator = {"GIF", IdentifyGIF, DecodeGIF};

} // namespace BPrivate
