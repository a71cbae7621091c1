// Pictures decoded reduced, in a real helper and in this process: each format's reduced picture
// against its full one reduced, the full size told, orientation and colour profiles applied to
// the reduced picture, and a helper that asks about the size out of turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapReduction.h"
#include "Canvas.h"
#include "ColorFixtures.h"
#include "DecodeToShow.h"
#include "DecoderOptions.h"
#include "DecoderPool.h"
#include "Fixtures.h"
#include "HostileTranslators.h"
#include "TempFolder.h"
#include "Translator.h"
#include "TranslatorRoster.h"

namespace fs = std::filesystem;

namespace {

using fixtures::Bytes;

// What only a helper does: the sanitizer builds decode in process.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_WITHOUT_HELPERS() GTEST_SKIP() << "the sanitizer builds decode in process"
#else
#define SKIP_WITHOUT_HELPERS() (void)0
#endif

// A reduction that always answers the same factor, and remembers the size it was asked about.
struct FixedFactor {
	int factor;
	int32 width = 0;
	int32 height = 0;

	static int Choose(void* context, int32 width, int32 height)
	{
		auto* fixed = static_cast<FixedFactor*>(context);
		fixed->width = width;
		fixed->height = height;
		return fixed->factor;
	}
};

BPrivate::DecoderOptions
Helped()
{
	BPrivate::DecoderOptions options;
	options.helper = VIMB_DECODER;
	return options;
}

// The largest and the mean difference of one channel between two pictures of the same size.
struct Difference {
	int largest = 0;
	double mean = 0;
};

Difference
Compare(const BBitmap& a, const BBitmap& b)
{
	Difference difference;
	int32 width = a.Bounds().IntegerWidth() + 1;
	int32 height = a.Bounds().IntegerHeight() + 1;
	double sum = 0;
	for (int32 y = 0; y < height; y++) {
		const uint8* p = static_cast<const uint8*>(a.Bits()) + size_t(y) * a.BytesPerRow();
		const uint8* q = static_cast<const uint8*>(b.Bits()) + size_t(y) * b.BytesPerRow();
		for (int32 i = 0; i < width * 4; i++) {
			int d = std::abs(int(p[i]) - int(q[i]));
			difference.largest = std::max(difference.largest, d);
			sum += d;
		}
	}
	difference.mean = sum / (double(width) * height * 4);
	return difference;
}

class ReductionTest : public testing::Test {
protected:
	struct Decoded {
		std::unique_ptr<BBitmap> full;
		std::unique_ptr<BBitmap> reduced;
		BPrivate::Reduction reduction;
		FixedFactor asked;
	};

	// The file's full picture and the picture reduced by factor, through the roster.
	Decoded Decode(BTranslatorRoster& roster, const Bytes& bytes, int factor)
	{
		fs::path path = fs::path(fFolder.Path()) / "picture";
		EXPECT_TRUE(fixtures::Write(path, bytes));
		Decoded decoded;
		decoded.asked.factor = factor;
		decoded.reduction.choose = FixedFactor::Choose;
		decoded.reduction.context = &decoded.asked;
		decoded.full.reset(roster.DecodeFile(path.c_str()));
		decoded.reduced.reset(roster.DecodeFile(path.c_str(), &decoded.reduction));
		return decoded;
	}

	// Reduced by each factor, the picture is the full one reduced by it, within tolerance for
	// a library that reduces by its own means (JPEG's scaled transform, WebP's scaler) and
	// exactly where the full picture is reduced after the decode.
	void ExpectReducedAsFull(BTranslatorRoster& roster, const Bytes& bytes, int tolerance)
	{
		for (int factor : {1, 2, 4, 8, 16}) {
			SCOPED_TRACE("factor " + std::to_string(factor));
			Decoded decoded = Decode(roster, bytes, factor);
			ASSERT_NE(decoded.full, nullptr);
			ASSERT_NE(decoded.reduced, nullptr);
			// The size asked about is the upright full picture's, and it is what the decode
			// tells back.
			int32 width = decoded.full->Bounds().IntegerWidth() + 1;
			int32 height = decoded.full->Bounds().IntegerHeight() + 1;
			EXPECT_EQ(decoded.asked.width, width);
			EXPECT_EQ(decoded.asked.height, height);
			EXPECT_EQ(decoded.reduction.fullWidth, width);
			EXPECT_EQ(decoded.reduction.fullHeight, height);
			EXPECT_EQ(decoded.reduction.factor, factor);
			std::unique_ptr<BBitmap> expected = factor == 1
				? std::move(decoded.full) : BPrivate::ReduceBitmap(*decoded.full, factor);
			ASSERT_NE(expected, nullptr);
			ASSERT_EQ(decoded.reduced->Bounds(), expected->Bounds());
			// Within a level on average, and nowhere further than the format's tolerance.
			Difference difference = Compare(*decoded.reduced, *expected);
			EXPECT_LE(difference.mean, factor == 1 ? 0 : 1.0);
			EXPECT_LE(difference.largest, factor == 1 ? 0 : tolerance);
		}
	}

