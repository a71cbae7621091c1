// Colours of files that describe them: converted into sRGB, or into the screen's profile when
// one is set; files that say nothing, or carry a profile that cannot be used, are left as
// they are.

// Its old integer names would clash with the platform's own.
#define TIFF_DISABLE_DEPRECATED
#include <tiffio.h>

#include "ColorConversion.h"
#include "ColorFixtures.h"
#include "Corpus.h"
#include "TempFolder.h"
#include "TranslatorRoster.h"

namespace {

using color_fixtures::Bytes;
using color_fixtures::RGB;

// The green of the report, as sRGB.
constexpr RGB kGreen = {32, 192, 64};
constexpr int kSize = 32;

RGB
ColorAt(const BBitmap& bitmap, int x, int y, int* alpha = nullptr)
{
	uint32 pixel = corpus::Pixel(bitmap, x, y);
	if (alpha != nullptr)
		*alpha = int(pixel >> 24);
	return {int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
}

int
Distance(RGB a, RGB b)
{
	int largest = 0;
	for (int i = 0; i < 3; i++)
		largest = std::max(largest, std::abs(a[i] - b[i]));
	return largest;
}

std::string
Text(RGB color)
{
	return "(" + std::to_string(color[0]) + ", " + std::to_string(color[1]) + ", "
		+ std::to_string(color[2]) + ")";
}

std::unique_ptr<BBitmap>
Decode(const Bytes& bytes)
{
	return std::unique_ptr<BBitmap>(BTranslatorRoster::Default()->Decode(bytes.data(),
		bytes.size()));
}

// A TIFF of one colour with the profile in its ICC tag, written through a temporary file.
Bytes
FlatTIFF(RGB color, const Bytes& profile)
{
	TempFolder folder;
	std::filesystem::path path = folder / "image.tif";
	::TIFF* tiff = TIFFOpen(path.c_str(), "w");
	if (tiff == nullptr)
		return {};
	TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSize);
	TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSize);
	TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
	TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
	TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
	TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
	TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kSize);
	TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
	std::vector<uint8> row;
	for (int x = 0; x < kSize; x++)
		row.insert(row.end(), {uint8(color[0]), uint8(color[1]), uint8(color[2])});
	for (int y = 0; y < kSize; y++)
		TIFFWriteScanline(tiff, row.data(), y, 0);
	TIFFClose(tiff);
	return color_fixtures::ReadFile(path);
}

class ColorTest : public testing::Test {
protected:
	void SetUp() override
	{
		fAdobe = color_fixtures::ReadFile(color_fixtures::kAdobeRGBPath);
		ASSERT_FALSE(fAdobe.empty()) << "icc-profiles-free is not installed";
		// What the green is in Adobe RGB's terms: the values such a file stores.
		fStored = color_fixtures::Convert({}, fAdobe, kGreen);
		ASSERT_GT(Distance(fStored, kGreen), 40) << "the two spaces differ little for this green";
	}

	void TearDown() override { BPrivate::SetOutputProfile(nullptr, 0); }

	Bytes fAdobe;
	RGB fStored;
};

struct ColorCase {
	const char* name;
	Bytes bytes;
	RGB expected;
	// Lossy formats move colours a little.
	int tolerance;
};

TEST_F(ColorTest, AdobeRGBFilesShowTheColourTheyStandFor)
{
	using color_fixtures::FlatJPEG;
	using color_fixtures::FlatPNG;
	const ColorCase kCases[] = {
		{"JPEG with the profile", FlatJPEG(kSize, kSize, fStored, fAdobe), kGreen, 3},
		{"PNG with the profile", FlatPNG(kSize, kSize, fStored, 255, {fAdobe}), kGreen, 2},
		{"TIFF with the profile", FlatTIFF(fStored, fAdobe), kGreen, 2},
		// Without a profile the stored values are sRGB: that is the washed-out look.
		{"JPEG without a profile", FlatJPEG(kSize, kSize, fStored), fStored, 3},
		{"PNG without a profile", FlatPNG(kSize, kSize, fStored, 255), fStored, 0},
	};
	for (const ColorCase& test : kCases) {
		SCOPED_TRACE(test.name);
		ASSERT_FALSE(test.bytes.empty());
		std::unique_ptr<BBitmap> bitmap = Decode(test.bytes);
		ASSERT_NE(bitmap, nullptr);
		RGB shown = ColorAt(*bitmap, kSize / 2, kSize / 2);
		EXPECT_LE(Distance(shown, test.expected), test.tolerance)
			<< Text(shown) << " instead of " << Text(test.expected);
	}
}

// With the screen's profile set, every file is converted into it, untagged ones as sRGB.
TEST_F(ColorTest, ColoursAreConvertedForTheScreenProfile)
{
	BPrivate::SetOutputProfile(fAdobe.data(), fAdobe.size());
	using color_fixtures::FlatJPEG;
	using color_fixtures::FlatPNG;
	const ColorCase kCases[] = {
		{"JPEG with the profile", FlatJPEG(kSize, kSize, fStored, fAdobe), fStored, 3},
		{"PNG with the profile", FlatPNG(kSize, kSize, fStored, 255, {fAdobe}), fStored, 2},
		{"JPEG without a profile", FlatJPEG(kSize, kSize, kGreen), fStored, 3},
		{"PNG without a profile", FlatPNG(kSize, kSize, kGreen, 255), fStored, 2},
	};
	for (const ColorCase& test : kCases) {
		SCOPED_TRACE(test.name);
		std::unique_ptr<BBitmap> bitmap = Decode(test.bytes);
		ASSERT_NE(bitmap, nullptr);
		RGB shown = ColorAt(*bitmap, 0, 0);
		EXPECT_LE(Distance(shown, test.expected), test.tolerance)
			<< Text(shown) << " instead of " << Text(test.expected);
	}

	// Back to sRGB: untagged files are left alone again.
	BPrivate::SetOutputProfile(nullptr, 0);
	std::unique_ptr<BBitmap> bitmap = Decode(FlatPNG(kSize, kSize, kGreen, 255));
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(ColorAt(*bitmap, 0, 0), kGreen);
}

