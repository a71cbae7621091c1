// How the roster picks a translator and what it does with files that are not images, damaged,
// cut short or too large.

#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <random>
#include <vector>

#include "Corpus.h"
#include "EntryRef.h"
#include "BombFixtures.h"
#include "Fixtures.h"
#include "TempFolder.h"
#include "TranslatorRoster.h"

namespace {

using fixtures::Bytes;

// Identify gets only the bytes, never a file name, so each row pins a choice to content alone.
// Most rows hold just enough of a header to be recognised and could not be decoded; what no other
// translator claims falls to "pixbuf", and only an empty input gives no name at all.
TEST(RosterTest, PicksTheTranslatorByTheFirstBytes)
{
	struct Case {
		const char* name;
		Bytes bytes;
		const char* translator;
	};
	// Strings with zero bytes inside carry an explicit length, since they would otherwise end at
	// the first zero. The box sizes before "ftyp" are separate literals because the f would be
	// read as another digit of the hex escape.
	const Case kCases[] = {
		{"JPEG", {0xff, 0xd8, 0xff, 0xe0}, "JPEG"},
		{"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "PNG"},
		{"GIF87a", fixtures::Text("GIF87a"), "GIF"},
		{"GIF89a", fixtures::Text("GIF89a"), "GIF"},
		{"WebP", fixtures::Text(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "WebP"},
		{"RIFF that is not WebP", fixtures::Text(std::string("RIFF\x10\0\0\0WAVEfmt ", 16)), "pixbuf"},
		{"TIFF little-endian", {'I', 'I', '*', 0}, "TIFF"},
		{"TIFF big-endian", {'M', 'M', 0, '*'}, "TIFF"},
		{"BigTIFF", {'I', 'I', '+', 0}, "TIFF"},
		{"HEIC", fixtures::Text(std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24)), "HEIF"},
		{"AVIF", fixtures::Text(std::string("\0\0\0\x1c" "ftypavif\0\0\0\0avifmif1miaf", 28)), "HEIF"},
		{"MP4 video", fixtures::Text(std::string("\0\0\0\x18" "ftypisom\0\0\0\0isomiso2", 24)), "pixbuf"},
		{"JPEG XL codestream", {0xff, 0x0a, 0xfa}, "JPEG XL"},
		{"JPEG XL container", {0, 0, 0, 0x0c, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a}, "JPEG XL"},
		{"SVG", fixtures::Text("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), "SVG"},
		{"SVG after a declaration and a BOM", fixtures::Text("\xef\xbb\xbf<?xml version=\"1.0\"?>\n"
			"<!-- drawn by hand -->\n<svg/>"), "SVG"},
		{"XML that is no SVG", fixtures::Text("<?xml version=\"1.0\"?><html/>"), "pixbuf"},
		// Only headers this reader knows are taken; a 24-bit picture marked run-length goes
		// to the catch-all.
		{"BMP header alone", fixtures::Text("BM"), "pixbuf"},
		{"BMP", fixtures::BMP(), "BMP"},
		{"BMP 24-bit run-length", fixtures::BMP(1), "pixbuf"},
		{"BMP 4-bit run-length", fixtures::RunLengthBMP(16, 16, {}), "BMP"},
		{"ICO", fixtures::ICO(true), "ICO"},
		{"CUR", fixtures::ICO(false, 2), "ICO"},
		// CUR's first bytes are those of a true-colour TGA; the entry decides.
		{"TGA", fixtures::TGA(), "TGA"},
		{"one byte", {0xff}, "pixbuf"},
		{"nothing", {}, nullptr},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		const char* name = BTranslatorRoster::Default()->Identify(c.bytes.data(), c.bytes.size());
		if (c.translator == nullptr)
			EXPECT_EQ(name, nullptr);
		else
			EXPECT_STREQ(name, c.translator);
	}
}

// The position in the list is part of what is tested: JPEG is first and the catch-all is last, at
// index 11. An index on either side of the range, 12 or -1, gives null.
TEST(RosterTest, ListsItsTranslators)
{
	BTranslatorRoster roster;
	ASSERT_EQ(roster.CountTranslators(), 12);
	EXPECT_STREQ(roster.TranslatorName(0), "JPEG");
	EXPECT_STREQ(roster.TranslatorName(11), "pixbuf");
	EXPECT_EQ(roster.TranslatorName(12), nullptr);
	EXPECT_EQ(roster.TranslatorName(-1), nullptr);
}

// Each file holds another format than its name suggests, or has no extension, so a choice made by
// extension would fail to decode.
TEST(RosterTest, TheFileNameDoesNotMatter)
{
	TempFolder folder;
	ASSERT_TRUE(fixtures::Write(folder / "photo.jpg", fixtures::PNG(fixtures::PNGKind::kRGB)));
	ASSERT_TRUE(fixtures::Write(folder / "drawing.png", fixtures::JPEG()));
	ASSERT_TRUE(fixtures::Write(folder / "no name at all", fixtures::GIF()));
	for (const char* name : {"photo.jpg", "drawing.png", "no name at all"}) {
		SCOPED_TRACE(name);
		std::unique_ptr<BBitmap> bitmap = corpus::Decode(folder / name);
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(corpus::Width(*bitmap), fixtures::kWidth);
	}
}

TEST(RosterTest, ReachesTheFileThroughAnEntryRef)
{
	TempFolder folder;
	ASSERT_TRUE(fixtures::Write(folder / "a picture.png", fixtures::PNG(fixtures::PNGKind::kRGB)));
	// The two numbers are zero, so the folder's path and the name are what lead to the file.
	entry_ref ref(0, 0, "a picture.png", folder.Path().c_str());
	std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap(&ref));
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(corpus::Height(*bitmap), fixtures::kHeight);

	entry_ref missing(0, 0, "gone.png", folder.Path().c_str());
	EXPECT_EQ(BTranslationUtils::GetBitmap(&missing), nullptr);
	entry_ref empty;
	EXPECT_EQ(BTranslationUtils::GetBitmap(&empty), nullptr);
	// The cast picks the overload: GetBitmap takes a path or an entry_ref, and a bare nullptr
	// would fit both.
	EXPECT_EQ(BTranslationUtils::GetBitmap(static_cast<const entry_ref*>(nullptr)), nullptr);
}

TEST(RosterTest, WhatIsNoImageGivesNull)
{
	TempFolder folder;
	ASSERT_TRUE(fixtures::Write(folder / "empty.png", {}));
	ASSERT_TRUE(fixtures::Write(folder / "text.jpg", fixtures::Text("just some words\n")));
	ASSERT_TRUE(fixtures::Write(folder / "header only.jpg", {0xff, 0xd8, 0xff}));
	// Opening a pipe for reading normally waits for a writer, and none ever comes here. A loader
	// that opens it plainly would hang the test instead of failing it.
	ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
	std::filesystem::create_directory(folder / "folder.png");
	// 300 characters exceed the 255 that common file systems allow in a name, so this path fails
	// in another way than a missing file does.
	std::string tooLong = folder / std::string(300, 'x');
	for (const std::filesystem::path& path : std::vector<std::filesystem::path>{
			folder / "empty.png", folder / "text.jpg", folder / "header only.jpg",
			folder / "pipe.png", folder / "folder.png", folder / "missing.png", tooLong}) {
		SCOPED_TRACE(path.filename().string().substr(0, 40));
		// A pipe nobody writes to must not block.
		EXPECT_EQ(corpus::Decode(path), nullptr);
	}
	EXPECT_EQ(BTranslationUtils::GetBitmap(static_cast<const char*>(nullptr)), nullptr);
	// The length is deliberately not zero: the null pointer itself has to be noticed, as a check
	// for empty input would let this through.
	EXPECT_EQ(BTranslatorRoster::Default()->Decode(nullptr, 10), nullptr);
}

// Every prefix of every fixture: no crash, and a bitmap, when there is one, of the full size.
TEST(RosterTest, CutOffFilesGiveNullOrTheWholePicture)
{
	using namespace fixtures;
	const std::pair<const char*, Bytes> kFixtures[] = {
		{"JPEG", JPEG()},
		{"PNG", PNG(PNGKind::kRGBA)},
		{"PNG interlaced", PNG(PNGKind::kInterlaced)},
		{"GIF", GIF()},
		{"WebP", WebP(true)},
		{"TIFF", TIFFFile(6)},
		{"AVIF", HEIF(heif_compression_AV1)},
		{"JPEG XL", JXL()},
		{"SVG", SVG()},
		{"BMP", BMP()},
		{"TGA", TGA()},
	};
	for (const auto& [name, bytes] : kFixtures) {
		// An empty fixture would skip the loop below and pass without testing anything.
		ASSERT_FALSE(bytes.empty()) << name;
		// Fixtures under 128 bytes are cut at every length, larger ones at evenly spaced lengths
		// to bound the running time. 6,400 bytes give a step of 100, so the cuts are 1, 101, 201
		// and on to 6,301; the whole file is never among them.
		size_t step = std::max<size_t>(1, bytes.size() / 64);
		for (size_t length = 1; length < bytes.size(); length += step) {
			SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length));
			std::unique_ptr<BBitmap> bitmap(BTranslatorRoster::Default()->Decode(bytes.data(),
				length));
			if (bitmap != nullptr) {
				int width = corpus::Width(*bitmap);
				int height = corpus::Height(*bitmap);
				// The swapped size is there for the TIFF of orientation 6, which decodes turned on
				// its side. A bitmap of only the rows that arrived would fail here.
				EXPECT_TRUE((width == kWidth && height == kHeight)
					|| (width == kHeight && height == kWidth));
			}
		}
	}
}

// The top byte is alpha, here 0x12. The large pictures below are opaque, so none of their decoded
// pixels can equal this value by chance.
constexpr uint32 kPoison = 0x12345678;
// PoisonPool and the large fixtures share this size, so the poisoned blocks are as large as those
// the decodes ask for: 1024 x 512 x 4 bytes, or 2 MB.
constexpr int kLargeWidth = 1024;
constexpr int kLargeHeight = 512;

// Leaves the pixel pool holding memory full of a marker value.
void
PoisonPool()
{
	BRect bounds(0, 0, kLargeWidth - 1, kLargeHeight - 1);
	auto first = std::make_unique<BBitmap>(bounds);
	// Both bitmaps live at the same time, so they occupy two different blocks. Both are released
	// on return, which leaves the marker in the freed memory.
	auto second = std::make_unique<BBitmap>(bounds);
	for (BBitmap* bitmap : {first.get(), second.get()}) {
		uint32* bits = static_cast<uint32*>(bitmap->Bits());
		// BitsLength counts bytes and fill_n counts 32-bit values, hence the division by 4.
		std::fill_n(bits, bitmap->BitsLength() / 4, kPoison);
	}
}

// Random bytes hardly compress, so a tenth of the file holds roughly a tenth of the picture's data
// and a cut leaves much of it undelivered. The fixed seed gives the same bytes on every run.
Bytes
Noise(int channels)
{
	std::mt19937 random(7);
	Bytes pixels(size_t(kLargeWidth) * kLargeHeight * channels);
	for (uint8& value : pixels)
		value = uint8(random());
	// With four channels the bytes at 3, 7, 11 and so on are alpha. They are made opaque, which
	// keeps decoded pixels distinct from kPoison.
	if (channels == 4) {
		for (size_t i = 3; i < pixels.size(); i += 4)
			pixels[i] = 255;
	}
	return pixels;
}

Bytes
LargePNG(bool interlaced)
{
	Bytes pixels = Noise(4);
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	image.width = kLargeWidth;
	image.height = kLargeHeight;
	image.format = PNG_FORMAT_RGBA;
	if (interlaced) {
		// The simplified writer has no interlacing; the bytes stay PNG by rewriting the
		// header would break its checksum, so the full writer is used instead.
		Bytes out;
		png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		// The address of out travels through libpng as the io pointer; the callback fetches it
		// back and appends each piece as it is written.
		png_set_write_fn(png, &out,
			[](png_structp png, png_bytep data, size_t length) {
				Bytes* bytes = static_cast<Bytes*>(png_get_io_ptr(png));
				bytes->insert(bytes->end(), data, data + length);
			},
			nullptr);
		png_set_IHDR(png, info, kLargeWidth, kLargeHeight, 8, PNG_COLOR_TYPE_RGBA,
			PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		// Adam7 passes over the picture seven times, so libpng needs every row at hand at once.
		// The pointers lead into pixels, which must stay alive and unmoved until png_write_png
		// returns.
		std::vector<png_bytep> rows;
		for (int y = 0; y < kLargeHeight; y++)
			rows.push_back(&pixels[size_t(y) * kLargeWidth * 4]);
		png_set_rows(png, info, rows.data());
		png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
		png_destroy_write_struct(&png, &info);
		return out;
	}
	png_alloc_size_t size = 0;
	// The first call only measures. It is a macro that takes the address of image itself, which is
	// why image is passed without one. The second call writes and stores the final length in size,
	// to which the buffer is then trimmed.
	png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr);
	Bytes out(size);
	png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
	out.resize(size);
	return out;
}

// The progressive form spreads each part of the picture over several scans, so a cut costs detail
// everywhere; the baseline form loses its lower rows instead.
Bytes
LargeJPEG(bool progressive)
{
	Bytes pixels = Noise(3);
	tjhandle handle = tjInitCompress();
	unsigned char* jpeg = nullptr;
	unsigned long size = 0;
	// The null buffer and zero size make the library allocate the output, so it must go back
	// through tjFree, after the copy into out. The pitch of 0 means rows packed without padding.
	tjCompress2(handle, pixels.data(), kLargeWidth, 0, kLargeHeight, TJPF_RGB, &jpeg, &size,
		TJSAMP_420, 90, progressive ? TJFLAG_PROGRESSIVE : 0);
	Bytes out(jpeg, jpeg + size);
	tjFree(jpeg);
	tjDestroy(handle);
	return out;
}

Bytes
LargeGIF()
{
	// One byte a pixel, used directly as a palette index. The palette has 256 entries, so every
	// random value is valid.
	Bytes pixels = Noise(1);
	Bytes out;
	int error;
	GifFileType* gif = EGifOpen(&out,
		[](GifFileType* gif, const GifByteType* data, int length) {
			Bytes* bytes = static_cast<Bytes*>(gif->UserData);
			bytes->insert(bytes->end(), data, data + length);
			// giflib takes any other count than the one it asked for as a failed write.
			return length;
		},
		&error);
	std::vector<GifColorType> colors(256);
	for (int i = 0; i < 256; i++)
		colors[i] = {uint8(i), uint8(255 - i), uint8(i * 7)};
	ColorMapObject* map = GifMakeMapObject(256, colors.data());
	EGifPutScreenDesc(gif, kLargeWidth, kLargeHeight, 8, 0, map);
	EGifPutImageDesc(gif, 0, 0, kLargeWidth, kLargeHeight, false, nullptr);
	for (int y = 0; y < kLargeHeight; y++)
		EGifPutLine(gif, &pixels[size_t(y) * kLargeWidth], kLargeWidth);
	// Closing writes the trailer and frees gif, so out is complete only after this call. The
	// colour map is still the caller's and is freed separately.
	EGifCloseFile(gif, &error);
	GifFreeMapObject(map);
	return out;
}

// Bitmap memory is not cleared when it is handed out; a decoder that stops early must still
// write every pixel.
TEST(RosterTest, CutOffFilesNeverShowStaleMemory)
{
	const std::pair<const char*, Bytes> kFiles[] = {
		{"PNG", LargePNG(false)},
		{"PNG interlaced", LargePNG(true)},
		{"JPEG", LargeJPEG(false)},
		{"JPEG progressive", LargeJPEG(true)},
		{"GIF", LargeGIF()},
	};
	for (const auto& [name, bytes] : kFiles) {
		for (double share : {0.1, 0.5, 0.9}) {
			SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(share));
			// Poisoned anew for each cut, right before the decode, because the previous decode has
			// overwritten the memory it was given.
			PoisonPool();
			std::unique_ptr<BBitmap> bitmap(BTranslatorRoster::Default()->Decode(bytes.data(),
				size_t(bytes.size() * share)));
			// Stricter than the test of small fixtures: here null is a failure too, even with only
			// a tenth of the file.
			ASSERT_NE(bitmap, nullptr) << "what could be decoded should be shown";
			ASSERT_EQ(corpus::Width(*bitmap), kLargeWidth);
			corpus::Picture picture = corpus::FromBitmap(*bitmap);
			// One marker pixel left is enough to fail: it means the decoder returned without
			// writing that pixel.
			EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), kPoison), 0);
		}
	}
}

