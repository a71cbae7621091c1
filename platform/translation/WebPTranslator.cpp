#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "ColorConversion.h"
#include "Orientation.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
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
	return size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0;
}

// The first frame of an animation, on a transparent canvas where it does not cover it.
std::unique_ptr<BBitmap>
DecodeWebP(const uint8* data, size_t size)
{
	WebPData input = {data, size};
	std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&input));
	if (demux == nullptr)
		return nullptr;
	uint32 width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
	uint32 height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
	WebPIterator frame;
	if (!WebPDemuxGetFrame(demux.get(), 1, &frame))
		return nullptr;
	std::unique_ptr<WebPIterator, decltype(&WebPDemuxReleaseIterator)> frameGuard(&frame,
		WebPDemuxReleaseIterator);
	if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0
		|| uint32(frame.x_offset + frame.width) > width
		|| uint32(frame.y_offset + frame.height) > height)
		return nullptr;

	auto bitmap = NewBitmap(width, height, frame.has_alpha ? B_RGBA32 : B_RGB32);
	if (bitmap == nullptr)
		return nullptr;
	bool covers = uint32(frame.width) == width && uint32(frame.height) == height;
	if (!covers)
		FillRows(bitmap.get(), 0, int32(height));

	WebPDecoderConfig config;
	if (!WebPInitDecoderConfig(&config))
		return nullptr;
	config.options.use_threads = 1;
	config.output.colorspace = kNativeMode;
	config.output.is_external_memory = 1;
	config.output.u.RGBA.rgba = reinterpret_cast<uint8*>(PixelRow(bitmap.get(), frame.y_offset)
		+ frame.x_offset);
	config.output.u.RGBA.stride = bitmap->BytesPerRow();
	config.output.u.RGBA.size = size_t(bitmap->BytesPerRow()) * size_t(frame.height - 1)
		+ size_t(frame.width) * 4;
	VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
	WebPFreeDecBuffer(&config.output);
	if (status != VP8_STATUS_OK)
		return nullptr;

	ColorDescription colors;
	WebPChunkIterator profile;
	if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &profile)) {
		if (profile.chunk.size <= kMaxProfileSize)
			colors.profile.assign(profile.chunk.bytes, profile.chunk.bytes + profile.chunk.size);
		WebPDemuxReleaseChunkIterator(&profile);
	}
	ConvertColors(bitmap.get(), colors);

	int orientation = 1;
	WebPChunkIterator exif;
	if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &exif)) {
		orientation = ExifOrientation(exif.chunk.bytes, exif.chunk.size);
		WebPDemuxReleaseChunkIterator(&exif);
	}
	return Orient(std::move(bitmap), orientation);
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

} // namespace

extern const Translator kWebPTranslator = {"WebP", IdentifyWebP, DecodeWebP, ProbeWebP};

} // namespace BPrivate
