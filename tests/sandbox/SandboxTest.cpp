// Decoding in helper processes: the same pictures as in process, hostile codecs contained, the
// memory bomb refused, and a decode on one thread never held up by another's.

#include <gtest/gtest.h>

#include <algorithm>

#include <turbojpeg.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bitmap.h"
#include "ColorConversion.h"
#include "ColorFixtures.h"
#include "Corpus.h"
#include "DecoderOptions.h"
#include "DecoderPool.h"
#include "DecoderSettings.h"
#include "Fixtures.h"
#include "HostileTranslators.h"
#include "TempFolder.h"
#include "TranslatorRoster.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using fixtures::Bytes;

std::string
ThisProgram()
{
	std::error_code error;
	return fs::read_symlink("/proc/self/exe", error).string();
}

BPrivate::DecoderOptions
Options(const std::string& helper)
{
	BPrivate::DecoderOptions options;
	options.helper = helper;
	options.timeLimit = 3'000'000;
	options.memoryLimit = size_t(1) << 30;
	// A helper for every format from the start, so that one that ends is replaced at once.
	options.fullHelpers = 1;
	return options;
}

// Resident memory of a process in bytes, 0 once it is gone.
size_t
Resident(pid_t process)
{
	std::ifstream status("/proc/" + std::to_string(process) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("VmRSS:", 0) == 0)
			return size_t(std::stoull(line.substr(6))) * 1024;
	}
	return 0;
}

// The highest resident memory of this process and a roster's helpers together, sampled
// while it lives.
class MemoryWatch {
public:
	explicit MemoryWatch(BTranslatorRoster& roster)
		:
		fThread([this, &roster] {
			while (!fDone) {
				size_t total = Resident(getpid());
				for (pid_t process : roster.Decoders()->Processes())
					total += Resident(process);
				fPeak = std::max(fPeak.load(), total);
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
			}
		})
	{
	}
	~MemoryWatch() { Stop(); }

	size_t Stop()
	{
		fDone = true;
		if (fThread.joinable())
			fThread.join();
		return fPeak;
	}

private:
	std::atomic<bool> fDone = false;
	std::atomic<size_t> fPeak = 0;
	std::thread fThread;
};

void
ExpectSamePicture(const BBitmap* actual, const BBitmap* expected)
{
	ASSERT_EQ(actual == nullptr, expected == nullptr);
	if (actual == nullptr)
		return;
	ASSERT_EQ(actual->Bounds(), expected->Bounds());
	EXPECT_EQ(actual->ColorSpace(), expected->ColorSpace());
	EXPECT_GE(actual->SharedPixels(), 0);
	size_t row = size_t(actual->Bounds().IntegerWidth() + 1) * 4;
	for (int32 y = 0; y <= actual->Bounds().IntegerHeight(); y++) {
		const uint8* a = static_cast<const uint8*>(actual->Bits()) + size_t(y) * actual->BytesPerRow();
		const uint8* e = static_cast<const uint8*>(expected->Bits())
			+ size_t(y) * expected->BytesPerRow();
		if (memcmp(a, e, row) != 0) {
			size_t x = 0;
			while (a[x] == e[x])
				x++;
			ADD_FAILURE() << "row " << y << " differs at byte " << x << ": " << int(a[x]) << " "
				<< int(e[x]);
			return;
		}
	}
}

