#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "FrameReader.h"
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

// Limits the images that the first picture may be made of, and so the work per file.
constexpr int32 kMaxImagesPerPicture = 4096;

// What a graphic control extension says about the image that follows it.
struct ImageControl {
	int delay = 0;
	int disposal = 0;
	int transparent = -1;
	bool loops = false;
	// The loop extension's count: how many times the frames are shown again, 0 for ever.
	int loopCount = -1;
};

enum {
	kDisposeBackground = 2,
	kDisposePrevious = 3,
};

std::unique_ptr<GifFileType, GIFCloser>
Open(GIFSource& source)
{
	source.offset = 0;
	int error;
	return std::unique_ptr<GifFileType, GIFCloser>(DGifOpen(&source, ReadGIF, &error));
}

// Reads one extension; a graphic control extension fills control.
bool
ReadExtension(GifFileType* gif, ImageControl* control)
{
	int code;
	GifByteType* block;
	if (DGifGetExtension(gif, &code, &block) != GIF_OK)
		return false;
	if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
		control->disposal = (block[1] >> 2) & 0x07;
		control->delay = block[2] | block[3] << 8;
		control->transparent = (block[1] & 0x01) != 0 ? block[4] : -1;
	}
	bool loopExtension = code == APPLICATION_EXT_FUNC_CODE && block != nullptr && block[0] == 11
		&& (memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
	if (loopExtension)
		control->loops = true;
	while (block != nullptr) {
		if (DGifGetExtensionNext(gif, &block) != GIF_OK)
			return false;
		// The loop sub-block: its id 1, then the count, least significant byte first.
		if (loopExtension && block != nullptr && block[0] >= 3 && block[1] == 1)
			control->loopCount = block[2] | block[3] << 8;
	}
	return true;
}