// A PNG header with a valid checksum declaring any size.
Bytes
PNGHeader(uint32 width, uint32 height)
{
	Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
	// Kept apart from the length before it because a PNG checksum covers a chunk's type and data
	// but not its length.
	Bytes chunk = {'I', 'H', 'D', 'R'};
	for (uint32 value : {width, height}) {
		// PNG numbers are big-endian: 70000 is 0x00011170 and becomes 00 01 11 70.
		for (int shift = 24; shift >= 0; shift -= 8)
			chunk.push_back(uint8(value >> shift));
	}
	// 8 bits a channel and colour type 6, RGBA; the zeros are the standard compression, filter and
	// no interlacing.
	chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
	uLong crc = crc32(0, chunk.data(), uInt(chunk.size()));
	bytes.insert(bytes.end(), chunk.begin(), chunk.end());
	for (int shift = 24; shift >= 0; shift -= 8)
		bytes.push_back(uint8(crc >> shift));
	Bytes data(64, 0);
	bytes.insert(bytes.end(), {0, 0, 0, 64, 'I', 'D', 'A', 'T'});
	bytes.insert(bytes.end(), data.begin(), data.end());
	return bytes;
}

// A baseline JPEG frame header declaring any size, with no data behind it.
Bytes
JPEGHeader(uint16 width, uint16 height)
{
	Bytes bytes = fixtures::JPEG();
	// The search starts behind the two-byte start marker. After ff c0 come two bytes of length and
	// one of precision, so height lies at i + 5 and width at i + 7, high byte first: 65000 is fd
	// e8. The loop's bound keeps these writes inside the buffer.
	for (size_t i = 2; i + 9 < bytes.size(); i++) {
		if (bytes[i] == 0xff && bytes[i + 1] == 0xc0) {
			bytes[i + 5] = uint8(height >> 8);
			bytes[i + 6] = uint8(height);
			bytes[i + 7] = uint8(width >> 8);
			bytes[i + 8] = uint8(width);
			break;
		}
	}
	return bytes;
}

