// Each format's frame reader on fixtures whose every frame is known: compositing (disposal,
// blending, frame rectangles), delays and the number of plays, as a table per format.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AnimationFixtures.h"
#include "Bitmap.h"
#include "BuiltInTranslators.h"
#include "FrameReader.h"
#include "Pixels.h"
#include "Translator.h"

namespace {

using namespace anim_fixtures;
using BPrivate::FrameReader;
using BPrivate::Translator;

// The first translator in list order that accepts the bytes, or null. Some tests below use the
// result without a check, so their fixtures must be recognised.
const Translator*
TranslatorFor(const Bytes& bytes)
{
	for (const Translator* translator : BPrivate::BuiltInTranslators()) {
		if (translator->identify(bytes.data(), bytes.size()))
			return translator;
	}
	return nullptr;
}

// A pixel that a frame must show.
struct Probe {
	int32 x, y;
	uint32 pixel;	// premultiplied 0xAARRGGBB
};

// What one call of Next must give: the delay in milliseconds and the pixels to sample. With no
// probes only the delay and the size of the frame are checked.
struct ExpectedFrame {
	int32 delay;
	std::vector<Probe> probes;
};

// The animation is what the fixture writers encode, and frames is what the reader must return. The
// two lists may differ in length when images are joined.
struct Case {
	const char* name;
	Animation animation;
	std::vector<ExpectedFrame> frames;
};

// Colours for the fixtures are written 0xRRGGBBAA, so the last byte is the alpha. Probes hold
// 0xAARRGGBB instead, so compare against the converted constants below and not against these.
constexpr uint32 kRed = 0xff0000ff;
constexpr uint32 kBlue = 0x0000ffff;
constexpr uint32 kGreen = 0x00ff00ff;
constexpr uint32 kClear = 0x00000000;

const uint32 kRedPixel = Premultiplied(kRed);
const uint32 kBluePixel = Premultiplied(kBlue);
const uint32 kGreenPixel = Premultiplied(kGreen);

// Cases every format can carry: opaque colours, whole frame rectangles inside the canvas.
std::vector<Case>
CommonCases()
{
	// Each frame gives x, y, width, height, colour and delay, then optionally its disposal; the
	// number after the frames is the plays, 0 for endless. In the last case the rectangle at (2,
	// 3) of size 3 by 2 covers x 2 to 4 and y 3 to 4, so (2, 3) and (4, 4) are its corners and (5,
	// 3), (2, 5) and (1, 3) lie just outside it.
	return {
		{"a frame drawn over the one before keeps what it does not cover",
			{8, 8, {{0, 0, 8, 8, kRed, 100}, {0, 0, 4, 4, kBlue, 200}}, 0},
			{{100, {{1, 1, kRedPixel}, {6, 6, kRedPixel}}},
				{200, {{1, 1, kBluePixel}, {6, 6, kRedPixel}}}}},
		{"disposal to the background clears the frame's rectangle",
			{8, 8, {{0, 0, 8, 8, kRed, 100, Dispose::kBackground}, {0, 0, 4, 4, kBlue, 100}}, 0},
			{{100, {{6, 6, kRedPixel}}}, {100, {{1, 1, kBluePixel}, {6, 6, 0}}}}},
		{"disposal to the previous picture restores what was under the frame",
			{8, 8, {{0, 0, 8, 8, kRed, 100}, {0, 0, 4, 4, kBlue, 100, Dispose::kPrevious},
				{4, 4, 4, 4, kGreen, 300}}, 0},
			{{100, {{1, 1, kRedPixel}}}, {100, {{1, 1, kBluePixel}}},
				{300, {{1, 1, kRedPixel}, {6, 6, kGreenPixel}, {6, 1, kRedPixel}}}}},
		{"a frame rectangle away from the corner lands at its offset",
			{8, 8, {{0, 0, 8, 8, kRed, 50}, {2, 3, 3, 2, kGreen, 70}}, 0},
			{{50, {{1, 1, kRedPixel}}},
				{70, {{2, 3, kGreenPixel}, {4, 4, kGreenPixel}, {5, 3, kRedPixel},
					{2, 5, kRedPixel}, {1, 3, kRedPixel}}}}},
	};
}

// Runs one encoded file through identify, animated, decode and openFrames and compares the result
// with the case. An ASSERT leaves only this function, so a caller that adds steps after it would
// still run them.
void
CheckFrames(const Bytes& bytes, const Case& c, int32 plays)
{
	const Translator* translator = TranslatorFor(bytes);
	ASSERT_NE(translator, nullptr);
	ASSERT_NE(translator->animated, nullptr) << translator->name;
	EXPECT_TRUE(translator->animated(bytes.data(), bytes.size()));
	ASSERT_NE(translator->openFrames, nullptr) << translator->name;

	// The still image is the first frame.
	std::unique_ptr<BBitmap> still = translator->decode(bytes.data(), bytes.size());
	ASSERT_NE(still, nullptr);

	// Two passes: a reader opened again starts over.
	for (int pass = 0; pass < 2; pass++) {
		std::unique_ptr<FrameReader> reader = translator->openFrames(bytes.data(), bytes.size());
		ASSERT_NE(reader, nullptr);
		for (size_t i = 0; i < c.frames.size(); i++) {
			SCOPED_TRACE("frame " + std::to_string(i));
			int32 delay = -1;
			std::unique_ptr<BBitmap> frame = reader->Next(&delay);
			ASSERT_NE(frame, nullptr);
			EXPECT_EQ(delay, c.frames[i].delay);
			ASSERT_EQ(BPrivate::PixelWidth(frame.get()), c.animation.width);
			ASSERT_EQ(BPrivate::PixelHeight(frame.get()), c.animation.height);
			for (const Probe& probe : c.frames[i].probes) {
				EXPECT_EQ(BPrivate::PixelRow(frame.get(), probe.y)[probe.x], probe.pixel)
					<< "at " << probe.x << ", " << probe.y;
				// The still image is held against the probes of the first frame, so a case whose
				// first frame has no probes checks nothing of it beyond that it decodes.
				if (i == 0) {
					EXPECT_EQ(BPrivate::PixelRow(still.get(), probe.y)[probe.x], probe.pixel)
						<< "still, at " << probe.x << ", " << probe.y;
				}
			}
		}
		// One call past the expected frames must give null, which catches a reader that returns
		// too many or starts over by itself.
		int32 delay;
		EXPECT_EQ(reader->Next(&delay), nullptr) << "frames after the last";
		EXPECT_EQ(reader->Plays(), plays);
	}
}

class GIFFramesTest : public ::testing::TestWithParam<Case> {};

TEST_P(GIFFramesTest, FramesAreCompositedAsTheFileSays)
{
	CheckFrames(GIF(GetParam().animation), GetParam(), GetParam().animation.plays);
}

std::vector<Case>
GIFCases()
{
	std::vector<Case> cases = CommonCases();
	// The second frame is wholly transparent, and in a GIF such pixels are not drawn, so (1, 1)
	// stays red. ReplacingCases has the same frame with blending off, where that pixel becomes 0.
	cases.push_back({"transparent pixels of a frame leave the picture below",
		{8, 8, {{0, 0, 8, 8, kRed, 100}, {0, 0, 4, 4, kClear, 100}}, 0},
		{{100, {}}, {100, {{1, 1, kRedPixel}}}}});
	// The first frame covers only one corner, so (6, 6) is 0 before anything is drawn there, and
	// (1, 1) returns to 0 once the frame is disposed. The 3 checks a limited number of plays.
	cases.push_back({"a frame disposed to the background shows the canvas through",
		{8, 8, {{0, 0, 4, 4, kRed, 100, Dispose::kBackground}, {4, 4, 4, 4, kBlue, 100}}, 3},
		{{100, {{1, 1, kRedPixel}, {6, 6, 0}}}, {100, {{1, 1, 0}, {6, 6, kBluePixel}}}}});
	return cases;
}

// Tests are named by index because the case names contain spaces, which GoogleTest does not accept
// in a test name.
INSTANTIATE_TEST_SUITE_P(Cases, GIFFramesTest, ::testing::ValuesIn(GIFCases()),
	[](const auto& info) { return "Case" + std::to_string(info.index); });

// The formats that keep straight alpha and a frame that replaces what is below.
std::vector<Case>
ReplacingCases()
{
	std::vector<Case> cases = CommonCases();
	// The final false turns off blending: the transparent frame overwrites its rectangle, so (1,
	// 1) becomes 0 while (6, 6), outside it, stays red.
	cases.push_back({"a frame that replaces what is below clears it with its transparency",
		{8, 8, {{0, 0, 8, 8, kRed, 100}, {0, 0, 4, 4, kClear, 100, Dispose::kNone, false}}, 2},
		{{100, {}}, {100, {{1, 1, 0}, {6, 6, kRedPixel}}}}});
	return cases;
}

// A fixture writer with the name used in test names, which must therefore hold only letters,
// digits and underscores.
struct Format {
	const char* name;
	Bytes (*make)(const Animation&);
};

// APNG can also take a colour for a default image; this gives it the one-parameter form that
// Format::make points to.
Bytes
PlainAPNG(const Animation& animation)
{
	return APNG(animation);
}

class FramesTest : public ::testing::TestWithParam<std::tuple<Format, Case>> {};

TEST_P(FramesTest, FramesAreCompositedAsTheFileSays)
{
	const auto& [format, c] = GetParam();
	SCOPED_TRACE(std::string(format.name) + ": " + c.name);
	CheckFrames(format.make(c.animation), c, c.animation.plays);
}

INSTANTIATE_TEST_SUITE_P(Formats, FramesTest,
	::testing::Combine(::testing::Values(Format{"APNG", PlainAPNG}, Format{"WebP", WebP},
		Format{"JXL", JXL}), ::testing::ValuesIn(ReplacingCases())),
	[](const auto& info) {
		// Combine varies its last list fastest, so the remainder is the index of the case. With
		// five cases, index 7 is the second format's third case and is named WebPCase2.
		return std::string(std::get<0>(info.param).name) + "Case"
			+ std::to_string(info.index % ReplacingCases().size());
	});

// The second frame is transparent and blended, so (1, 1) must stay red through it and the blue
// frame after it. The same frame with blending off would leave 0 there.
TEST(APNGFrames, AFrameBlendedOverWhatIsBelowLeavesItUnderItsTransparency)
{
	// Whole pictures would be the same twice; the chunks say it frame by frame.
	Case c{"", {8, 8, {{0, 0, 8, 8, kRed, 100}, {0, 0, 4, 4, kClear, 100}, {4, 4, 4, 4,
		kBlue, 100}}, 1}, {{100, {}}, {100, {{1, 1, kRedPixel}}}, {100, {{1, 1, kRedPixel},
		{6, 6, kBluePixel}}}}};
	CheckFrames(APNG(c.animation), c, 1);
}

TEST(APNGFrames, ADefaultImageThatIsNoFrameIsLeftOut)
{
	const uint32 green = kGreen;
	Animation animation{8, 8, {{0, 0, 8, 8, kRed, 100}, {0, 0, 4, 4, kBlue, 100}}, 0};
	// The second argument adds a green default image that is not part of the animation, so the
	// still image and the first frame differ here, unlike in CheckFrames.
	Bytes bytes = APNG(animation, &green);
	const Translator* translator = TranslatorFor(bytes);
	ASSERT_NE(translator, nullptr);
	// The still image is the default image; the frames are the animation's own.
	auto still = translator->decode(bytes.data(), bytes.size());
	ASSERT_NE(still, nullptr);
	EXPECT_EQ(BPrivate::PixelRow(still.get(), 1)[1], kGreenPixel);
	auto reader = translator->openFrames(bytes.data(), bytes.size());
	ASSERT_NE(reader, nullptr);
	int32 delay;
	// Both frames cover (1, 1), so red and then blue shows their order, and the null after them
	// shows that green was not counted as a frame.
	for (uint32 pixel : {kRedPixel, kBluePixel}) {
		auto frame = reader->Next(&delay);
		ASSERT_NE(frame, nullptr);
		EXPECT_EQ(BPrivate::PixelRow(frame.get(), 1)[1], pixel);
	}
	EXPECT_EQ(reader->Next(&delay), nullptr);
}

TEST(APNGFrames, DamagedChunksEndTheFramesWithoutReadingPastTheFile)
{
	Animation animation{8, 8, {{0, 0, 8, 8, kRed, 100}, {0, 0, 4, 4, kBlue, 100},
		{4, 4, 4, 4, kGreen, 100}}, 0};
	Bytes bytes = APNG(animation);
	const Translator* translator = TranslatorFor(bytes);
	// Cut at every length, and with a frame rectangle beyond the canvas.
	for (size_t cut = 40; cut <= bytes.size(); cut++) {
		// Each cut is copied into a vector of its own, so the buffer ends exactly where the
		// shortened file does.
		Bytes cutBytes(bytes.begin(), bytes.begin() + long(cut));
		auto reader = translator->openFrames(cutBytes.data(), cutBytes.size());
		// A file cut too early may give no reader at all, which counts as a proper answer here.
		if (reader == nullptr)
			continue;
		int32 delay;
		int frames = 0;
		// The count stops a reader that never ends; it would leave the loop with 10 and fail the
		// check below. No minimum is asked for, since an early cut may lose every frame.
		while (reader->Next(&delay) != nullptr && frames < 10)
			frames++;
		EXPECT_LE(frames, 3) << cut;
	}
	// The second rectangle starts at 6 and is 4 wide, so it reaches 10 on a canvas of 8. The first
	// frame must still come out, and the bad one ends the frames.
	Animation outside{8, 8, {{0, 0, 8, 8, kRed, 100}, {6, 6, 4, 4, kBlue, 100}}, 0};
	Bytes outsideBytes = APNG(outside);
	auto reader = translator->openFrames(outsideBytes.data(), outsideBytes.size());
	ASSERT_NE(reader, nullptr);
	int32 delay;
	EXPECT_NE(reader->Next(&delay), nullptr);
	EXPECT_EQ(reader->Next(&delay), nullptr);
}

// A JPEG XL header says only whether there is an animation, not how many frames: one of a
// single frame is played once and stays.
TEST(Frames, StillFilesOfEachFormatAreNotAnimated)
{
	Animation one{4, 4, {{0, 0, 4, 4, kRed, 100}}, 0};
	for (Bytes bytes : {WebP(one), APNG(one)}) {
		const Translator* translator = TranslatorFor(bytes);
		ASSERT_NE(translator, nullptr);
		ASSERT_NE(translator->animated, nullptr) << translator->name;
		EXPECT_FALSE(translator->animated(bytes.data(), bytes.size())) << translator->name;
	}
}

TEST(GIFFrames, PlaysFollowTheLoopExtension)
{
	// The number given to the fixture is the total of plays, and Plays must return the same
	// number, with 0 for endless.
	struct {
		int32 written;
		int32 plays;
	} const cases[] = {{0, 0}, {1, 1}, {3, 3}};
	for (const auto& c : cases) {
		Animation animation{4, 4, {{0, 0, 4, 4, kRed, 100}, {0, 0, 4, 4, kBlue, 100}},
			c.written};
		Bytes bytes = GIF(animation);
		auto reader = TranslatorFor(bytes)->openFrames(bytes.data(), bytes.size());
		ASSERT_NE(reader, nullptr);
		int32 delay;
		// Plays is read after a single frame, so the loop count must be known by then and not only
		// at the end of the file.
		ASSERT_NE(reader->Next(&delay), nullptr);
		EXPECT_EQ(reader->Plays(), c.plays) << "written as " << c.written;
	}
}

TEST(GIFFrames, ImagesWithoutADelayJoinTheNextFrame)
{
	// Two images shown for no time make the first frame with the third.
	Animation animation{8, 8, {{0, 0, 4, 8, kRed, 0}, {4, 0, 4, 4, kBlue, 0},
		{4, 4, 4, 4, kGreen, 100}, {0, 0, 8, 8, kBlue, 100}}, 0};
	Bytes bytes = GIF(animation);
	const Translator* translator = TranslatorFor(bytes);
	EXPECT_TRUE(translator->animated(bytes.data(), bytes.size()));
	auto reader = translator->openFrames(bytes.data(), bytes.size());
	ASSERT_NE(reader, nullptr);
	int32 delay;
	auto first = reader->Next(&delay);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(delay, 100);
	EXPECT_EQ(BPrivate::PixelRow(first.get(), 1)[1], kRedPixel);
	EXPECT_EQ(BPrivate::PixelRow(first.get(), 1)[6], kBluePixel);
	EXPECT_EQ(BPrivate::PixelRow(first.get(), 6)[6], kGreenPixel);
	auto second = reader->Next(&delay);
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(BPrivate::PixelRow(second.get(), 1)[1], kBluePixel);
	EXPECT_EQ(reader->Next(&delay), nullptr);
}

// Without any delay in the file the images are not joined as in the test above: the request to
// loop makes it an animation, and each image is a frame of its own.
TEST(GIFFrames, ALoopingFileWithoutDelaysHasOneFramePerImage)
{
	Animation animation{4, 4, {{0, 0, 4, 4, kRed, 0}, {0, 0, 4, 4, kBlue, 0},
		{0, 0, 4, 4, kGreen, 0}}, 0};
	Bytes bytes = GIF(animation);
	auto reader = TranslatorFor(bytes)->openFrames(bytes.data(), bytes.size());
	ASSERT_NE(reader, nullptr);
	for (uint32 pixel : {kRedPixel, kBluePixel, kGreenPixel}) {
		int32 delay = -1;
		auto frame = reader->Next(&delay);
		ASSERT_NE(frame, nullptr);
		// The reader passes on the 0 as it stands; the playback tests expect the slower pace from
		// the player.
		EXPECT_EQ(delay, 0);
		EXPECT_EQ(BPrivate::PixelRow(frame.get(), 0)[0], pixel);
	}
}

TEST(GIFFrames, StillPicturesAreNotAnimated)
{
	// In the last case the image without a delay joins the one after it, which leaves a single
	// frame, so even the request to loop does not make the file animated.
	struct {
		const char* name;
		Animation animation;
	} const cases[] = {
		{"one image", {4, 4, {{0, 0, 4, 4, kRed, 100}}, 0}},
		{"images without delays and no loop", {4, 4, {{0, 0, 4, 4, kRed, 0},
			{0, 0, 2, 2, kBlue, 0}}, 1}},
		{"images before the only delay", {4, 4, {{0, 0, 4, 4, kRed, 0},
			{0, 0, 2, 2, kBlue, 100}}, 0}},
	};
	for (const auto& c : cases) {
		Bytes bytes = GIF(c.animation);
		EXPECT_FALSE(TranslatorFor(bytes)->animated(bytes.data(), bytes.size())) << c.name;
	}
}

TEST(GIFFrames, ADamagedFrameEndsTheFramesAfterTheGoodOnes)
{
	Animation animation{8, 8, {{0, 0, 8, 8, kRed, 100}, {0, 0, 8, 8, kBlue, 100},
		{0, 0, 8, 8, kGreen, 100}}, 0};
	Bytes bytes = GIF(animation);
	// Cut in the last image's data, at every length from there to the end.
	for (size_t cut = bytes.size() - 12; cut < bytes.size(); cut++) {
		Bytes cutBytes(bytes.begin(), bytes.begin() + long(cut));
		auto reader = TranslatorFor(cutBytes)->openFrames(cutBytes.data(), cutBytes.size());
		ASSERT_NE(reader, nullptr);
		int32 delay;
		int frames = 0;
		while (reader->Next(&delay) != nullptr && frames < 10)
			frames++;
		// The first two images are untouched and must always come out. The third may or may not,
		// depending on whether the cut took picture data or only what follows it.
		EXPECT_GE(frames, 2) << cut;
		EXPECT_LE(frames, 3) << cut;
	}
}

} // namespace