// Moves to the next image descriptor, reading the extensions before it. False at the end.
bool
NextImage(GifFileType* gif, ImageControl* control)
{
	bool loops = control->loops;
	int loopCount = control->loopCount;
	*control = ImageControl();
	control->loops = loops;
	control->loopCount = loopCount;
	for (;;) {
		GifRecordType type;
		if (DGifGetRecordType(gif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE)
			return false;
		if (type == IMAGE_DESC_RECORD_TYPE)
			return true;
		if (type == EXTENSION_RECORD_TYPE && !ReadExtension(gif, control))
			return false;
	}
}

// Images shown for no time make one picture with the images up to the next one shown for a
// while. Without any delay, a file that asks to loop is an animation of one image per frame;
// otherwise all its images make one picture. Only skims the compressed data.
int32
ImagesInFirstPicture(GIFSource& source)
{
	auto gif = Open(source);
	if (gif == nullptr)
		return 1;
	ImageControl control;
	bool loops = false;
	int32 count = 0;
	while (count < kMaxImagesPerPicture) {
		if (!NextImage(gif.get(), &control) || DGifGetImageDesc(gif.get()) != GIF_OK)
			break;
		count++;
		loops = loops || control.loops;
		if (control.delay > 0)
			return count;
		int codeSize;
		GifByteType* block;
		if (DGifGetCode(gif.get(), &codeSize, &block) != GIF_OK)
			break;
		while (block != nullptr) {
			if (DGifGetCodeNext(gif.get(), &block) != GIF_OK)
				break;
		}
	}
	return loops || count == 0 ? 1 : count;
}

// Rows of an interlaced image come in four passes.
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

// The part of the canvas an image covers.
struct Area {
	int32 left;
	int32 top;
	int32 right;
	int32 bottom;
};

Area
Visible(const GifImageDesc& image, const BBitmap* canvas)
{
	return {std::clamp(image.Left, 0, PixelWidth(canvas)),
		std::clamp(image.Top, 0, PixelHeight(canvas)),
		std::clamp(image.Left + image.Width, 0, PixelWidth(canvas)),
		std::clamp(image.Top + image.Height, 0, PixelHeight(canvas))};
}

// Draws the image whose descriptor was just read; transparent pixels leave the canvas alone.
// False when its data is damaged: what was drawn stays.
bool
DrawImage(GifFileType* gif, const ImageControl& control, BBitmap* canvas)
{
	const GifImageDesc& image = gif->Image;
	std::array<uint32, 256> palette{};
	const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
	if (map != nullptr && map->Colors != nullptr) {
		for (int i = 0; i < std::min(map->ColorCount, 256); i++) {
			const GifColorType& color = map->Colors[i];
			palette[i] = OpaquePixel(color.Red, color.Green, color.Blue);
		}
	}
	// Indexes beyond the colour table draw nothing either.
	std::array<bool, 256> opaque{};
	for (int i = 0; i < 256; i++)
		opaque[i] = palette[i] != 0 && i != control.transparent;

	Area area = Visible(image, canvas);
	std::vector<GifPixelType> line(size_t(image.Width) + 1);
	for (int32 index = 0; index < image.Height; index++) {
		int32 y = image.Top + (image.Interlace ? InterlacedRow(index, image.Height) : index);
		// Once rows come in order, those below the canvas are not needed.
		if (!image.Interlace && y >= area.bottom)
			return true;
		if (DGifGetLine(gif, line.data(), image.Width) != GIF_OK)
			return false;
		if (y < area.top || y >= area.bottom)
			continue;
		uint32* row = PixelRow(canvas, y);
		for (int32 x = area.left; x < area.right; x++) {
			GifPixelType pixel = line[x - image.Left];
			if (opaque[pixel])
				row[x] = palette[pixel];
		}
	}
	return true;
}

std::vector<uint32>
SaveArea(BBitmap* canvas, const Area& area)
{
	std::vector<uint32> pixels;
	for (int32 y = area.top; y < area.bottom; y++)
		pixels.insert(pixels.end(), PixelRow(canvas, y) + area.left, PixelRow(canvas, y) + area.right);
	return pixels;
}

void
RestoreArea(BBitmap* canvas, const Area& area, const std::vector<uint32>& pixels)
{
	const uint32* source = pixels.data();
	int32 width = area.right - area.left;
	for (int32 y = area.top; y < area.bottom; y++, source += width)
		std::copy_n(source, width, PixelRow(canvas, y) + area.left);
}

// The first picture on a transparent canvas the size of the logical screen. A damaged file
// keeps what was drawn before the damage; nothing drawn at all gives null.
std::unique_ptr<BBitmap>
DecodeGIF(const uint8* data, size_t size)
{
	GIFSource source{data, size};
	int32 images = ImagesInFirstPicture(source);
	auto gif = Open(source);
	if (gif == nullptr)
		return nullptr;
	auto canvas = NewBitmap(gif->SWidth, gif->SHeight);
	if (canvas == nullptr)
		return nullptr;
	FillRows(canvas.get(), 0, PixelHeight(canvas.get()));

	for (int32 index = 0; index < images; index++) {
		ImageControl control;
		if (!NextImage(gif.get(), &control))
			return index > 0 ? std::move(canvas) : nullptr;
		if (DGifGetImageDesc(gif.get()) != GIF_OK) {
			// The library refuses empty images, which draw nothing anyway.
			bool empty = gif->Image.Width == 0 || gif->Image.Height == 0;
			return index > 0 || empty ? std::move(canvas) : nullptr;
		}
		Area area = Visible(gif->Image, canvas.get());
		bool last = index + 1 == images;
		std::vector<uint32> previous;
		if (!last && control.disposal == kDisposePrevious)
			previous = SaveArea(canvas.get(), area);
		if (!DrawImage(gif.get(), control, canvas.get()) || last)
			return canvas;
		if (control.disposal == kDisposeBackground) {
			for (int32 y = area.top; y < area.bottom; y++)
				std::fill(PixelRow(canvas.get(), y) + area.left, PixelRow(canvas.get(), y) + area.right, 0);
		} else if (control.disposal == kDisposePrevious) {
			RestoreArea(canvas.get(), area, previous);
		}
	}
	return canvas;
}

// The logical screen, which is the canvas. An image whose disposal restores what was under it
// may keep a copy of up to the whole canvas.
bool
ProbeGIF(const uint8* data, size_t size, ImageProbe* probe)
{
	if (size < 10 || !IdentifyGIF(data, size))
		return false;
	probe->width = int64(data[6] | data[7] << 8);
	probe->height = int64(data[8] | data[9] << 8);
	if (!ImageSizeAllowed(probe->width, probe->height))
		return false;
	probe->working = probe->PictureBytes();
	return true;
}

// Skips the compressed data of the image whose descriptor was just read.
bool
SkipImage(GifFileType* gif)
{
	int codeSize;
	GifByteType* block;
	if (DGifGetCode(gif, &codeSize, &block) != GIF_OK)
		return false;
	while (block != nullptr) {
		if (DGifGetCodeNext(gif, &block) != GIF_OK)
			return false;
	}
	return true;
}

// What the file's structure says about its frames, from a skim of its blocks: whether it has
// any delay, whether it loops and how many images it has (counted as far as needed).
struct GIFOutline {
	int32 images = 0;
	// The first image shown for a while, -1 when none is.
	int32 firstDelayed = -1;
	bool loops = false;

	// Known to hold a second frame: an image after the first one shown for a while.
	bool SecondFrameSeen() const { return firstDelayed >= 0 && images > firstDelayed + 1; }
	// A frame ends at each image with a delay, except in a looping file without any, where
	// each image is a frame. Holds once the skim is over.
	bool Animated() const { return SecondFrameSeen() || (firstDelayed < 0 && loops && images >= 2); }
};

// Stops as soon as the file is known to hold a second frame; skims the whole file otherwise.
GIFOutline
Outline(GIFSource& source)
{
	GIFOutline outline;
	auto gif = Open(source);
	if (gif == nullptr)
		return outline;
	ImageControl control;
	while (!outline.SecondFrameSeen()) {
		if (!NextImage(gif.get(), &control) || DGifGetImageDesc(gif.get()) != GIF_OK)
			break;
		outline.loops = outline.loops || control.loops;
		if (control.delay > 0 && outline.firstDelayed < 0)
			outline.firstDelayed = outline.images;
		outline.images++;
		if (!outline.SecondFrameSeen() && !SkipImage(gif.get()))
			break;
	}
	return outline;
}

bool
AnimatedGIF(const uint8* data, size_t size)
{
	GIFSource source{data, size};
	return IdentifyGIF(data, size) && Outline(source).Animated();
}

// The frames of an animated GIF, each the canvas after the images up to the next one shown
// for a while (as the first picture is made), disposal honoured between images.
class GIFFrames : public FrameReader {
public:
	GIFFrames(const uint8* data, size_t size) : fSource{data, size} {}

	bool Open()
	{
		fEachImage = Outline(fSource).firstDelayed < 0;
		fGif = BPrivate::Open(fSource);
		if (fGif == nullptr)
			return false;
		fCanvas = NewBitmap(fGif->SWidth, fGif->SHeight);
		if (fCanvas == nullptr)
			return false;
		FillRows(fCanvas.get(), 0, PixelHeight(fCanvas.get()));
		return true;
	}

	std::unique_ptr<BBitmap> Next(int32* delay) override
	{
		*delay = 0;
		bool drawn = false;
		for (int32 index = 0; !fDone && index < kMaxImagesPerPicture; index++) {
			Dispose();
			if (!NextImage(fGif.get(), &fControl) || DGifGetImageDesc(fGif.get()) != GIF_OK) {
				fDone = true;
				break;
			}
			if (fControl.loopCount >= 0)
				fPlays = fControl.loopCount == 0 ? 0 : fControl.loopCount + 1;
			fArea = Visible(fGif->Image, fCanvas.get());
			if (fControl.disposal == kDisposePrevious)
				fPrevious = SaveArea(fCanvas.get(), fArea);
			fPending = true;
			drawn = true;
			if (!DrawImage(fGif.get(), fControl, fCanvas.get())) {
				fDone = true;
				break;
			}
			if (fEachImage || fControl.delay > 0) {
				*delay = fControl.delay * 10;
				return Copy();
			}
		}
		// Images without a delay at the end make one last frame.
		return drawn ? Copy() : nullptr;
	}

	int32 Plays() const override { return fPlays; }

private:
	// What the image drawn last asks to be done with its area before the next one.
	void Dispose()
	{
		if (!fPending)
			return;
		fPending = false;
		if (fControl.disposal == kDisposeBackground) {
			for (int32 y = fArea.top; y < fArea.bottom; y++) {
				std::fill(PixelRow(fCanvas.get(), y) + fArea.left,
					PixelRow(fCanvas.get(), y) + fArea.right, 0);
			}
		} else if (fControl.disposal == kDisposePrevious) {
			RestoreArea(fCanvas.get(), fArea, fPrevious);
		}
	}

	std::unique_ptr<BBitmap> Copy() const
	{
		auto frame = NewBitmap(PixelWidth(fCanvas.get()), PixelHeight(fCanvas.get()));
		if (frame == nullptr)
			return nullptr;
		for (int32 y = 0; y < PixelHeight(fCanvas.get()); y++) {
			std::copy_n(PixelRow(fCanvas.get(), y), PixelWidth(fCanvas.get()),
				PixelRow(frame.get(), y));
		}
		return frame;
	}

	GIFSource fSource;
	std::unique_ptr<GifFileType, GIFCloser> fGif;
	std::unique_ptr<BBitmap> fCanvas;
	bool fEachImage = false;
	bool fDone = false;
	// Without a loop extension the frames are shown once.
	int32 fPlays = 1;
	ImageControl fControl;
	Area fArea{};
	bool fPending = false;
	std::vector<uint32> fPrevious;
};

std::unique_ptr<FrameReader>
OpenGIFFrames(const uint8* data, size_t size)
{
	if (!IdentifyGIF(data, size))
		return nullptr;
	auto reader = std::make_unique<GIFFrames>(data, size);
	if (!reader->Open())
		return nullptr;
	return reader;
}

} // namespace

extern const Translator kGIFTranslator = {"GIF", IdentifyGIF, DecodeGIF, ProbeGIF, nullptr,
	AnimatedGIF, OpenGIFFrames};

} // namespace BPrivate
