/*
 * Recognizes, measures and decodes WebP data through libwebp and its demuxer, as stills or frame
 * by frame. Stills, full or reduced, take one path: demux, decode the first frame straight into
 * the bitmap, convert its colors, then turn it upright. Animations go through a reader that must
 * be opened successfully before frames are asked of it. The demuxers refer to the caller's bytes
 * without copying them, so the data has to outlive whatever reads it.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "ColorConversion.h"
#include "FrameReader.h"
#include "Orientation.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Both modes are premultiplied and give the same 32-bit pixel value, alpha in the top byte,
// whichever way the machine orders its bytes.
constexpr WEBP_CSP_MODE kNativeMode = MODE_bgrA;
#else
constexpr WEBP_CSP_MODE kNativeMode = MODE_Argb;
#endif

struct DemuxDeleter {
	void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

bool
IdentifyWebP(const uint8* data, size_t size)
{
	// The size test comes first so that short data is never read past its end. Bytes 4 to 7 hold
	// the RIFF length and are not compared.
	return size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0;
}

int
ReadOrientation(WebPDemuxer* demux)
{
	// 1 means already upright and stands when there is no EXIF chunk.
	int orientation = 1;
	WebPChunkIterator exif;
	if (WebPDemuxGetChunk(demux, "EXIF", 1, &exif)) {
		orientation = ExifOrientation(exif.chunk.bytes, exif.chunk.size);
		WebPDemuxReleaseChunkIterator(&exif);
	}
	return orientation;
}

// The first frame of an animation, on a transparent canvas where it does not cover it; a
// frame that covers the canvas is decoded at the reduced size by the library's scaler.
std::unique_ptr<BBitmap>
DecodeScaledWebP(const uint8* data, size_t size, Reduction* reduction)
{
	WebPData input = {data, size};
	std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&input));
	if (demux == nullptr)
		return nullptr;
	uint32 width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
	uint32 height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
	WebPIterator frame;
	// Frame numbers start at 1; 0 would ask the demuxer for the last frame.
	if (!WebPDemuxGetFrame(demux.get(), 1, &frame))
		return nullptr;
	// Declared after demux, so the iterator is released before the demuxer it came from.
	std::unique_ptr<WebPIterator, decltype(&WebPDemuxReleaseIterator)> frameGuard(&frame,
		WebPDemuxReleaseIterator);
	// The frame's offsets later become a write position in the bitmap, so its rectangle must lie
	// within the canvas: on a canvas 100 wide, a frame 70 wide at x 40 ends at 110 and is refused.
	if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0
		|| uint32(frame.x_offset + frame.width) > width
		|| uint32(frame.y_offset + frame.height) > height)
		return nullptr;

	if (!ImageSizeAllowed(width, height))
		return nullptr;
	bool covers = uint32(frame.width) == width && uint32(frame.height) == height;
	int orientation = ReadOrientation(demux.get());
	int factor = 1;
	// The reduction is asked here only when the frame fills the canvas. Choose expects upright
	// sides, so a 4000x3000 canvas with orientation 6 is announced as 3000x4000.
	if (reduction != nullptr && covers) {
		bool turned = orientation >= 5 && orientation <= 8;
		factor = reduction->Choose(int32(turned ? height : width), int32(turned ? width : height));
		if (factor <= 0)
			return nullptr;
	}
	// Rounded up as Reduction promises: 4001 at factor 4 gives 1001. Factor 1 leaves the sides as
	// they are.
	uint32 scaledWidth = (width + uint32(factor) - 1) / uint32(factor);
	uint32 scaledHeight = (height + uint32(factor) - 1) / uint32(factor);
	auto bitmap = NewBitmap(scaledWidth, scaledHeight, frame.has_alpha ? B_RGBA32 : B_RGB32);
	if (bitmap == nullptr)
		return nullptr;
	if (!covers)
		FillRows(bitmap.get(), 0, int32(height));

	WebPDecoderConfig config;
	if (!WebPInitDecoderConfig(&config))
		return nullptr;
	config.options.use_threads = 1;
	config.output.colorspace = kNativeMode;
	config.output.is_external_memory = 1;
	// Decoding starts at the frame's top left pixel, while the stride stays that of the whole
	// bitmap, so each row lands in its place on the canvas. A covering frame has offsets of 0,
	// which is why the scaled case can use the same start.
	config.output.u.RGBA.rgba = reinterpret_cast<uint8*>(PixelRow(bitmap.get(), frame.y_offset)
		+ frame.x_offset);
	config.output.u.RGBA.stride = bitmap->BytesPerRow();
	// The last row counts only the frame's own width, as a full stride from x_offset could run
	// past the bitmap. With a stride of 400, a 50x20 frame takes 400 * 19 + 200 = 7800 bytes.
	config.output.u.RGBA.size = size_t(bitmap->BytesPerRow()) * size_t(frame.height - 1)
		+ size_t(frame.width) * 4;
	if (factor > 1) {
		config.options.use_scaling = 1;
		config.options.scaled_width = int(scaledWidth);
		config.options.scaled_height = int(scaledHeight);
		config.output.u.RGBA.size = size_t(bitmap->BytesPerRow()) * size_t(scaledHeight);
	}
	VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
	// The pixels are external memory, so this leaves the bitmap's contents alone.
	WebPFreeDecBuffer(&config.output);
	if (status != VP8_STATUS_OK)
		return nullptr;

	ColorDescription colors;
	WebPChunkIterator profile;
	if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &profile)) {
		// A profile over the limit is ignored and the picture still decoded. The bytes are copied
		// because the iterator is released next.
		if (profile.chunk.size <= kMaxProfileSize)
			colors.profile.assign(profile.chunk.bytes, profile.chunk.bytes + profile.chunk.size);
		WebPDemuxReleaseChunkIterator(&profile);
	}
	ConvertColors(bitmap.get(), colors);
	// Turned before any later reduction, so ReduceDecoded gets the upright picture and no sides
	// need swapping for it.
	std::unique_ptr<BBitmap> upright = Orient(std::move(bitmap), orientation);
	// A frame that leaves part of the canvas is reduced as a whole picture.
	if (reduction != nullptr && !covers)
		return ReduceDecoded(std::move(upright), reduction);
	return upright;
}

std::unique_ptr<BBitmap>
DecodeWebP(const uint8* data, size_t size)
{
	return DecodeScaledWebP(data, size, nullptr);
}

// The canvas, the frames, the EXIF orientation, and the library's own buffers: a lossless
// frame is decoded whole into a buffer of its own, a lossy one's alpha plane too.
bool
ProbeWebP(const uint8* data, size_t size, ImageProbe* probe)
{
	if (!IdentifyWebP(data, size))
		return false;
	WebPData input = {data, size};
	std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&input));
	if (demux == nullptr)
		return false;
	int64 width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
	int64 height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
	if (!ImageSizeAllowed(width, height))
		return false;
	probe->frames = int32(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
	WebPIterator frame;
	if (WebPDemuxGetFrame(demux.get(), 1, &frame)) {
		WebPBitstreamFeatures features;
		if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features)
			== VP8_STATUS_OK) {
			uint64 pixels = uint64(features.width) * uint64(features.height);
			// Format 2 is lossless. For 1000x500 pixels that means 2000000 bytes, a lossy frame
			// with alpha 500000, an opaque lossy one 0. If the features cannot be read, the field
			// stays as the caller set it.
			probe->working = features.format == 2 ? pixels * 4 : features.has_alpha ? pixels : 0;
		}
		WebPDemuxReleaseIterator(&frame);
	}
	int orientation = 1;
	WebPChunkIterator exif;
	if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &exif)) {
		orientation = ExifOrientation(exif.chunk.bytes, exif.chunk.size);
		WebPDemuxReleaseChunkIterator(&exif);
	}
	probe->turned = orientation >= 5;
	probe->width = probe->turned ? height : width;
	probe->height = probe->turned ? width : height;
	return true;
}

bool
AnimatedWebP(const uint8* data, size_t size)
{
	if (!IdentifyWebP(data, size))
		return false;
	WebPData input = {data, size};
	std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&input));
	return demux != nullptr && WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) > 1;
}

struct AnimDecoderDeleter {
	void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The frames as the library composites them onto its canvas (blending and disposal to the
// background, frame rectangles); each handed out is a copy of the canvas, converted and
// turned upright. The library keeps the canvas and the previous one, nothing more.
class WebPFrames : public FrameReader {
public:
	bool Open(const uint8* data, size_t size)
	{
		WebPAnimDecoderOptions options;
		if (!WebPAnimDecoderOptionsInit(&options))
			return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
		options.color_mode = MODE_bgrA;
#else
		// The animation decoder offers no ARGB order, so Next repacks these bytes into native
		// pixels.
		options.color_mode = MODE_rgbA;
#endif
		options.use_threads = 1;
		WebPData input = {data, size};
		fDecoder.reset(WebPAnimDecoderNew(&input, &options));
		WebPAnimInfo info;
		if (fDecoder == nullptr || !WebPAnimDecoderGetInfo(fDecoder.get(), &info)
			|| !ImageSizeAllowed(info.canvas_width, info.canvas_height))
			return false;
		fWidth = int32(info.canvas_width);
		fHeight = int32(info.canvas_height);
		// Clamped because a larger count would turn negative in the cast. A count of 0, WebP's
		// endless loop, passes through unchanged.
		fPlays = int32(std::min<uint32>(info.loop_count, INT32_MAX));
		// This demuxer belongs to fDecoder and must not be deleted here.
		const WebPDemuxer* demux = WebPAnimDecoderGetDemuxer(fDecoder.get());
		WebPChunkIterator chunk;
		if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
			if (chunk.chunk.size <= kMaxProfileSize)
				fColors.profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
			WebPDemuxReleaseChunkIterator(&chunk);
		}
		if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
			fOrientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
			WebPDemuxReleaseChunkIterator(&chunk);
		}
		return true;
	}

	// Returns null with a delay of 0 both after the last frame and when decoding fails, so the
	// caller cannot tell the two apart.
	std::unique_ptr<BBitmap> Next(int32* delay) override
	{
		*delay = 0;
		uint8* canvas = nullptr;
		int timestamp = 0;
		if (!WebPAnimDecoderHasMoreFrames(fDecoder.get())
			|| !WebPAnimDecoderGetNext(fDecoder.get(), &canvas, &timestamp) || canvas == nullptr)
			return nullptr;
		// Timestamps are when each frame ends.
		*delay = std::max(timestamp - fTimestamp, 0);
		// Kept for the next call: frames ending at 100 and 250 ms get delays of 100 and 150.
		fTimestamp = timestamp;
		// The canvas belongs to the decoder, which builds the next frame on it, so colors are
		// converted in a copy.
		auto frame = NewBitmap(fWidth, fHeight);
		if (frame == nullptr)
			return nullptr;
		for (int32 y = 0; y < fHeight; y++) {
			// Canvas rows are packed without padding, unlike the bitmap's, which may have some;
			// hence the copy row by row.
			const uint8* row = canvas + size_t(y) * size_t(fWidth) * 4;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
			memcpy(PixelRow(frame.get(), y), row, size_t(fWidth) * 4);
#else
			StoreRGBA(row, PixelRow(frame.get(), y), size_t(fWidth), true);
#endif
		}
		ConvertColors(frame.get(), fColors);
		return Orient(std::move(frame), fOrientation);
	}

	int32 Plays() const override { return fPlays; }

private:
	std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> fDecoder;
	// The canvas size before turning; with orientations 5 to 8 the frames handed out have these
	// sides swapped.
	int32 fWidth = 0;
	int32 fHeight = 0;
	int32 fPlays = 0;
	int fTimestamp = 0;
	int fOrientation = 1;
	ColorDescription fColors;
};

std::unique_ptr<FrameReader>
OpenWebPFrames(const uint8* data, size_t size)
{
	if (!IdentifyWebP(data, size))
		return nullptr;
	// The reader is handed out only once Open has succeeded, so Next can rely on fDecoder. Frames
	// are not counted here; AnimatedWebP does that.
	auto reader = std::make_unique<WebPFrames>();
	if (!reader->Open(data, size))
		return nullptr;
	return reader;
}

} // namespace

// The entries are positional and must follow the member order of Translator. Having
// DecodeScaledWebP in the decodeReduced place is also what makes the roster report WebP as
// reducible.
extern const Translator kWebPTranslator = {"WebP", IdentifyWebP, DecodeWebP, ProbeWebP,
	DecodeScaledWebP, AnimatedWebP, OpenWebPFrames};

} // namespace BPrivate