// A PNG that claims 30000 x 30000 RGBA pixels and carries the first few thousand rows of
// zeros, in an SVG that draws it small: under a megabyte.
Bytes
MemoryBomb()
{
	constexpr uint32 kSide = 30000;
	Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
	auto chunk = [&png](const char* type, const Bytes& data) {
		fixtures::Put32(png, uint32(data.size()));
		size_t start = png.size();
		png.insert(png.end(), type, type + 4);
		png.insert(png.end(), data.begin(), data.end());
		uLong crc = crc32(0, png.data() + start, uInt(png.size() - start));
		fixtures::Put32(png, uint32(crc));
	};
	Bytes header;
	fixtures::Put32(header, kSide);
	fixtures::Put32(header, kSide);
	header.insert(header.end(), {8, 6, 0, 0, 0});
	chunk("IHDR", header);

	z_stream stream = {};
	deflateInit(&stream, 9);
	std::vector<uint8> rows(size_t(kSide) * 4 + 1, 0);
	Bytes compressed(size_t(1) << 20);
	stream.next_out = compressed.data();
	stream.avail_out = uInt(compressed.size());
	for (int y = 0; y < 5400; y++) {
		stream.next_in = rows.data();
		stream.avail_in = uInt(rows.size());
		deflate(&stream, Z_NO_FLUSH);
	}
	deflate(&stream, Z_FINISH);
	compressed.resize(compressed.size() - stream.avail_out);
	deflateEnd(&stream);
	chunk("IDAT", compressed);
	chunk("IEND", {});

	static constexpr char kBase64[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string encoded;
	for (size_t i = 0; i < png.size(); i += 3) {
		uint32 value = uint32(png[i]) << 16;
		if (i + 1 < png.size())
			value |= uint32(png[i + 1]) << 8;
		if (i + 2 < png.size())
			value |= png[i + 2];
		encoded += kBase64[(value >> 18) & 63];
		encoded += kBase64[(value >> 12) & 63];
		encoded += i + 1 < png.size() ? kBase64[(value >> 6) & 63] : '=';
		encoded += i + 2 < png.size() ? kBase64[value & 63] : '=';
	}
	return fixtures::Text("<svg xmlns=\"http://www.w3.org/2000/svg\" "
		"xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"300\" height=\"300\">"
		"<image width=\"300\" height=\"300\" xlink:href=\"data:image/png;base64," + encoded
		+ "\"/></svg>");
}

class SandboxTest : public testing::Test {
protected:
	void SetUp() override
	{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
		GTEST_SKIP() << "the sanitizer builds decode in process";
#endif
		ASSERT_TRUE(fixtures::Write(fFolder / "photo.jpg", fixtures::JPEG()));
	}

	// The next image shows after whatever came before.
	void ExpectTheNextImageShows(BTranslatorRoster& roster)
	{
		std::unique_ptr<BBitmap> bitmap(roster.DecodeFile((fFolder / "photo.jpg").c_str()));
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, fixtures::kWidth - 1, fixtures::kHeight - 1));
		EXPECT_GE(bitmap->SharedPixels(), 0);
	}

	TempFolder fFolder;
};

TEST_F(SandboxTest, EachFormatDecodesAsInProcess)
{
	BTranslatorRoster helped(Options(VIMB_DECODER));
	BTranslatorRoster here(Options(""));
	struct Case {
		const char* name;
		Bytes bytes;
	};
	const Case kCases[] = {
		{"JPEG", fixtures::JPEG()},
		{"CMYK JPEG", fixtures::JPEG(true)},
		{"PNG", fixtures::PNG(fixtures::PNGKind::kRGBA)},
		{"GIF", fixtures::GIF()},
		{"WebP", fixtures::WebP(false)},
		{"TIFF turned", fixtures::TIFFFile(6)},
		{"AVIF", fixtures::HEIF(heif_compression_AV1)},
		{"JPEG XL", fixtures::JXL()},
		{"SVG", fixtures::SVG()},
		{"BMP", fixtures::BMP()},
		{"TGA", fixtures::TGA()},
		{"XPM", fixtures::XPM()},
		{"not an image", fixtures::Text("plain words")},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		fs::path path = fFolder / c.name;
		ASSERT_TRUE(fixtures::Write(path, c.bytes));
		std::unique_ptr<BBitmap> expected(here.DecodeFile(path.c_str()));
		EXPECT_TRUE(expected == nullptr || expected->SharedPixels() < 0);
		ExpectSamePicture(std::unique_ptr<BBitmap>(helped.DecodeFile(path.c_str())).get(),
			expected.get());
		// A changed setting reaches the helpers before their next decode.
		BPrivate::DecoderSettingsChanged();
	}
}

