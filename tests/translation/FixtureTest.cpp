// One small image per format the roster knows, made by the codec library itself: decoded
// through the file path with its size and known pixels.

#include <algorithm>
#include <string>

#include "Corpus.h"
#include "Fixtures.h"
#include "TempFolder.h"
#include "TranslatorRoster.h"

// The HEVC encoder that makes the HEIC fixture keeps one allocation until the process ends.
extern "C" const char*
__lsan_default_suppressions()
{
	return "leak:libx265.so\n";
}

namespace {

constexpr uint32 kRed = 0xffff0000;
constexpr uint32 kBlue = 0xff0000ff;
constexpr uint32 kHalfBlue = 0x80000080;
constexpr uint32 kTransparent = 0;

struct Probe {
	int x;
	int y;
	uint32 pixel;
};

struct Fixture {
	const char* name;
	fixtures::Bytes bytes;
	const char* translator;
	int width;
	int height;
	std::vector<Probe> probes;
	// Largest difference allowed per channel: lossy formats move colours a little.
	int tolerance;
};

int
ChannelDifference(uint32 a, uint32 b)
{
	int largest = 0;
	for (int shift = 0; shift < 32; shift += 8)
		largest = std::max(largest, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
	return largest;
}

// The image with its colour box's primaries set to a code point no standard gives; empty if
// the file has no such box.
fixtures::Bytes
WithUnknownPrimaries(fixtures::Bytes bytes)
{
	const std::string box = "colrnclx";
	auto at = std::search(bytes.begin(), bytes.end(), box.begin(), box.end());
	if (bytes.end() - at < ptrdiff_t(box.size()) + 2)
		return {};
	at += ptrdiff_t(box.size());
	at[0] = 0;
	at[1] = 99;
	return bytes;
}

std::vector<Fixture>
Fixtures()
{
	using namespace fixtures;
	const std::vector<Probe> kOpaque = {{8, 24, kRed}, {56, 24, kBlue}, {0, 0, kRed},
		{63, 47, kBlue}};
	const std::vector<Probe> kHalf = {{8, 24, kRed}, {56, 24, kHalfBlue}, {0, 0, kRed},
		{63, 47, kHalfBlue}};
	return {
		{"JPEG", JPEG(), "JPEG", 64, 48, {{8, 24, kRed}, {56, 24, kBlue}}, 24},
		{"JPEG CMYK", JPEG(true), "JPEG", 64, 48, {{8, 24, kRed}, {56, 24, kBlue}}, 24},
		// Orientation 6: the stored left half becomes the top half.
		{"JPEG turned", WithExifOrientation(JPEG(), 6), "JPEG", 48, 64,
			{{24, 8, kRed}, {24, 56, kBlue}}, 24},
		{"PNG RGBA", PNG(PNGKind::kRGBA), "PNG", 64, 48, kHalf, 0},
		{"PNG RGB", PNG(PNGKind::kRGB), "PNG", 64, 48, kOpaque, 0},
		{"PNG palette with tRNS", PNG(PNGKind::kPalette), "PNG", 64, 48, kHalf, 0},
		{"PNG interlaced", PNG(PNGKind::kInterlaced), "PNG", 64, 48, kHalf, 0},
		{"PNG grey 16-bit", PNG(PNGKind::kGray16), "PNG", 64, 48,
			{{8, 24, 0xff808080}, {56, 24, 0xffffffff}}, 0},
		{"GIF", GIF(), "GIF", 64, 48, {{8, 24, kRed}, {56, 24, kTransparent}}, 0},
		{"WebP lossless", WebP(true), "WebP", 64, 48, kHalf, 0},
		{"WebP lossy", WebP(false), "WebP", 64, 48, {{8, 24, kRed}, {56, 24, kHalfBlue}}, 24},
		{"TIFF", TIFFFile(1), "TIFF", 64, 48, kHalf, 0},
		{"TIFF turned", TIFFFile(6), "TIFF", 48, 64, {{24, 8, kRed}, {24, 56, kHalfBlue}}, 0},
		// Alpha of no declared kind is straight alpha, as its writers mean it.
		{"TIFF unspecified alpha", TIFFFile(1, EXTRASAMPLE_UNSPECIFIED), "TIFF", 64, 48, kHalf, 0},
		{"TIFF 16-bit CMYK", TIFFCMYK16(), "TIFF", 64, 48, kOpaque, 0},
		{"HEIC", HEIF(heif_compression_HEVC), "HEIF", 64, 48, {{8, 24, kRed}, {56, 24, kBlue}},
			32},
		{"AVIF", HEIF(heif_compression_AV1), "HEIF", 64, 48, {{8, 24, kRed}, {56, 24, kBlue}},
			32},
		// The library hands out the colour profile along with an error for such a code point;
		// the colours are then taken as sRGB (and the ASan build sees the profile freed).
		{"AVIF with unknown primaries", WithUnknownPrimaries(HEIF(heif_compression_AV1)), "HEIF",
			64, 48, {{8, 24, kRed}, {56, 24, kBlue}}, 32},
		{"JPEG XL", JXL(), "JPEG XL", 64, 48, kHalf, 0},
		{"SVG", SVG(), "SVG", 64, 48, {{8, 24, kRed}, {56, 24, kHalfBlue}}, 1},
		{"BMP", BMP(), "BMP", 64, 48, kOpaque, 0},
		// The largest entry: a 256 px PNG, the form of icons since 2007.
		{"ICO with a PNG entry", ICO(true), "ICO", 256, 256,
			{{8, 128, kRed}, {248, 128, kHalfBlue}, {0, 0, kRed}, {255, 255, kHalfBlue}}, 0},
		// A 24-bit entry whose mask makes its right half transparent.
		{"CUR with DIB entries", ICO(false, 2), "ICO", 48, 48,
			{{8, 24, kRed}, {40, 24, kTransparent}, {0, 47, kRed}, {47, 0, kTransparent}}, 0},
		{"PPM", PPM(), "pixbuf", 64, 48, kOpaque, 0},
		{"TGA", TGA(), "TGA", 64, 48, kHalf, 0},
		{"XPM", XPM(), "pixbuf", 64, 48, kOpaque, 0},
	};
}

TEST(FixtureTest, EachFormatDecodesWithItsSizeAndPixels)
{
	TempFolder folder;
	for (const Fixture& fixture : Fixtures()) {
		SCOPED_TRACE(fixture.name);
		ASSERT_FALSE(fixture.bytes.empty()) << "the library made no fixture";
		EXPECT_STREQ(BTranslatorRoster::Default()->Identify(fixture.bytes.data(),
			fixture.bytes.size()), fixture.translator);
		// Named so that nothing could be learnt from the name.
		std::filesystem::path path = folder / "image.data";
		ASSERT_TRUE(fixtures::Write(path, fixture.bytes));
		std::unique_ptr<BBitmap> bitmap = corpus::Decode(path);
		ASSERT_NE(bitmap, nullptr);
		ASSERT_EQ(corpus::Width(*bitmap), fixture.width);
		ASSERT_EQ(corpus::Height(*bitmap), fixture.height);
		for (const Probe& probe : fixture.probes) {
			uint32 pixel = corpus::Pixel(*bitmap, probe.x, probe.y);
			EXPECT_LE(ChannelDifference(pixel, probe.pixel), fixture.tolerance)
				<< "at " << probe.x << "," << probe.y << ": " << std::hex << pixel << " instead of "
				<< probe.pixel;
		}
	}
}

} // namespace
