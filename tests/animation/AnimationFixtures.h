#ifndef _ANIMATION_FIXTURES_H
#define _ANIMATION_FIXTURES_H

// Small animated images made at test time with the codec libraries' own encoders (and, for
// APNG, chunk by chunk): each frame is one rectangle of one colour with its delay, disposal
// and blending, so that what a reader composites is known pixel by pixel.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SupportDefs.h"

namespace anim_fixtures {

using Bytes = std::vector<uint8>;

enum class Dispose { kNone, kBackground, kPrevious };

struct Frame {
	int32 x, y, width, height;
	// Straight colour, 0xRRGGBBAA.
	uint32 color;
	int32 delay;	// milliseconds
	Dispose dispose = Dispose::kNone;
	// Over what is below; otherwise the rectangle replaces it.
	bool blend = true;
};

struct Animation {
	int32 width;
	int32 height;
	std::vector<Frame> frames;
	// Times shown in all; 0 for ever.
	int32 plays = 0;
};

// The pixel a frame rectangle leaves, in the drawing format (premultiplied 0xAARRGGBB).
inline uint32
Premultiplied(uint32 color)
{
	uint32 a = color & 0xff;
	auto mul = [a](uint32 c) { return (c * a + 127) / 255; };
	return a << 24 | mul(color >> 24) << 16 | mul((color >> 16) & 0xff) << 8
		| mul((color >> 8) & 0xff);
}

// GIF: colours must be opaque or wholly transparent; delays are in hundredths of a second.
// plays 1 writes no loop extension; otherwise its count is the repeats (plays - 1), 0 for
// ever.
inline Bytes
GIF(const Animation& animation)
{
	std::vector<uint32> colors;
	for (const Frame& frame : animation.frames) {
		if ((frame.color & 0xff) != 0
			&& std::find(colors.begin(), colors.end(), frame.color) == colors.end())
			colors.push_back(frame.color);
	}
	std::vector<GifColorType> table(8, GifColorType{0, 0, 0});
	for (size_t i = 0; i < colors.size() && i < 7; i++) {
		table[i + 1] = GifColorType{uint8(colors[i] >> 24), uint8(colors[i] >> 16),
			uint8(colors[i] >> 8)};
	}
	Bytes bytes;
	int error;
	GifFileType* gif = EGifOpen(&bytes,
		[](GifFileType* gif, const GifByteType* data, int length) {
			Bytes* out = static_cast<Bytes*>(gif->UserData);
			out->insert(out->end(), data, data + length);
			return length;
		},
		&error);
	ColorMapObject* map = GifMakeMapObject(8, table.data());
	EGifSetGifVersion(gif, true);
	EGifPutScreenDesc(gif, animation.width, animation.height, 3, 0, map);
	if (animation.plays != 1) {
		int repeats = animation.plays == 0 ? 0 : animation.plays - 1;
		EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
		EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
		const GifByteType loop[3] = {1, GifByteType(repeats & 0xff), GifByteType(repeats >> 8)};
		EGifPutExtensionBlock(gif, 3, loop);
		EGifPutExtensionTrailer(gif);
	}
	for (const Frame& frame : animation.frames) {
		int disposal = frame.dispose == Dispose::kNone ? 1
			: frame.dispose == Dispose::kBackground ? 2 : 3;
		int centis = frame.delay / 10;
		// Index 0 is transparent.
		const GifByteType control[4] = {GifByteType(disposal << 2 | 1),
			GifByteType(centis & 0xff), GifByteType(centis >> 8), 0};
		EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
		EGifPutImageDesc(gif, frame.x, frame.y, frame.width, frame.height, false, nullptr);
		auto found = std::find(colors.begin(), colors.end(), frame.color);
		GifPixelType index = (frame.color & 0xff) == 0 ? 0
			: GifPixelType(found - colors.begin() + 1);
		std::vector<GifPixelType> line(size_t(frame.width), index);
		for (int32 y = 0; y < frame.height; y++)
			EGifPutLine(gif, line.data(), frame.width);
	}
	EGifCloseFile(gif, &error);
	GifFreeMapObject(map);
	return bytes;
}

} // namespace anim_fixtures

#endif