// The screen's profile is the viewer's setting; the helpers convert into it as the viewer
// would, in the formats converted inside a codec module too.
TEST_F(SandboxTest, TheScreensProfileReachesTheHelpers)
{
	color_fixtures::Bytes adobe = color_fixtures::ReadFile(color_fixtures::kAdobeRGBPath);
	ASSERT_FALSE(adobe.empty()) << "icc-profiles-free is not installed";
	const color_fixtures::RGB green = {32, 192, 64};
	ASSERT_TRUE(fixtures::Write(fFolder / "flat.jpg", color_fixtures::FlatJPEG(8, 8, green)));
	ASSERT_TRUE(fixtures::Write(fFolder / "flat.webp", fixtures::WebP(false)));
	BTranslatorRoster helped(Options(VIMB_DECODER));
	BTranslatorRoster here(Options(""));
	auto pixel = [](const BBitmap* bitmap) {
		return bitmap != nullptr ? *static_cast<const uint32*>(bitmap->Bits()) : 0u;
	};
	for (const char* name : {"flat.jpg", "flat.webp"}) {
		SCOPED_TRACE(name);
		std::string path = fFolder / name;
		std::unique_ptr<BBitmap> plain(helped.DecodeFile(path.c_str()));
		BPrivate::SetOutputProfile(adobe.data(), adobe.size());
		std::unique_ptr<BBitmap> converted(helped.DecodeFile(path.c_str()));
		std::unique_ptr<BBitmap> expected(here.DecodeFile(path.c_str()));
		BPrivate::SetOutputProfile(nullptr, 0);
		ASSERT_NE(plain, nullptr);
		ASSERT_NE(converted, nullptr);
		EXPECT_NE(pixel(converted.get()), pixel(plain.get()));
		ExpectSamePicture(converted.get(), expected.get());
	}
}

TEST_F(SandboxTest, TheCorpusDecodesAsInProcess)
{
	SKIP_WITHOUT_CORPUS();
	BPrivate::DecoderOptions options;
	options.helper = VIMB_DECODER;
	BTranslatorRoster helped(options);
	BTranslatorRoster here(Options(""));
	std::vector<pid_t> helpers = helped.Decoders()->Processes();
	int files = 0;
	for (const std::string& suite : corpus::Suites()) {
		for (const corpus::Row& row : corpus::ReadManifest(suite)) {
			if (row.expected == "doc" || row.expected == "reference")
				continue;
			fs::path path = corpus::Root() / suite / row.path;
			SCOPED_TRACE(path.string() + " (" + row.expected + ")");
			std::unique_ptr<BBitmap> expected(here.DecodeFile(path.c_str()));
			std::unique_ptr<BBitmap> actual(helped.DecodeFile(path.c_str()));
			files++;
			if (row.expected == "valid" || row.expected == "valid-optional") {
				ExpectSamePicture(actual.get(), expected.get());
				continue;
			}
			// Damaged files: refused by a limit, or the same size; what is left of a cut-off
			// picture is not compared, as a translator may leave it unwritten.
			if (actual != nullptr) {
				ASSERT_NE(expected, nullptr);
				EXPECT_EQ(actual->Bounds(), expected->Bounds());
			}
		}
	}
	EXPECT_GT(files, 1000);
	// No file of the corpus needs more than the helpers may do: the core helper started
	// first is still there, beside the one helper for every format started when a file
	// first needed it.
	std::vector<pid_t> after = helped.Decoders()->Processes();
	ASSERT_EQ(helpers.size(), 1u);
	EXPECT_EQ(after.size(), 2u);
	EXPECT_NE(std::find(after.begin(), after.end(), helpers[0]), after.end());
}

