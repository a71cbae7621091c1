// What a header declares, read without decoding: the size the decode then gives, and what the
// decode holds beside the picture. Run-length BMPs, which declare pictures far larger than
// their files, are read with every pixel written once.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BombFixtures.h"
#include "../sandbox/BombSVG.h"
#include "Fixtures.h"
#include "Pixels.h"
#include "Translator.h"
#include "TranslatorRoster.h"

namespace {

using BPrivate::ImageProbe;
using fixtures::Bytes;

TEST(ProbeTest, EachFormatDeclaresTheSizeItDecodesTo)
{
	struct Case {
		const char* name;
		Bytes bytes;
		bool turned;
		// Whether the codec holds more than rows beside the picture.
		bool working;
	};
	const Case kCases[] = {
		{"JPEG", fixtures::JPEG(), false, false},
		{"JPEG turned", fixtures::WithExifOrientation(fixtures::JPEG(), 6), true, false},
		{"PNG", fixtures::PNG(fixtures::PNGKind::kRGBA), false, false},
		{"GIF", fixtures::GIF(), false, true},
		{"WebP lossy", fixtures::WebP(false), false, true},
		{"WebP lossless", fixtures::WebP(true), false, true},
		{"TIFF", fixtures::TIFFFile(1), false, true},
		{"TIFF turned", fixtures::TIFFFile(6), true, true},
		{"AVIF", fixtures::HEIF(heif_compression_AV1), false, true},
		{"JPEG XL", fixtures::JXL(), false, true},
		{"SVG", fixtures::SVG(), false, false},
		{"BMP", fixtures::BMP(), false, false},
		{"BMP run-length", fixtures::RunLengthBMP(64, 48, {{64, 0x11}}), false, false},
		{"ICO", fixtures::ICO(false), false, false},
		{"ICO of PNG", fixtures::ICO(true), false, false},
		{"TGA", fixtures::TGA(), false, false},
		{"PPM", fixtures::PPM(), false, true},
		{"XPM", fixtures::XPM(), false, true},
	};
	BTranslatorRoster* roster = BTranslatorRoster::Default();
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		ImageProbe probe;
		ASSERT_TRUE(roster->Probe(c.bytes.data(), c.bytes.size(), &probe));
		std::unique_ptr<BBitmap> bitmap(roster->Decode(c.bytes.data(), c.bytes.size()));
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(probe.width, bitmap->Bounds().IntegerWidth() + 1);
		EXPECT_EQ(probe.height, bitmap->Bounds().IntegerHeight() + 1);
		EXPECT_EQ(probe.turned, c.turned);
		EXPECT_EQ(probe.working > 0, c.working);
		EXPECT_EQ(probe.PictureBytes(), uint64(bitmap->BitsLength()));
	}
}

TEST(ProbeTest, WhatCannotBeReadDeclaresNothing)
{
	Bytes jpeg = fixtures::JPEG();
	Bytes png = fixtures::PNG(fixtures::PNGKind::kRGBA);
	const std::pair<const char*, Bytes> kCases[] = {
		{"nothing", {}},
		{"text", fixtures::Text("plain words")},
		{"JPEG cut before its frame", Bytes(jpeg.begin(), jpeg.begin() + 4)},
		{"PNG cut in its header", Bytes(png.begin(), png.begin() + 20)},
		{"BMP of 300,000 x 300,000", fixtures::RunLengthBMP(300000, 300000, {})},
	};
	for (const auto& [name, bytes] : kCases) {
		SCOPED_TRACE(name);
		ImageProbe probe;
		EXPECT_FALSE(BTranslatorRoster::Default()->Probe(bytes.data(), bytes.size(), &probe));
	}
}

// A progressive JPEG keeps every coefficient while it decodes: 2 bytes a sample.
TEST(ProbeTest, AProgressiveJPEGDeclaresItsCoefficients)
{
	Bytes jpeg = fixtures::JPEG();
	ImageProbe probe;
	ASSERT_TRUE(BTranslatorRoster::Default()->Probe(jpeg.data(), jpeg.size(), &probe));
	EXPECT_EQ(probe.working, 0u);
	// The start-of-frame marker turned progressive: the header is all the probe reads.
	for (size_t i = 2; i + 1 < jpeg.size(); i++) {
		if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
			jpeg[i + 1] = 0xc2;
			break;
		}
	}
	ASSERT_TRUE(BTranslatorRoster::Default()->Probe(jpeg.data(), jpeg.size(), &probe));
	EXPECT_GE(probe.working, uint64(fixtures::kWidth) * fixtures::kHeight * 2);
	EXPECT_LE(probe.working, uint64(fixtures::kWidth + 16) * (fixtures::kHeight + 16) * 2 * 3);
}

uint32
Grey(uint32 index)
{
	return BPrivate::OpaquePixel(index * 0x11, index * 0x11, index * 0x11);
}

