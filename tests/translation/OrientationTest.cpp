// Pictures come out upright whatever their orientation tag says.

#include "Corpus.h"
#include "Orientation.h"
#include "Pixels.h"

namespace fs = std::filesystem;

namespace {

// A 3x2 picture whose pixels are their own index, turned by each orientation.
TEST(OrientTest, MovesEveryPixelWhereTheOrientationSays)
{
	// The expected size and the pixels, row by row, after turning. Orientations 5 to 8 swap width
	// and height.
	struct Case {
		int orientation;
		int width;
		int height;
		std::vector<uint32> pixels;
	};
	// Stored:  0 1 2
	//          3 4 5
	const Case kCases[] = {
		{0, 3, 2, {0, 1, 2, 3, 4, 5}},
		{1, 3, 2, {0, 1, 2, 3, 4, 5}},
		{2, 3, 2, {2, 1, 0, 5, 4, 3}},
		{3, 3, 2, {5, 4, 3, 2, 1, 0}},
		{4, 3, 2, {3, 4, 5, 0, 1, 2}},
		{5, 2, 3, {0, 3, 1, 4, 2, 5}},
		{6, 2, 3, {3, 0, 4, 1, 5, 2}},
		{7, 2, 3, {5, 2, 4, 1, 3, 0}},
		{8, 2, 3, {2, 5, 1, 4, 0, 3}},
		{9, 3, 2, {0, 1, 2, 3, 4, 5}},
	};
	// In orientation 6 the picture turns clockwise: the left column 0, 3 becomes the top row 3, 0.
	// The values 0 and 9 lie outside 1 to 8 and must leave the picture as it is.
	for (const Case& c : kCases) {
		SCOPED_TRACE("orientation " + std::to_string(c.orientation));
		auto bitmap = BPrivate::NewBitmap(3, 2);
		ASSERT_NE(bitmap, nullptr);
		for (int y = 0; y < 2; y++) {
			for (int x = 0; x < 3; x++)
				BPrivate::PixelRow(bitmap.get(), y)[x] = uint32(y * 3 + x);
		}
		// Orient takes ownership of the bitmap, so each case fills a new one and looks only at the
		// returned one afterwards.
		auto turned = BPrivate::Orient(std::move(bitmap), c.orientation);
		ASSERT_NE(turned, nullptr);
		corpus::Picture picture = corpus::FromBitmap(*turned);
		EXPECT_EQ(picture.width, c.width);
		EXPECT_EQ(picture.height, c.height);
		EXPECT_EQ(picture.pixels, c.pixels);
	}
}

// A block like a JPEG APP1 payload: TIFF header, one directory with the given entries.
std::vector<uint8>
ExifBlock(bool bigEndian, std::vector<std::array<uint32, 4>> entries, bool prefix = true)
{
	std::vector<uint8> block;
	// Writes in the byte order under test. put32 builds on it and orders its two halves the same
	// way.
	auto put16 = [&](uint32 value) {
		if (bigEndian) {
			block.push_back(uint8(value >> 8));
			block.push_back(uint8(value));
		} else {
			block.push_back(uint8(value));
			block.push_back(uint8(value >> 8));
		}
	};
	auto put32 = [&](uint32 value) {
		if (bigEndian) {
			put16(value >> 16);
			put16(value & 0xffff);
		} else {
			put16(value & 0xffff);
			put16(value >> 16);
		}
	};
	if (prefix)
		block.insert(block.end(), {'E', 'x', 'i', 'f', 0, 0});
	block.insert(block.end(), bigEndian ? std::initializer_list<uint8>{'M', 'M', 0, '*'}
		: std::initializer_list<uint8>{'I', 'I', '*', 0});
	// The directory offset counts from the byte order mark, so it is 8 with or without the Exif
	// prefix.
	put32(8);
	put16(uint32(entries.size()));
	// An entry is tag, type, count and value, 12 bytes in all. The value is written as a 16-bit
	// number in the first half of its four-byte field, followed by two zero bytes, which is where
	// a SHORT belongs in either byte order.
	for (const auto& entry : entries) {
		put16(entry[0]);
		put16(entry[1]);
		put32(entry[2]);
		put16(entry[3]);
		put16(0);
	}
	// A next-directory offset of zero ends the chain.
	put32(0);
	return block;
}

TEST(ExifOrientationTest, ReadsTheTagAndIgnoresDamage)
{
	struct Case {
		const char* name;
		std::vector<uint8> block;
		int orientation;
	};
	// Tag 0x0112 is the orientation and type 3 a SHORT. Where no usable value is found, the
	// expected answer is 1, upright.
	const Case kCases[] = {
		{"little-endian", ExifBlock(false, {{0x0112, 3, 1, 6}}), 6},
		{"big-endian", ExifBlock(true, {{0x0112, 3, 1, 8}}), 8},
		{"without prefix", ExifBlock(false, {{0x0112, 3, 1, 3}}, false), 3},
		{"after other tags", ExifBlock(true, {{0x010f, 2, 4, 0}, {0x0112, 3, 1, 5}}), 5},
		{"no tag", ExifBlock(false, {{0x010f, 2, 4, 0}}), 1},
		{"value out of range", ExifBlock(false, {{0x0112, 3, 1, 9}}), 1},
		{"value zero", ExifBlock(false, {{0x0112, 3, 1, 0}}), 1},
		{"wrong type", ExifBlock(false, {{0x0112, 4, 1, 6}}), 1},
		{"not TIFF", {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 0, 0, 0, 0, 0}, 1},
		{"empty", {}, 1},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(BPrivate::ExifOrientation(c.block.data(), c.block.size()), c.orientation);
		// Every cut-off copy is read without going past its end.
		for (size_t length = 0; length < c.block.size(); length++) {
			// Each cut gets a vector of its own, so a memory checker can notice a read past its
			// end; passing the full block with a shorter length would hide one.
			std::vector<uint8> cut(c.block.begin(), c.block.begin() + length);
			int orientation = BPrivate::ExifOrientation(cut.data(), cut.size());
			// Any valid orientation passes, because a cut may still hold the whole entry: the
			// little-endian block is 32 bytes long and its entry ends at 28.
			EXPECT_TRUE(orientation >= 1 && orientation <= 8);
		}
	}
	// The directory pointing past the block.
	std::vector<uint8> block = ExifBlock(false, {{0x0112, 3, 1, 6}});
	// Skips the 6-byte prefix and the 4 bytes of mark and magic number to reach the low byte of
	// the directory offset. The offset turns from 8 into 240, far beyond the 32 bytes of the
	// block.
	block[6 + 4] = 0xf0;
	EXPECT_EQ(BPrivate::ExifOrientation(block.data(), block.size()), 1);
}

// The share of pixels, in percent, that clearly differ (lossy noise aside), leaving out the
// lower right corner where the examples print their orientation number. A wrong turn or
// mirror moves 5% of the pixels or more; the right one well under 1%.
double
PercentDifferent(const BBitmap& a, const BBitmap& b, bool skipCorner)
{
	// The second picture is indexed with the size of the first, so callers must make sure that
	// both sizes match.
	corpus::Picture left = corpus::FromBitmap(a);
	corpus::Picture right = corpus::FromBitmap(b);
	int counted = 0;
	int different = 0;
	for (int y = 0; y < left.height; y++) {
		for (int x = 0; x < left.width; x++) {
			// Leaves out the last quarter of both width and height, a sixteenth of the area: in a
			// 100x80 picture, x from 75 and y from 60.
			if (skipCorner && y >= left.height * 3 / 4 && x >= left.width * 3 / 4)
				continue;
			uint32 p = left.pixels[size_t(y) * left.width + x];
			uint32 q = right.pixels[size_t(y) * left.width + x];
			int largest = 0;
			for (int shift = 0; shift < 32; shift += 8)
				largest = std::max(largest, std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)));
			counted++;
			// One channel that is more than 96 of 255 apart is enough to count the pixel as
			// different.
			if (largest > 96)
				different++;
		}
	}
	// The lower bound of 1 avoids dividing by zero for an empty picture, which gives 0 percent.
	return 100.0 * different / std::max(counted, 1);
}

