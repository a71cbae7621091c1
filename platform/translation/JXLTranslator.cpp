#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "ColorConversion.h"
#include "FrameReader.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

struct DecoderDeleter {
	void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

struct RunnerDeleter {
	void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};

struct JXLOutput {
	BBitmap* bitmap = nullptr;
	bool premultiplied = false;
	std::atomic<uint64> written = 0;
};

// What the pixels handed out will be in: nothing to say for sRGB, otherwise the library's
// profile of them.
ColorDescription
ReadColors(const JxlDecoder* decoder)
{
	ColorDescription colors;
	JxlColorEncoding encoding;
	if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
			&encoding) == JXL_DEC_SUCCESS
		&& encoding.white_point == JXL_WHITE_POINT_D65
		&& encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB
		&& (encoding.color_space == JXL_COLOR_SPACE_GRAY
			|| encoding.primaries == JXL_PRIMARIES_SRGB))
		return colors;
	size_t size = 0;
	if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size)
			!= JXL_DEC_SUCCESS
		|| size == 0 || size > kMaxProfileSize)
		return colors;
	colors.profile.resize(size);
	if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
			colors.profile.data(), size) != JXL_DEC_SUCCESS)
		colors.profile.clear();
	return colors;
}

bool
IdentifyJXL(const uint8* data, size_t size)
{
	JxlSignature signature = JxlSignatureCheck(data, size);
	return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

// Called from the decoder's threads with disjoint runs of RGBA pixels: they go straight into
// the bitmap.
void
StorePixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels)
{
	JXLOutput* output = static_cast<JXLOutput*>(opaque);
	size_t width = size_t(PixelWidth(output->bitmap));
	if (y >= size_t(PixelHeight(output->bitmap)) || x > width || count > width - x)
		return;
	StoreRGBA(static_cast<const uint8*>(pixels), PixelRow(output->bitmap, int32(y)) + x, count,
		output->premultiplied);
	output->written += count;
}

// The first frame (animations are composited by the library), turned upright by the library.
std::unique_ptr<BBitmap>
DecodeJXL(const uint8* data, size_t size)
{
	std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
	std::unique_ptr<void, RunnerDeleter> runner(JxlThreadParallelRunnerCreate(nullptr,
		JxlThreadParallelRunnerDefaultNumWorkerThreads()));
	if (decoder == nullptr || runner == nullptr
		|| JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get())
			!= JXL_DEC_SUCCESS
		|| JxlDecoderSubscribeEvents(decoder.get(),
			JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE)
			!= JXL_DEC_SUCCESS
		|| JxlDecoderSetInput(decoder.get(), data, size) != JXL_DEC_SUCCESS)
		return nullptr;
	JxlDecoderCloseInput(decoder.get());

	std::unique_ptr<BBitmap> bitmap;
	JXLOutput output;
	uint64 width = 0;
	uint64 height = 0;
	bool grayscale = false;
	ColorDescription colors;
	const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
	for (;;) {
		JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
		if (status == JXL_DEC_BASIC_INFO) {
			JxlBasicInfo info;
			if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
				return nullptr;
			width = info.xsize;
			height = info.ysize;
			if (info.orientation >= JXL_ORIENT_TRANSPOSE)
				std::swap(width, height);
			bitmap = NewBitmap(width, height, info.alpha_bits > 0 ? B_RGBA32 : B_RGB32);
			if (bitmap == nullptr)
				return nullptr;
			output.bitmap = bitmap.get();
			output.premultiplied = info.alpha_premultiplied != 0;
			grayscale = info.num_color_channels == 1;
			if (JxlDecoderSetImageOutCallback(decoder.get(), &format, StorePixels, &output)
				!= JXL_DEC_SUCCESS)
				return nullptr;
		} else if (status == JXL_DEC_COLOR_ENCODING) {
			// The library converts to sRGB where the image is stored in its own internal
			// space and keeps other spaces as they are; those are converted afterwards.
			JxlColorEncoding srgb = {};
			srgb.color_space = grayscale ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
			srgb.white_point = JXL_WHITE_POINT_D65;
			srgb.primaries = JXL_PRIMARIES_SRGB;
			srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
			srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
			JxlDecoderSetPreferredColorProfile(decoder.get(), &srgb);
			colors = ReadColors(decoder.get());
		} else if (status == JXL_DEC_FULL_IMAGE) {
			// Runs outside the picture were dropped; pixels they were meant for are unwritten.
			if (output.written < width * height)
				return nullptr;
			ConvertColors(bitmap.get(), colors);
			return bitmap;
		} else {
			// Errors, data cut short (the input is complete), or an end without an image.
			return nullptr;
		}
	}
}

// The basic information: the size (turned by the library itself, into the bitmap), whether it
// is animated. The library keeps the frame in planes of its own, up to 4 bytes a sample for
// each of four channels.
bool
ProbeJXL(const uint8* data, size_t size, ImageProbe* probe)
{
	std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
	if (decoder == nullptr || !IdentifyJXL(data, size)
		|| JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS
		|| JxlDecoderSetInput(decoder.get(), data, size) != JXL_DEC_SUCCESS)
		return false;
	JxlDecoderCloseInput(decoder.get());
	JxlBasicInfo info;
	if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO
		|| JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
		return false;
	bool transposed = info.orientation >= JXL_ORIENT_TRANSPOSE;
	probe->width = transposed ? info.ysize : info.xsize;
	probe->height = transposed ? info.xsize : info.ysize;
	if (!ImageSizeAllowed(probe->width, probe->height))
		return false;
	probe->frames = info.have_animation ? 0 : 1;
	probe->working = probe->PictureBytes() * 4;
	return true;
}