// Runs, literal pixels, line ends, moves and the picture's end; whatever the stream skips is
// transparent, what would pass a row's end is dropped.
TEST(ProbeTest, RunLengthBMPsWriteEveryPixel)
{
	struct Case {
		const char* name;
		uint32 width;
		uint32 height;
		std::vector<std::pair<uint8, uint8>> codes;
		// Top row first.
		std::vector<uint32> pixels;
		// Bytes taken off the end of the file.
		size_t cut = 0;
	};
	constexpr uint32 T = 0xdeadbeef;
	const Case kCases[] = {
		{"runs of one index and of two", 5, 1, {{2, 0x33}, {3, 0x12}}, {3, 3, 1, 2, 1}},
		{"a run past the row's end", 3, 2, {{7, 0x44}, {0, 0}, {1, 0x55}},
			{5, T, T, 4, 4, 4}},
		{"literal pixels, padded", 4, 1, {{0, 3}, {0x12, 0x30}, {1, 0x99}}, {1, 2, 3, 9}},
		{"a move right and up", 4, 3, {{2, 0x22}, {0, 2}, {1, 1}, {5, 0x44}},
			{T, T, T, T, T, T, T, 4, 2, 2, T, T}},
		{"the end before the last rows", 2, 3, {{2, 0x77}}, {T, T, T, T, 7, 7}},
		// Found by fuzzing: the padding of a literal run past the data's end.
		{"a literal run whose padding is cut off", 6, 1, {{0, 5}, {0x12, 0x34}, {0x50, 0}},
			{1, 2, 3, 4, 5, T}, 3},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		Bytes bytes = fixtures::RunLengthBMP(c.width, c.height, c.codes, c.cut);
		EXPECT_STREQ(BTranslatorRoster::Default()->Identify(bytes.data(), bytes.size()), "BMP");
		std::unique_ptr<BBitmap> bitmap(BTranslatorRoster::Default()->Decode(bytes.data(),
			bytes.size()));
		ASSERT_NE(bitmap, nullptr);
		ASSERT_EQ(bitmap->Bounds(), BRect(0, 0, c.width - 1, c.height - 1));
		for (uint32 y = 0; y < c.height; y++) {
			for (uint32 x = 0; x < c.width; x++) {
				uint32 expected = c.pixels[y * c.width + x];
				EXPECT_EQ(BPrivate::PixelRow(bitmap.get(), int32(y))[x],
					expected == T ? 0u : Grey(expected)) << x << ", " << y;
			}
		}
	}
}

// A file of a few hundred bytes declaring a picture of 16 million pixels shows as it says:
// its runs, then transparency.
TEST(ProbeTest, APictureLargeForItsFileShows)
{
	Bytes bytes = fixtures::RunLengthBMP(2554, 6488, {{255, 0xff}, {255, 0xff}});
	EXPECT_LT(bytes.size(), size_t(400));
	ImageProbe probe;
	ASSERT_TRUE(BTranslatorRoster::Default()->Probe(bytes.data(), bytes.size(), &probe));
	EXPECT_EQ(probe.DecodeBytes(), uint64(2554) * 6488 * 4);
	std::unique_ptr<BBitmap> bitmap(BTranslatorRoster::Default()->Decode(bytes.data(),
		bytes.size()));
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 2553, 6487));
	const uint32* bottom = BPrivate::PixelRow(bitmap.get(), 6487);
	EXPECT_EQ(bottom[0], Grey(15));
	EXPECT_EQ(bottom[509], Grey(15));
	EXPECT_EQ(bottom[510], 0u);
	EXPECT_EQ(BPrivate::PixelRow(bitmap.get(), 0)[2553], 0u);
}

// An SVG's embedded picture that claims more than the drawing may hold is left out before the
// library inflates it: the drawing shows without it. One within reason still shows.
TEST(ProbeTest, AnEmbeddedPictureClaimingTooMuchIsLeftOut)
{
	struct Case {
		const char* name;
		Bytes bytes;
		// The middle pixel: the embedded picture's black, or nothing.
		uint32 middle;
	};
	const Case kCases[] = {
		{"a whole grey picture of 64 x 64", fixtures::PNGBombSVG(0, 64, 64), 0xff000000u},
		{"a grey picture claiming 10,000 x 10,000", fixtures::PNGBombSVG(0, 10000, 100), 0u},
		{"an RGBA picture claiming 30,000 x 30,000", fixtures::PNGBombSVG(6, 30000, 10), 0u},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		std::unique_ptr<BBitmap> bitmap(BTranslatorRoster::Default()->Decode(c.bytes.data(),
			c.bytes.size()));
		ASSERT_NE(bitmap, nullptr);
		ASSERT_EQ(bitmap->Bounds(), BRect(0, 0, 299, 299));
		EXPECT_EQ(BPrivate::PixelRow(bitmap.get(), 150)[150], c.middle);
	}
}

} // namespace