// Declared sizes beyond the bounds are refused from the header, before any pixel memory.
TEST(RosterTest, ImagesBeyondTheBoundsAreRefused)
{
	struct Case {
		const char* name;
		Bytes bytes;
	};
	// Both the area and a single side are tried: 70000 x 70000 would need 19.6 GB at 4 bytes a
	// pixel, while 300000 x 1 is small but too long. The GIF's only frame is 1 x 1, so it is the
	// screen size that has to be refused.
	const Case kCases[] = {
		{"PNG 70000 x 70000", PNGHeader(70000, 70000)},
		{"PNG 300000 x 1", PNGHeader(300000, 1)},
		{"PNG beyond 31 bits", PNGHeader(0x80000000u, 1)},
		{"JPEG 65000 x 65000", JPEGHeader(65000, 65000)},
		{"GIF 65535 x 65535", fixtures::Text(std::string("GIF89a\xff\xff\xff\xff\0\0\0", 13)
			+ std::string(",\0\0\0\0\x01\0\x01\0\0\x02\x02L\x01\0;", 17))},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(std::unique_ptr<BBitmap>(BTranslatorRoster::Default()->Decode(c.bytes.data(),
			c.bytes.size())), nullptr);
	}
}

// Files the catch-all's loaders would take a buffer size from before checking anything: a
// few hundred bytes declaring gigabytes are refused before the library sees them, while the
// same files with sane fields still reach it.
TEST(RosterTest, LoaderBufferSizesAreBoundedFirst)
{
	// The headers of a 16 x 16 run-length BMP, with nothing after them but 16 bytes.
	auto runLengthBMP = [](uint32 infoSize, uint16 depth, uint32 colours) {
		Bytes bytes = {'B', 'M'};
		fixtures::Put32(bytes, 14 + 40 + 16);
		fixtures::Put32(bytes, 0);
		fixtures::Put32(bytes, 14 + 40);
		// Only the declared header size varies; the fields are always laid out as a 40-byte
		// header. A case of 125 or 11 therefore contradicts nothing but the reader's own limits.
		for (uint32 value : {infoSize, 16u, 16u})
			fixtures::Put32(bytes, value);
		fixtures::Put16(bytes, 1);
		fixtures::Put16(bytes, depth);
		fixtures::Put32(bytes, depth == 4 ? 2 : 1);
		for (uint32 value : {0u, 0u, 0u, colours, 0u})
			fixtures::Put32(bytes, value);
		bytes.resize(bytes.size() + 16, 0);
		return bytes;
	};
	// An icon of one entry whose picture starts at offset.
	auto icon = [](uint32 offset) {
		// The directory is 6 bytes plus one entry of 16, so offset 22 points right behind it and
		// the 40 bytes of picture end exactly at the file's end, at 62.
		Bytes bytes = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0};
		fixtures::Put16(bytes, 1);
		fixtures::Put16(bytes, 32);
		fixtures::Put32(bytes, 40);
		fixtures::Put32(bytes, offset);
		bytes.resize(bytes.size() + 40, 0);
		return bytes;
	};
	struct Case {
		const char* name;
		Bytes bytes;
		const char* translator;
	};
	const Case kCases[] = {
		{"BMP run-length", fixtures::BMP(2), "pixbuf"},
		{"BMP 24-bit run-length of 16 colours", runLengthBMP(40, 24, 16), "pixbuf"},
		{"BMP info header of 4 GB", runLengthBMP(0xf8000028u, 8, 0), nullptr},
		{"BMP info header of 125 bytes", runLengthBMP(125, 8, 0), nullptr},
		{"BMP info header of 11 bytes", runLengthBMP(11, 8, 0), nullptr},
		// Four bytes each: 2.3 GB once the product wraps at 32 bits.
		{"BMP of 3.8 billion colours", runLengthBMP(40, 24, 0xe2fc0bafu), nullptr},
		{"ICO whose entry starts at 2 GB", icon(0x7ff00000u), nullptr},
		{"ICO whose entry is within the file", icon(22), "pixbuf"},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		const char* name = BTranslatorRoster::Default()->Identify(c.bytes.data(), c.bytes.size());
		if (c.translator == nullptr) {
			// Null from Identify means that even the catch-all declined. Decode is tried as well,
			// so that it cannot reach a loader by another way.
			EXPECT_EQ(name, nullptr);
			EXPECT_EQ(std::unique_ptr<BBitmap>(BTranslatorRoster::Default()->Decode(
				c.bytes.data(), c.bytes.size())), nullptr);
		} else {
			// Only the choice is checked: the pictures are mostly zero bytes, and whether they
			// decode is not the question here.
			EXPECT_STREQ(name, c.translator);
		}
	}
}

TEST(RosterTest, HugeVectorPicturesAreScaledIntoTheBounds)
{
	Bytes svg = fixtures::Text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000000\" "
		"height=\"1000000\"><rect width=\"100%\" height=\"100%\" fill=\"#0f0\"/></svg>");
	std::unique_ptr<BBitmap> bitmap(BTranslatorRoster::Default()->Decode(svg.data(), svg.size()));
	ASSERT_NE(bitmap, nullptr);
	// The drawing asks for 2,000,000 x 1,000,000 pixels and the bound is 67,108,864, so at a ratio
	// of 2 to 1 at most about 11,585 x 5,792 fit. The product is taken in 64 bits so that it
	// cannot overflow and pass.
	EXPECT_LE(int64(corpus::Width(*bitmap)) * corpus::Height(*bitmap), int64(64) << 20);
	EXPECT_NEAR(double(corpus::Width(*bitmap)) / corpus::Height(*bitmap), 2.0, 0.01);
	// Opaque green shows that the drawing was scaled along with the bitmap, not that a blank one
	// was returned.
	EXPECT_EQ(corpus::Pixel(*bitmap, 10, 10), 0xff00ff00u);
}

} // namespace