// In percent, the unit PercentDifferent returns.
constexpr double kTolerance = 1.0;

// The pattern is a printf format that takes the orientation number; both it and the upright name
// are relative to the folder under the corpus root.
struct OrientedSet {
	const char* folder;
	const char* upright;
	const char* pattern;
};

TEST(OrientationTest, EveryOrientationMatchesTheUprightPicture)
{
	SKIP_WITHOUT_CORPUS();
	const OrientedSet kSets[] = {
		{"exif-orientation/jpegs", "landscape-16-9_1.jpg", "landscape-16-9_%d.jpg"},
		{"exif-orientation/jpegs", "landscape-4-3_1.jpg", "landscape-4-3_%d.jpg"},
		{"exif-orientation/jpegs", "portrait-3-4_1.jpg", "portrait-3-4_%d.jpg"},
		{"exif-orientation/jpegs", "portrait-9-16_1.jpg", "portrait-9-16_%d.jpg"},
		{"exif-orientation/jpegs", "square_1.jpg", "square_%d.jpg"},
		{"pillow-tests/orientation", "g4_orientation_1.tif", "g4_orientation_%d.tif"},
		{"pillow-tests/orientation", "hopper.jpg", "hopper_orientation_%d.jpg"},
		{"pillow-tests/orientation", "hopper.webp", "hopper_orientation_%d.webp"},
	};
	for (const OrientedSet& set : kSets) {
		fs::path folder = corpus::Root() / set.folder;
		auto upright = corpus::Decode(folder / set.upright);
		ASSERT_NE(upright, nullptr) << set.upright;
		// Numbers without a file are passed over, so a set needn't have all of them. The upright
		// file is skipped where the pattern names it too, as comparing it with itself would prove
		// nothing.
		for (int orientation = 0; orientation <= 8; orientation++) {
			char name[64];
			snprintf(name, sizeof(name), set.pattern, orientation);
			if (!fs::exists(folder / name) || name == std::string(set.upright))
				continue;
			SCOPED_TRACE(std::string(set.folder) + "/" + name);
			auto bitmap = corpus::Decode(folder / name);
			ASSERT_NE(bitmap, nullptr);
			// These end the test on a mismatch, before PercentDifferent could index one picture
			// with the other's size.
			ASSERT_EQ(corpus::Width(*bitmap), corpus::Width(*upright));
			ASSERT_EQ(corpus::Height(*bitmap), corpus::Height(*upright));
			EXPECT_LE(PercentDifferent(*bitmap, *upright, true), kTolerance);
		}
	}
}

// AVIF carries rotation and mirroring as properties, which the library applies.
TEST(OrientationTest, TransformPropertiesOfAVIFAreApplied)
{
	SKIP_WITHOUT_CORPUS();
	fs::path folder = corpus::Root() / "pillow-tests/orientation";
	auto reference = corpus::Decode(folder / "rot0mir0.avif");
	ASSERT_NE(reference, nullptr);
	// Each file must decode to the same picture as the one with neither rotation nor mirroring.
	for (const char* name : {"rot0mir1.avif", "rot1mir0.avif", "rot1mir1.avif", "rot2mir0.avif",
			"rot2mir1.avif", "rot3mir0.avif", "rot3mir1.avif"}) {
		SCOPED_TRACE(name);
		auto bitmap = corpus::Decode(folder / name);
		ASSERT_NE(bitmap, nullptr);
		ASSERT_EQ(corpus::Width(*bitmap), corpus::Width(*reference));
		ASSERT_EQ(corpus::Height(*bitmap), corpus::Height(*reference));
		// The whole picture is compared here, corner included.
		EXPECT_LE(PercentDifferent(*bitmap, *reference, false), kTolerance);
	}
}

} // namespace