// Alpha is premultiplied before and after: the colour under it is converted, alpha kept.
TEST_F(ColorTest, HalfTransparentPixelsKeepTheirAlpha)
{
	std::unique_ptr<BBitmap> bitmap = Decode(color_fixtures::FlatPNG(kSize, kSize, fStored, 128,
		{fAdobe}));
	ASSERT_NE(bitmap, nullptr);
	int alpha = 0;
	RGB shown = ColorAt(*bitmap, 3, 3, &alpha);
	EXPECT_EQ(alpha, 128);
	RGB expected;
	for (int i = 0; i < 3; i++)
		expected[i] = (kGreen[i] * 128 + 127) / 255;
	EXPECT_LE(Distance(shown, expected), 3) << Text(shown) << " instead of " << Text(expected);
}

// PNG's gamma chunk alone: linear light of a half is sRGB's 188.
TEST_F(ColorTest, PNGGammaIsHonoured)
{
	color_fixtures::PNGColors linear;
	linear.gamma = 1.0;
	std::unique_ptr<BBitmap> bitmap = Decode(color_fixtures::FlatPNG(kSize, kSize, {128, 128, 128},
		255, linear));
	ASSERT_NE(bitmap, nullptr);
	EXPECT_LE(Distance(ColorAt(*bitmap, 0, 0), {188, 188, 188}), 2)
		<< Text(ColorAt(*bitmap, 0, 0));

	// The usual 1/2.2 stands for sRGB and changes nothing.
	color_fixtures::PNGColors usual;
	usual.gamma = 1 / 2.2;
	bitmap = Decode(color_fixtures::FlatPNG(kSize, kSize, kGreen, 255, usual));
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(ColorAt(*bitmap, 0, 0), kGreen);
}

// Damaged, foreign or oversized profiles give sRGB: the stored values are shown.
TEST_F(ColorTest, UnusableProfilesAreIgnored)
{
	Bytes cut(fAdobe.begin(), fAdobe.begin() + 200);
	Bytes garbage = fAdobe;
	for (size_t i = 128; i < garbage.size(); i++)
		garbage[i] = uint8(i * 37);
	Bytes gray = color_fixtures::ReadFile("/usr/share/color/icc/Gray.icc");
	ASSERT_FALSE(gray.empty());
	const std::pair<const char*, Bytes> kProfiles[] = {
		{"cut short", cut},
		{"tables overwritten", garbage},
		{"a profile for grey", gray},
		{"no profile at all", Bytes(600, 0x41)},
	};
	for (const auto& [name, profile] : kProfiles) {
		SCOPED_TRACE(name);
		for (const Bytes& bytes : {color_fixtures::FlatJPEG(kSize, kSize, fStored, profile),
				FlatTIFF(fStored, profile)}) {
			std::unique_ptr<BBitmap> bitmap = Decode(bytes);
			ASSERT_NE(bitmap, nullptr);
			EXPECT_LE(Distance(ColorAt(*bitmap, 0, 0), fStored), 3);
		}
		// As the screen's profile, it leaves sRGB in place.
		BPrivate::SetOutputProfile(profile.data(), profile.size());
		std::unique_ptr<BBitmap> bitmap = Decode(color_fixtures::FlatPNG(kSize, kSize, kGreen,
			255));
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(ColorAt(*bitmap, 0, 0), kGreen);
		BPrivate::SetOutputProfile(nullptr, 0);
	}

	// A screen profile beyond the size bound is not taken, whatever it holds.
	Bytes huge = fAdobe;
	huge.resize(BPrivate::kMaxProfileSize + 1);
	BPrivate::SetOutputProfile(huge.data(), huge.size());
	std::unique_ptr<BBitmap> bitmap = Decode(color_fixtures::FlatPNG(kSize, kSize, kGreen, 255));
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(ColorAt(*bitmap, 0, 0), kGreen);
}

// sRGB profiles embedded in sRGB files need no conversion; large pictures are split over
// threads and every row is converted.
TEST_F(ColorTest, LargePicturesAreConvertedInEveryRow)
{
	Bytes srgb = color_fixtures::ReadFile("/usr/share/color/icc/sRGB.icc");
	ASSERT_FALSE(srgb.empty());
	std::unique_ptr<BBitmap> bitmap = Decode(color_fixtures::FlatPNG(kSize, kSize, kGreen, 255,
		{srgb}));
	ASSERT_NE(bitmap, nullptr);
	EXPECT_LE(Distance(ColorAt(*bitmap, 0, 0), kGreen), 1);

	constexpr int kLarge = 1500;
	bitmap = Decode(color_fixtures::FlatJPEG(kLarge, kLarge - 3, fStored, fAdobe));
	ASSERT_NE(bitmap, nullptr);
	for (int y : {0, 1, kLarge / 4, kLarge / 2 + 1, kLarge - 4}) {
		for (int x : {0, kLarge - 1}) {
			SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
			EXPECT_LE(Distance(ColorAt(*bitmap, x, y), kGreen), 3);
		}
	}
}

} // namespace
