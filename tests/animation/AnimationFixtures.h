#ifndef _ANIMATION_FIXTURES_H
#define _ANIMATION_FIXTURES_H

// Small animated images made at test time with the codec libraries' own encoders (and, for
// APNG, chunk by chunk): each frame is one rectangle of one colour with its delay, disposal
// and blending, so that what a reader composites is known pixel by pixel.

#include <gif_lib.h>
#include <jxl/encode.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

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

// The pictures the frames make one after another, as straight RGBA canvases: what a reader
// of a format that stores whole pictures (or composites them itself) must give back.
inline std::vector<Bytes>
Compose(const Animation& animation)
{
	std::vector<Bytes> pictures;
	Bytes canvas(size_t(animation.width) * animation.height * 4, 0);
	const Frame* last = nullptr;
	Bytes saved;
	auto area = [&](const Frame& frame, auto f) {
		for (int32 y = frame.y; y < frame.y + frame.height; y++) {
			for (int32 x = frame.x; x < frame.x + frame.width; x++)
				f(&canvas[(size_t(y) * animation.width + x) * 4]);
		}
	};
	for (const Frame& frame : animation.frames) {
		if (last != nullptr && last->dispose == Dispose::kBackground)
			area(*last, [](uint8* p) { memset(p, 0, 4); });
		else if (last != nullptr && last->dispose == Dispose::kPrevious)
			canvas = saved;
		saved = canvas;
		uint8 color[4] = {uint8(frame.color >> 24), uint8(frame.color >> 16),
			uint8(frame.color >> 8), uint8(frame.color)};
		area(frame, [&](uint8* p) {
			if (!frame.blend || color[3] != 0)
				memcpy(p, color, 4);
		});
		pictures.push_back(canvas);
		last = &frame;
	}
	return pictures;
}

inline void
AppendChunk(Bytes* out, const char* type, const Bytes& data)
{
	uint32 length = uint32(data.size());
	uint8 header[8] = {uint8(length >> 24), uint8(length >> 16), uint8(length >> 8),
		uint8(length), uint8(type[0]), uint8(type[1]), uint8(type[2]), uint8(type[3])};
	out->insert(out->end(), header, header + 8);
	out->insert(out->end(), data.begin(), data.end());
	uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
	crc = crc32(crc, data.data(), uInt(data.size()));
	uint8 trailer[4] = {uint8(crc >> 24), uint8(crc >> 16), uint8(crc >> 8), uint8(crc)};
	out->insert(out->end(), trailer, trailer + 4);
}

inline void
Put32(Bytes* out, uint32 value)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		out->push_back(uint8(value >> shift));
}

// APNG, chunk by chunk: each frame's rectangle of its colour with its own disposal and blend.
// With a separate default image, the IDAT picture (of that colour) is not a frame.
inline Bytes
APNG(const Animation& animation, const uint32* separateDefault = nullptr)
{
	Bytes bytes = {137, 80, 78, 71, 13, 10, 26, 10};
	Bytes ihdr;
	Put32(&ihdr, uint32(animation.width));
	Put32(&ihdr, uint32(animation.height));
	ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
	AppendChunk(&bytes, "IHDR", ihdr);
	Bytes actl;
	Put32(&actl, uint32(animation.frames.size()));
	Put32(&actl, uint32(animation.plays));
	AppendChunk(&bytes, "acTL", actl);
	auto compressed = [](int32 width, int32 height, uint32 color) {
		Bytes raw;
		for (int32 y = 0; y < height; y++) {
			raw.push_back(0);
			for (int32 x = 0; x < width; x++) {
				for (int shift = 24; shift >= 0; shift -= 8)
					raw.push_back(uint8(color >> shift));
			}
		}
		uLongf length = compressBound(uLong(raw.size()));
		Bytes out(length);
		compress(out.data(), &length, raw.data(), uLong(raw.size()));
		out.resize(length);
		return out;
	};
	uint32 sequence = 0;
	if (separateDefault != nullptr)
		AppendChunk(&bytes, "IDAT", compressed(animation.width, animation.height, *separateDefault));
	for (size_t i = 0; i < animation.frames.size(); i++) {
		const Frame& frame = animation.frames[i];
		Bytes fctl;
		Put32(&fctl, sequence++);
		Put32(&fctl, uint32(frame.width));
		Put32(&fctl, uint32(frame.height));
		Put32(&fctl, uint32(frame.x));
		Put32(&fctl, uint32(frame.y));
		fctl.insert(fctl.end(), {uint8(frame.delay >> 8), uint8(frame.delay), 0x03, 0xe8,
			uint8(frame.dispose == Dispose::kNone ? 0 : frame.dispose == Dispose::kBackground
				? 1 : 2), uint8(frame.blend ? 1 : 0)});
		AppendChunk(&bytes, "fcTL", fctl);
		Bytes data = compressed(frame.width, frame.height, frame.color);
		if (i == 0 && separateDefault == nullptr) {
			AppendChunk(&bytes, "IDAT", data);
		} else {
			Bytes fdat;
			Put32(&fdat, sequence++);
			fdat.insert(fdat.end(), data.begin(), data.end());
			AppendChunk(&bytes, "fdAT", fdat);
		}
	}
	AppendChunk(&bytes, "IEND", {});
	return bytes;
}