TEST_F(SandboxTest, HostileTranslatorsGiveNullAndTheNextImageShows)
{
	BPrivate::DecoderOptions options = Options(ThisProgram());
	BTranslatorRoster roster(options);
	struct Case {
		const char* name;
		// Whether the helper ends (and is replaced) rather than being refused a call.
		bool ends;
	};
	const Case kCases[] = {
		{"crash", true},
		{"hang", true},
		{"hog", true},
		{"spawn", true},
		{"open", false},
		{"socket", false},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		fs::path path = fFolder / c.name;
		ASSERT_TRUE(fixtures::Write(path, fixtures::Text(hostile::Magic(c.name) + "data")));
		// The same bytes in this process, where nothing stops the translator.
		if (!c.ends) {
			std::string bytes = hostile::Magic(c.name);
			for (const BPrivate::Translator* translator : hostile::Translators()) {
				if (strcmp(translator->name, c.name) == 0) {
					EXPECT_NE(translator->decode(reinterpret_cast<const uint8*>(bytes.data()),
						bytes.size()), nullptr);
				}
			}
		}

		ExpectTheNextImageShows(roster);
		std::vector<pid_t> before = roster.Decoders()->Processes();
		MemoryWatch watch(roster);
		Clock::time_point start = Clock::now();
		std::unique_ptr<BBitmap> bitmap(roster.DecodeFile(path.c_str()));
		auto elapsed = Clock::now() - start;
		size_t peak = watch.Stop();
		EXPECT_EQ(bitmap, nullptr);
		// Ended within its limit of its own time: on a busy machine that can be longer, never
		// more than ten times the limit.
		EXPECT_LT(elapsed, std::chrono::microseconds(options.timeLimit) * 10
			+ std::chrono::seconds(5));
		// Memory the helper took beyond its limit would show here.
		EXPECT_LT(peak, Resident(getpid()) + options.memoryLimit + (size_t(256) << 20));
		std::vector<pid_t> after = roster.Decoders()->Processes();
		if (c.ends)
			EXPECT_NE(after, before);
		else
			EXPECT_EQ(after, before);
		ExpectTheNextImageShows(roster);
	}
}

TEST_F(SandboxTest, ABitmapsPixelsStayItsOwnUntilItGoes)
{
	BTranslatorRoster roster(Options(VIMB_DECODER));
	fs::path first = fFolder / "first.png";
	fs::path second = fFolder / "photo.jpg";
	ASSERT_TRUE(fixtures::Write(first, fixtures::PNG(fixtures::PNGKind::kRGBA)));

	std::unique_ptr<BBitmap> shown(roster.DecodeFile(first.c_str()));
	ASSERT_NE(shown, nullptr);
	const uint8* bits = static_cast<const uint8*>(shown->Bits());
	std::vector<uint8> before(bits, bits + shown->BitsLength());
	// Other pictures of the same size while the first is shown: none is written over it.
	for (int i = 0; i < 4; i++) {
		std::unique_ptr<BBitmap> next(roster.DecodeFile(second.c_str()));
		ASSERT_NE(next, nullptr);
		EXPECT_NE(next->Bits(), shown->Bits());
		EXPECT_TRUE(std::equal(before.begin(), before.end(), bits));
		EXPECT_NE(memcmp(next->Bits(), bits, before.size()), 0);
	}
	// Once it is gone its buffer goes back to the system (no helper keeps one), and the
	// pictures after it are whole.
	shown.reset();
	BTranslatorRoster here(Options(""));
	std::unique_ptr<BBitmap> expected(here.DecodeFile(second.c_str()));
	for (int i = 0; i < 4; i++) {
		std::unique_ptr<BBitmap> next(roster.DecodeFile(second.c_str()));
		ASSERT_NE(next, nullptr);
		ExpectSamePicture(next.get(), expected.get());
	}
}