	TempFolder fFolder;
};

// Every format through both ways of decoding; the table says how close the reduced picture
// comes to the full one reduced.
TEST_F(ReductionTest, EachFormatReducedIsItsFullPictureReduced)
{
	struct Case {
		const char* name;
		Bytes bytes;
		int tolerance;
	};
	const Case kCases[] = {
		// The scaled inverse transform of blocks of one colour gives that colour.
		{"JPEG", fixtures::JPEG(), 2},
		{"CMYK JPEG", fixtures::JPEG(true), 2},
		{"PNG", fixtures::PNG(fixtures::PNGKind::kRGBA), 0},
		{"interlaced PNG", fixtures::PNG(fixtures::PNGKind::kInterlaced), 0},
		{"GIF", fixtures::GIF(), 0},
		// The library's scaler averages as the reduction does, rounding its own way; a lossy
		// picture is scaled before its colours are turned into RGB, which moves the pixels
		// along the saturated red-blue edge.
		{"WebP", fixtures::WebP(true), 2},
		{"lossy WebP", fixtures::WebP(false), 40},
		{"TIFF turned", fixtures::TIFFFile(6), 0},
		{"AVIF", fixtures::HEIF(heif_compression_AV1), 0},
		{"JPEG XL", fixtures::JXL(), 0},
		{"SVG", fixtures::SVG(), 0},
		{"BMP", fixtures::BMP(), 0},
		{"ICO", fixtures::ICO(false), 0},
		{"TGA", fixtures::TGA(), 0},
		{"PPM", fixtures::PPM(), 0},
	};
	BTranslatorRoster helped(Helped());
	BTranslatorRoster here{BPrivate::DecoderOptions()};
	for (auto [way, roster] : {std::pair("helper", &helped), std::pair("in process", &here)}) {
		for (const Case& c : kCases) {
			SCOPED_TRACE(std::string(c.name) + ", " + way);
			ExpectReducedAsFull(*roster, c.bytes, c.tolerance);
		}
	}
}

// The factor is chosen for the picture as it is shown: a JPEG turned a quarter by its EXIF
// orientation is asked about with its sides swapped, and comes reduced and upright.
TEST_F(ReductionTest, ATurnedPictureIsReducedUpright)
{
	BTranslatorRoster helped(Helped());
	for (int orientation : {1, 3, 6, 8}) {
		SCOPED_TRACE("orientation " + std::to_string(orientation));
		Bytes jpeg = fixtures::WithExifOrientation(fixtures::JPEG(), orientation);
		bool turned = orientation >= 5;
		Decoded decoded = Decode(helped, jpeg, 4);
		ASSERT_NE(decoded.reduced, nullptr);
		EXPECT_EQ(decoded.asked.width, turned ? fixtures::kHeight : fixtures::kWidth);
		EXPECT_EQ(decoded.asked.height, turned ? fixtures::kWidth : fixtures::kHeight);
		EXPECT_EQ(decoded.reduced->Bounds().IntegerWidth() + 1, decoded.asked.width / 4);
		ExpectReducedAsFull(helped, jpeg, 2);
	}
}

// An embedded profile converts the reduced picture as it converts the full one.
TEST_F(ReductionTest, AColourProfileConvertsTheReducedPicture)
{
	color_fixtures::Bytes adobe = color_fixtures::ReadFile(color_fixtures::kAdobeRGBPath);
	if (adobe.empty())
		GTEST_SKIP() << "no profile at " << color_fixtures::kAdobeRGBPath;
	const color_fixtures::RGB green = {32, 192, 64};
	color_fixtures::RGB expected = color_fixtures::Convert(adobe, {}, green);
	BTranslatorRoster helped(Helped());
	Bytes jpeg = color_fixtures::FlatJPEG(64, 48, green, adobe);
	Decoded decoded = Decode(helped, jpeg, 8);
	ASSERT_NE(decoded.reduced, nullptr);
	ASSERT_EQ(decoded.reduced->Bounds(), BRect(0, 0, 7, 5));
	const uint8* pixel = static_cast<const uint8*>(decoded.reduced->Bits());
	EXPECT_NEAR(pixel[2], expected[0], 2);
	EXPECT_NEAR(pixel[1], expected[1], 2);
	EXPECT_NEAR(pixel[0], expected[2], 2);
	ExpectReducedAsFull(helped, jpeg, 2);
}

// An answer that is no power of two up to the largest reduction stops the decode, in a helper
// as in process, and the helper decodes the next file as before.
TEST_F(ReductionTest, AReductionThatStopsGivesNoPicture)
{
	BTranslatorRoster helped(Helped());
	BTranslatorRoster here{BPrivate::DecoderOptions()};
	for (auto [way, roster] : {std::pair("helper", &helped), std::pair("in process", &here)}) {
		SCOPED_TRACE(way);
		for (const Bytes& bytes : {fixtures::JPEG(), fixtures::PNG(fixtures::PNGKind::kRGBA)}) {
			for (int factor : {0, 3, 1 << 20}) {
				SCOPED_TRACE("factor " + std::to_string(factor));
				Decoded decoded = Decode(*roster, bytes, factor);
				EXPECT_NE(decoded.full, nullptr);
				EXPECT_EQ(decoded.reduced, nullptr);
			}
		}
	}
	// Afterwards, the helpers decode as before.
	Decoded after = Decode(helped, fixtures::JPEG(), 2);
	ASSERT_NE(after.reduced, nullptr);
	EXPECT_EQ(after.reduced->Bounds(), BRect(0, 0, fixtures::kWidth / 2 - 1,
		fixtures::kHeight / 2 - 1));
}

// Decoded to be shown at a quarter of its size through a helper, a picture is the whole image
// kept without its pixels; a larger reduction and then the full pixels come back from the
// helper when they are asked for, the same as decoding them whole.
TEST_F(ReductionTest, AnImageDecodedToShowBringsBackMoreThroughTheHelper)
{
	SKIP_WITHOUT_HELPERS();
	BTranslatorRoster helped(Helped());
	fs::path path = fs::path(fFolder.Path()) / "shown.jpg";
	ASSERT_TRUE(fixtures::Write(path, fixtures::JPEG()));
	std::unique_ptr<BBitmap> full(helped.DecodeFile(path.c_str()));
	ASSERT_NE(full, nullptr);
	auto quarter = [](BRect bounds) {
		return BRect(0, 0, (bounds.Width() + 1) / 4 - 1, (bounds.Height() + 1) / 4 - 1);
	};
	std::unique_ptr<BBitmap> shown = BPrivate::DecodeToShow(helped, path.string(), quarter);
	ASSERT_NE(shown, nullptr);
	EXPECT_FALSE(shown->HasPixels());
	EXPECT_EQ(shown->Bounds(), full->Bounds());
	EXPECT_EQ(BPrivate::Canvas::DerivedBytes(shown.get()),
		size_t(fixtures::kWidth / 4) * (fixtures::kHeight / 4) * 4);

	std::unique_ptr<BBitmap> half = shown->ReducedPixels(2);
	ASSERT_NE(half, nullptr);
	// From the helper's shared memory, not decoded here.
	EXPECT_GE(half->SharedPixels(), 0);
	EXPECT_FALSE(shown->HasPixels());
	std::unique_ptr<BBitmap> expected = BPrivate::ReduceBitmap(*full, 2);
	ASSERT_EQ(half->Bounds(), expected->Bounds());
	EXPECT_LE(Compare(*half, *expected).largest, 2);

	ASSERT_NE(shown->Bits(), nullptr);
	EXPECT_TRUE(shown->HasPixels());
	EXPECT_EQ(Compare(*shown, *full).largest, 0);
}

// A helper that breaks the reduction's rules (a picture that is not the size it asked about
// divided by the answer, a second question) gives no image and is replaced; the next file
// decodes reduced as before.
TEST_F(ReductionTest, AHelperThatBreaksTheReductionsRulesIsReplaced)
{
	SKIP_WITHOUT_HELPERS();
	BPrivate::DecoderOptions options;
	std::error_code error;
	options.helper = fs::read_symlink("/proc/self/exe", error).string();
	options.fullHelpers = 1;
	BTranslatorRoster roster(options);
	for (const char* name : {"misreduce", "ask-twice"}) {
		SCOPED_TRACE(name);
		std::vector<pid_t> before = roster.Decoders()->Processes();
		Decoded decoded = Decode(roster, fixtures::Text(hostile::Magic(name) + "data"), 4);
		EXPECT_EQ(decoded.reduced, nullptr);
		EXPECT_NE(roster.Decoders()->Processes(), before);
		Decoded next = Decode(roster, fixtures::JPEG(), 4);
		ASSERT_NE(next.reduced, nullptr);
		EXPECT_EQ(next.reduced->Bounds(), BRect(0, 0, fixtures::kWidth / 4 - 1,
			fixtures::kHeight / 4 - 1));
	}
}

} // namespace