// Animated WebP, lossless, from the composed pictures: the encoder chooses the rectangles,
// disposal and blending itself.
inline Bytes
WebP(const Animation& animation)
{
	WebPAnimEncoderOptions options;
	WebPAnimEncoderOptionsInit(&options);
	options.anim_params.loop_count = animation.plays;
	WebPAnimEncoder* encoder = WebPAnimEncoderNew(animation.width, animation.height, &options);
	WebPConfig config;
	WebPConfigInit(&config);
	config.lossless = 1;
	config.exact = 1;
	int timestamp = 0;
	std::vector<Bytes> pictures = Compose(animation);
	for (size_t i = 0; i < pictures.size(); i++) {
		WebPPicture picture;
		WebPPictureInit(&picture);
		picture.use_argb = 1;
		picture.width = animation.width;
		picture.height = animation.height;
		WebPPictureImportRGBA(&picture, pictures[i].data(), animation.width * 4);
		WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
		WebPPictureFree(&picture);
		timestamp += animation.frames[i].delay;
	}
	WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
	WebPData data;
	WebPDataInit(&data);
	WebPAnimEncoderAssemble(encoder, &data);
	Bytes bytes(data.bytes, data.bytes + data.size);
	WebPDataClear(&data);
	WebPAnimEncoderDelete(encoder);
	return bytes;
}

// Animated JPEG XL, lossless, from the composed pictures, at 1000 ticks a second.
inline Bytes
JXL(const Animation& animation)
{
	JxlEncoder* encoder = JxlEncoderCreate(nullptr);
	JxlBasicInfo info;
	JxlEncoderInitBasicInfo(&info);
	info.xsize = uint32(animation.width);
	info.ysize = uint32(animation.height);
	info.bits_per_sample = 8;
	info.num_color_channels = 3;
	info.num_extra_channels = 1;
	info.alpha_bits = 8;
	info.uses_original_profile = JXL_TRUE;
	info.have_animation = JXL_TRUE;
	info.animation.tps_numerator = 1000;
	info.animation.tps_denominator = 1;
	info.animation.num_loops = uint32(animation.plays);
	JxlEncoderSetBasicInfo(encoder, &info);
	JxlExtraChannelInfo alpha;
	JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &alpha);
	alpha.bits_per_sample = 8;
	JxlEncoderSetExtraChannelInfo(encoder, 0, &alpha);
	JxlColorEncoding color;
	JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
	JxlEncoderSetColorEncoding(encoder, &color);
	JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
	JxlEncoderSetFrameLossless(settings, JXL_TRUE);
	JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
	std::vector<Bytes> pictures = Compose(animation);
	for (size_t i = 0; i < pictures.size(); i++) {
		JxlFrameHeader header;
		JxlEncoderInitFrameHeader(&header);
		header.duration = uint32(animation.frames[i].delay);
		JxlEncoderSetFrameHeader(settings, &header);
		JxlEncoderAddImageFrame(settings, &format, pictures[i].data(), pictures[i].size());
	}
	JxlEncoderCloseInput(encoder);
	Bytes bytes(4096);
	uint8* next = bytes.data();
	size_t available = bytes.size();
	while (JxlEncoderProcessOutput(encoder, &next, &available) == JXL_ENC_NEED_MORE_OUTPUT) {
		size_t used = size_t(next - bytes.data());
		bytes.resize(bytes.size() * 2);
		next = bytes.data() + used;
		available = bytes.size() - used;
	}
	bytes.resize(size_t(next - bytes.data()));
	JxlEncoderDestroy(encoder);
	return bytes;
}

} // namespace anim_fixtures

#endif