TEST_F(SandboxTest, ADecodeIsNotHeldUpByAnotherThreads)
{
	BTranslatorRoster roster(Options(ThisProgram()));
	fs::path hang = fFolder / "hang";
	ASSERT_TRUE(fixtures::Write(hang, fixtures::Text(hostile::Magic("hang"))));
	ExpectTheNextImageShows(roster);

	std::atomic<bool> hangDone = false;
	std::thread background([&] {
		delete roster.DecodeFile(hang.c_str());
		hangDone = true;
	});
	// Once the hanging decode holds a helper, other images keep coming on this thread, each
	// well within the other's wait.
	Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
	while (roster.Decoders()->BusyProcesses().empty() && !hangDone && Clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	std::vector<pid_t> hanging = roster.Decoders()->BusyProcesses();
	EXPECT_EQ(hanging.size(), 1u) << "the hanging decode never reached a helper";
	for (int i = 0; i < 5; i++) {
		ExpectTheNextImageShows(roster);
		EXPECT_EQ(roster.Decoders()->BusyProcesses(), hanging);
	}
	EXPECT_FALSE(hangDone);
	background.join();
	ExpectTheNextImageShows(roster);
}

TEST_F(SandboxTest, TheMemoryBombIsRefusedQuicklyInLittleMemory)
{
	// The helper program and its limits as the viewer has them.
	BPrivate::DecoderOptions options;
	options.helper = VIMB_DECODER;
	BTranslatorRoster roster(options);
	fs::path path = fFolder / "bomb.svg";
	Bytes bomb = MemoryBomb();
	EXPECT_LT(bomb.size(), size_t(1) << 20);
	ASSERT_TRUE(fixtures::Write(path, bomb));
	ExpectTheNextImageShows(roster);

	MemoryWatch watch(roster);
	Clock::time_point start = Clock::now();
	std::unique_ptr<BBitmap> bitmap(roster.DecodeFile(path.c_str()));
	auto elapsed = Clock::now() - start;
	size_t peak = watch.Stop();
	RecordProperty("milliseconds",
		int(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
	RecordProperty("peak_megabytes", int(peak >> 20));
	RecordProperty("image", bitmap != nullptr ? "drawing without the picture" : "none");
	// Refused: nothing, or the drawing without the picture it cannot hold.
	if (bitmap != nullptr) {
		EXPECT_LE(bitmap->Bounds().Width(), 300);
	}
	EXPECT_LT(elapsed, std::chrono::seconds(10));
	EXPECT_LT(peak, size_t(1500) << 20);
	ExpectTheNextImageShows(roster);
}

// A grey JPEG as large as the pixel bound allows, to be turned upright: the helper holds the
// decoded picture and the turned one at once.
Bytes
LargestJPEG()
{
	constexpr int kSide = 16384;
	static_assert(int64(kSide) * kSide == BBitmap::kMaxPixels);
	std::vector<uint8> grey(size_t(kSide) * kSide, 0x80);
	tjhandle handle = tjInitCompress();
	unsigned char* jpeg = nullptr;
	unsigned long size = 0;
	int result = tjCompress2(handle, grey.data(), kSide, 0, kSide, TJPF_GRAY, &jpeg, &size,
		TJSAMP_GRAY, 50, 0);
	Bytes bytes;
	if (result == 0)
		bytes.assign(jpeg, jpeg + size);
	tjFree(jpeg);
	tjDestroy(handle);
	return fixtures::WithExifOrientation(bytes, 6);
}

TEST_F(SandboxTest, TheLargestImageTheBoundsAllowFitsTheLimits)
{
	// The helper program and its limits as the viewer has them.
	BPrivate::DecoderOptions options;
	options.helper = VIMB_DECODER;
	BTranslatorRoster roster(options);
	fs::path path = fFolder / "largest.jpg";
	ASSERT_TRUE(fixtures::Write(path, LargestJPEG()));
	// A photo before, whose buffer the helper may still keep.
	ExpectTheNextImageShows(roster);
	std::vector<pid_t> before = roster.Decoders()->Processes();

	Clock::time_point start = Clock::now();
	std::unique_ptr<BBitmap> bitmap(roster.DecodeFile(path.c_str()));
	auto elapsed = Clock::now() - start;
	RecordProperty("milliseconds",
		int(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 16383, 16383));
	EXPECT_GE(bitmap->SharedPixels(), 0);
	const uint8* last = static_cast<const uint8*>(bitmap->Bits())
		+ size_t(bitmap->BitsLength()) - 4;
	EXPECT_NEAR(last[0], 0x80, 2);
	EXPECT_EQ(last[3], 0xff);
	bitmap.reset();
	// Within the limits: the same helpers, and the next image shows.
	EXPECT_EQ(roster.Decoders()->Processes(), before);
	ExpectTheNextImageShows(roster);
}

// No helper of the platform is needed here, so this runs under every sanitizer too: the pool's
// threads start and give up on helpers that cannot run.
TEST(SandboxFallback, WithoutAUsableHelperFilesAreDecodedInProcess)
{
	TempFolder folder;
	ASSERT_TRUE(fixtures::Write(folder / "photo.jpg", fixtures::JPEG()));
	for (const char* helper : {"", "/nonexistent/helper", "/bin/true"}) {
		SCOPED_TRACE(helper);
		BTranslatorRoster roster(Options(helper));
		std::unique_ptr<BBitmap> bitmap(roster.DecodeFile((folder / "photo.jpg").c_str()));
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(bitmap->SharedPixels(), -1);
		EXPECT_TRUE(roster.Decoders()->Processes().empty());
	}
}

} // namespace
