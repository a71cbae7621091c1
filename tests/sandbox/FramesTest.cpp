// Frames of animations streamed from a helper: the same frames as decoded in process, pass
// after pass, and a frame under way abandoned at once when the stream is cancelled.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Bitmap.h"
#include "DecoderOptions.h"
#include "DecoderPool.h"
#include "FrameStream.h"
#include "Pixels.h"
#include "ProcFile.h"
#include "TempFolder.h"
#include "TranslatorRoster.h"

#include "../animation/AnimationFixtures.h"

namespace {

using namespace anim_fixtures;
using BPrivate::FrameStream;
using Clock = std::chrono::steady_clock;

BPrivate::DecoderOptions
HelperOptions(const std::string& helper)
{
	BPrivate::DecoderOptions options;
	options.helper = helper;
	// One gibibyte (1 << 30 bytes), set alike for both rosters of a comparison, so that only the
	// helper path tells them apart.
	options.memoryLimit = size_t(1) << 30;
	return options;
}

std::string
WriteFile(const TempFolder& folder, const char* name, const Bytes& bytes)
{
	std::string path = folder / name;
	// The stream is a temporary: it is destroyed at the end of this statement, which flushes and
	// closes the file before the path is handed to a decoder.
	std::ofstream(path, std::ios::binary)
		.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
	return path;
}

// Processor time of the process so far, in clock ticks.
long
ProcessorTime(pid_t process)
{
	std::string text = ReadProcFile("/proc/" + std::to_string(process) + "/stat");
	// The command name, the second field, stands in parentheses and may itself hold spaces or
	// parentheses, so fields are counted from the last one. Skipping ") " leaves the text at field
	// 3.
	size_t end = text.rfind(')');
	if (end == std::string::npos)
		return 0;
	std::istringstream fields(text.substr(end + 2));
	std::string field;
	long utime = 0, stime = 0;
	// Here i is the field's number in /proc/<process>/stat: 14 is user time, 15 system time. A
	// short line ends the loop early and leaves zeros.
	for (int i = 3; i <= 15 && fields >> field; i++) {
		if (i == 14)
			utime = std::stol(field);
		if (i == 15)
			stime = std::stol(field);
	}
	return utime + stime;
}

long
HelpersTime(BTranslatorRoster& roster)
{
	long total = 0;
	for (pid_t process : roster.Decoders()->Processes())
		total += ProcessorTime(process);
	return total;
}

// Bounds are compared first, so that the row loop stays inside both bitmaps. Each row is compared
// over width * 4 bytes only, which leaves out any padding behind the pixels.
bool
SamePixels(const BBitmap* a, const BBitmap* b)
{
	if (a->Bounds() != b->Bounds())
		return false;
	for (int32 y = 0; y < BPrivate::PixelHeight(a); y++) {
		if (memcmp(BPrivate::PixelRow(const_cast<BBitmap*>(a), y),
				BPrivate::PixelRow(const_cast<BBitmap*>(b), y),
				size_t(BPrivate::PixelWidth(a)) * 4) != 0)
			return false;
	}
	return true;
}

// The sanitizer builds decode in process: there is no helper to stream from.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_WITHOUT_HELPERS() GTEST_SKIP() << "the sanitizer builds decode in process"
#else
// A macro, because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would not leave the test.
#define SKIP_WITHOUT_HELPERS()
#endif

TEST(HelperFrames, TheSameFramesAsInProcessPassAfterPass)
{
	SKIP_WITHOUT_HELPERS();
	TempFolder folder;
	// The later frames cover only parts of the canvas and two set a disposal, so a frame comes out
	// right only if those before it were composed and disposed of correctly.
	Animation animation{16, 12, {{0, 0, 16, 12, 0xff0000ff, 100},
		{2, 2, 6, 6, 0x0000ffff, 50, Dispose::kPrevious}, {8, 4, 8, 8, 0x00ff00ff, 70,
		Dispose::kBackground}, {0, 0, 4, 4, 0xffffffff, 30}}, 3};
	for (const auto& [name, bytes] : {std::pair{"a.gif", GIF(animation)},
			std::pair{"a.png", APNG(animation)}}) {
		SCOPED_TRACE(name);
		std::string path = WriteFile(folder, name, bytes);
		BTranslatorRoster helped(HelperOptions(VIMB_DECODER));
		BTranslatorRoster here(HelperOptions(""));
		ASSERT_NE(helped.Decoders(), nullptr);
		std::unique_ptr<FrameStream> remote = FrameStream::Open(path.c_str(), &helped);
		std::unique_ptr<FrameStream> local = FrameStream::Open(path.c_str(), &here);
		ASSERT_NE(remote, nullptr);
		ASSERT_NE(local, nullptr);
		for (int pass = 0; pass < 3; pass++) {
			// One call more than there are frames: with four frames, calls 0 to 3 give bitmaps and
			// call 4 gives B_OK with a null bitmap, the end of the pass. The next call starts
			// over.
			for (size_t i = 0; i <= animation.frames.size(); i++) {
				std::unique_ptr<BBitmap> a, b;
				int32 delayA = -1, delayB = -1;
				ASSERT_EQ(remote->Next(&a, &delayA), B_OK);
				ASSERT_EQ(local->Next(&b, &delayB), B_OK);
				if (i == animation.frames.size()) {
					// The end of the pass, then the first frame again.
					EXPECT_EQ(a, nullptr);
					EXPECT_EQ(b, nullptr);
					continue;
				}
				ASSERT_NE(a, nullptr) << "pass " << pass << ", frame " << i;
				ASSERT_NE(b, nullptr);
				EXPECT_EQ(delayA, animation.frames[i].delay);
				EXPECT_EQ(delayA, delayB);
				EXPECT_TRUE(SamePixels(a.get(), b.get())) << "pass " << pass << ", frame " << i;
			}
		}
		EXPECT_EQ(remote->Plays(), 3);
		EXPECT_EQ(local->Plays(), 3);
	}
}

// A GIF whose frames are large and hard to decompress: noise over the whole canvas.
Bytes
SlowGIF(int32 side, int frames)
{
	Bytes bytes;
	int error;
	GifFileType* gif = EGifOpen(&bytes,
		[](GifFileType* gif, const GifByteType* data, int length) {
			// UserData is the &bytes given to EGifOpen. Returning the full length tells giflib
			// that everything was written.
			Bytes* out = static_cast<Bytes*>(gif->UserData);
			out->insert(out->end(), data, data + length);
			return length;
		},
		&error);
	std::vector<GifColorType> colors(256);
	for (int i = 0; i < 256; i++)
		colors[i] = GifColorType{uint8(i), uint8(255 - i), uint8(i * 7)};
	ColorMapObject* map = GifMakeMapObject(256, colors.data());
	// Has to come before the screen descriptor, since the version is written in the header ahead
	// of it; graphics control extensions belong to GIF89a.
	EGifSetGifVersion(gif, true);
	EGifPutScreenDesc(gif, side, side, 8, 0, map);
	// A fixed seed gives the same file on every run.
	std::mt19937 random(7);
	std::vector<GifPixelType> line(static_cast<size_t>(side));
	for (int frame = 0; frame < frames; frame++) {
		// Disposal 1 (leave the frame in place), a little-endian delay of 10 hundredths of a
		// second, and no transparent colour.
		const GifByteType control[4] = {0x04, 10, 0, 0};
		EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
		EGifPutImageDesc(gif, 0, 0, side, side, false, nullptr);
		for (int32 y = 0; y < side; y++) {
			for (GifPixelType& pixel : line)
				pixel = GifPixelType(random());
			EGifPutLine(gif, line.data(), side);
		}
	}
	// Closing writes the trailer through the callback, so it must happen before bytes is returned.
	EGifCloseFile(gif, &error);
	GifFreeMapObject(map);
	return bytes;
}

TEST(HelperFrames, CancellingAbandonsTheFrameUnderWayAtOnce)
{
	SKIP_WITHOUT_HELPERS();
	TempFolder folder;
	std::string path = WriteFile(folder, "slow.gif", SlowGIF(3000, 3));
	std::string still = WriteFile(folder, "still.gif",
		GIF({8, 8, {{0, 0, 8, 8, 0xff0000ff, 100}}, 1}));
	BTranslatorRoster helped(HelperOptions(VIMB_DECODER));
	ASSERT_NE(helped.Decoders(), nullptr);

	// How long one frame takes.
	std::unique_ptr<FrameStream> stream = FrameStream::Open(path.c_str(), &helped);
	ASSERT_NE(stream, nullptr);
	std::unique_ptr<BBitmap> frame;
	int32 delay;
	auto start = Clock::now();
	ASSERT_EQ(stream->Next(&frame, &delay), B_OK);
	ASSERT_NE(frame, nullptr);
	auto frameTime = Clock::now() - start;
	// The bound on cancelling is half of this time, which means little if a frame is done almost
	// at once.
	ASSERT_GT(frameTime, std::chrono::milliseconds(20)) << "the frame is too quick to cut off";

	// Needs no atomic: the thread writes it and this one reads it only after join().
	status_t status = B_OK;
	std::atomic<bool> underWay = false;
	std::thread decoding([&] {
		std::unique_ptr<BBitmap> next;
		int32 nextDelay;
		underWay = true;
		status = stream->Next(&next, &nextDelay);
	});
	// Under way: the helpers have started spending time on it.
	long before = HelpersTime(helped);
	auto waitEnd = Clock::now() + std::chrono::seconds(10);
	// The flag is set just before Next(), so it doesn't show that decoding began; a helper's
	// processor time must move too. The deadline turns a stuck wait into a failed check.
	while ((!underWay || HelpersTime(helped) == before) && Clock::now() < waitEnd)
		std::this_thread::yield();
	// Must not be an ASSERT: returning here would destroy a thread not yet joined, which ends the
	// whole program.
	EXPECT_NE(HelpersTime(helped), before) << "no helper took up the frame";
	auto cancelled = Clock::now();
	stream->Cancel();
	decoding.join();
	auto returned = Clock::now() - cancelled;
	EXPECT_EQ(status, B_CANCELED);
	// For a frame of 400 ms, Next() must be back within 200 ms of the cancel, so finishing the
	// frame first would usually fail.
	EXPECT_LT(returned, frameTime / 2);
	std::unique_ptr<BBitmap> after;
	// Cancelling lasts: a later call on the same stream is refused as well.
	EXPECT_EQ(stream->Next(&after, &delay), B_CANCELED);
	stream.reset();

	// The pool goes on with a fresh helper.
	std::unique_ptr<BBitmap> image(helped.DecodeFile(still.c_str()));
	ASSERT_NE(image, nullptr);
	// The fixture writes red as RGBA, 0xff0000ff; the bitmap holds it with alpha on top,
	// 0xffff0000.
	EXPECT_EQ(BPrivate::PixelRow(image.get(), 0)[0], 0xffff0000u);
}

} // namespace