bool
AnimatedJXL(const uint8* data, size_t size)
{
	ImageProbe probe;
	return ProbeJXL(data, size, &probe) && probe.frames == 0;
}

// The frames as the library composites them (its coalescing: blending, frame rectangles,
// reference frames), each in a bitmap of its own, turned upright and converted by the
// library as the still image is. The library keeps the canvas and the reference frames the
// format allows (at most four), whatever the length.
class JXLFrames : public FrameReader {
public:
	bool Open(const uint8* data, size_t size)
	{
		fDecoder.reset(JxlDecoderCreate(nullptr));
		fRunner.reset(JxlThreadParallelRunnerCreate(nullptr,
			JxlThreadParallelRunnerDefaultNumWorkerThreads()));
		if (fDecoder == nullptr || fRunner == nullptr
			|| JxlDecoderSetParallelRunner(fDecoder.get(), JxlThreadParallelRunner,
				fRunner.get()) != JXL_DEC_SUCCESS
			|| JxlDecoderSubscribeEvents(fDecoder.get(), JXL_DEC_BASIC_INFO
				| JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS
			|| JxlDecoderSetInput(fDecoder.get(), data, size) != JXL_DEC_SUCCESS)
			return false;
		JxlDecoderCloseInput(fDecoder.get());
		// Up to the colour encoding, so that the loop count is known.
		for (;;) {
			JxlDecoderStatus status = JxlDecoderProcessInput(fDecoder.get());
			if (status == JXL_DEC_BASIC_INFO) {
				JxlBasicInfo info;
				if (JxlDecoderGetBasicInfo(fDecoder.get(), &info) != JXL_DEC_SUCCESS
					|| !info.have_animation || info.animation.tps_numerator == 0)
					return false;
				fWidth = info.xsize;
				fHeight = info.ysize;
				if (info.orientation >= JXL_ORIENT_TRANSPOSE)
					std::swap(fWidth, fHeight);
				if (!ImageSizeAllowed(fWidth, fHeight))
					return false;
				fSpace = info.alpha_bits > 0 ? B_RGBA32 : B_RGB32;
				fOutput.premultiplied = info.alpha_premultiplied != 0;
				fGrayscale = info.num_color_channels == 1;
				fTicksNumerator = info.animation.tps_numerator;
				fTicksDenominator = info.animation.tps_denominator;
				fPlays = int32(std::min<uint32>(info.animation.num_loops, INT32_MAX));
			} else if (status == JXL_DEC_COLOR_ENCODING) {
				JxlColorEncoding srgb = {};
				srgb.color_space = fGrayscale ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
				srgb.white_point = JXL_WHITE_POINT_D65;
				srgb.primaries = JXL_PRIMARIES_SRGB;
				srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
				srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
				JxlDecoderSetPreferredColorProfile(fDecoder.get(), &srgb);
				fColors = ReadColors(fDecoder.get());
				return true;
			} else {
				return false;
			}
		}
	}

	std::unique_ptr<BBitmap> Next(int32* delay) override
	{
		*delay = 0;
		if (fDone)
			return nullptr;
		const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
		std::unique_ptr<BBitmap> frame;
		for (;;) {
			JxlDecoderStatus status = JxlDecoderProcessInput(fDecoder.get());
			if (status == JXL_DEC_FRAME) {
				JxlFrameHeader header;
				if (JxlDecoderGetFrameHeader(fDecoder.get(), &header) != JXL_DEC_SUCCESS)
					break;
				uint64 ms = uint64(header.duration) * 1000 * fTicksDenominator
					/ fTicksNumerator;
				*delay = int32(std::min<uint64>(ms, INT32_MAX));
				frame = NewBitmap(fWidth, fHeight, fSpace);
				if (frame == nullptr)
					break;
				fOutput.bitmap = frame.get();
				fOutput.written = 0;
			} else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
				if (frame == nullptr || JxlDecoderSetImageOutCallback(fDecoder.get(), &format,
						StorePixels, &fOutput) != JXL_DEC_SUCCESS)
					break;
			} else if (status == JXL_DEC_FULL_IMAGE) {
				if (frame == nullptr || fOutput.written < uint64(fWidth) * uint64(fHeight))
					break;
				fOutput.bitmap = nullptr;
				ConvertColors(frame.get(), fColors);
				return frame;
			} else {
				// The end of the frames, or damage.
				break;
			}
		}
		fOutput.bitmap = nullptr;
		fDone = true;
		return nullptr;
	}

	int32 Plays() const override { return fPlays; }

private:
	std::unique_ptr<JxlDecoder, DecoderDeleter> fDecoder;
	std::unique_ptr<void, RunnerDeleter> fRunner;
	JXLOutput fOutput;
	uint64 fWidth = 0;
	uint64 fHeight = 0;
	color_space fSpace = B_RGBA32;
	bool fGrayscale = false;
	uint32 fTicksNumerator = 1;
	uint32 fTicksDenominator = 1;
	int32 fPlays = 0;
	ColorDescription fColors;
	bool fDone = false;
};

std::unique_ptr<FrameReader>
OpenJXLFrames(const uint8* data, size_t size)
{
	if (!IdentifyJXL(data, size))
		return nullptr;
	auto reader = std::make_unique<JXLFrames>();
	if (!reader->Open(data, size))
		return nullptr;
	return reader;
}

} // namespace

extern const Translator kJXLTranslator = {"JPEG XL", IdentifyJXL, DecodeJXL, ProbeJXL, nullptr,
	AnimatedJXL, OpenJXLFrames};

} // namespace BPrivate
