// Many steps through a large folder of mixed, partly broken images, with folder, sort, mode
// and full-screen changes in between, while neighbours are decoded ahead: nothing may crash,
// leak or grow beyond the budget for decoding ahead.
#include <gtest/gtest.h>

#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BitmapPrefetcher.h"
#include "Constants.h"
#include "DecoderPool.h"
#include "HelperWatch.h"
#include "TranslatorRoster.h"
#include "Display.h"
#include "GraphicView.h"

#include "../view/TestTree.h"
#include "../view/ViewerWindow.h"

using namespace vimb_test;
using BPrivate::BitmapPrefetcher;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The sanitizers make every step many times slower; the normal build takes the full count.
constexpr int kSteps = kSanitized ? 3000 : 10000;
constexpr int kImages = 200;

void
WriteBytes(const fs::path& path, const void* data, size_t size)
{
	std::ofstream out(path, std::ios::binary);
	out.write(static_cast<const char*>(data), std::streamsize(size));
	if (!out)
		throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t>
ReadBytes(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A gradient with a colour of its own, as packed RGB.
std::vector<uint8_t>
Pixels(int width, int height, uint32_t seed)
{
	std::vector<uint8_t> rgb(size_t(width) * height * 3);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
			p[0] = uint8_t(x * 255 / std::max(1, width - 1) + seed);
			p[1] = uint8_t(y * 255 / std::max(1, height - 1) + seed * 7);
			p[2] = uint8_t(seed * 31);
		}
	}
	return rgb;
}

void
WriteJpeg(const fs::path& path, int width, int height, uint32_t seed)
{
	std::vector<uint8_t> rgb = Pixels(width, height, seed);
	tjhandle handle = tjInitCompress();
	unsigned char* jpeg = nullptr;
	unsigned long size = 0;
	int status = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
		TJSAMP_420, 85, 0);
	tjDestroy(handle);
	if (status != 0)
		throw std::runtime_error("cannot encode " + path.string());
	WriteBytes(path, jpeg, size);
	tjFree(jpeg);
}

void
WriteWebp(const fs::path& path, int width, int height, uint32_t seed)
{
	std::vector<uint8_t> rgb = Pixels(width, height, seed);
	uint8_t* webp = nullptr;
	size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, &webp);
	if (size == 0)
		throw std::runtime_error("cannot encode " + path.string());
	WriteBytes(path, webp, size);
	WebPFree(webp);
}

void
WritePpm(const fs::path& path, int width, int height, uint32_t seed)
{
	std::vector<uint8_t> rgb = Pixels(width, height, seed);
	std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
	std::vector<uint8_t> bytes(header.begin(), header.end());
	bytes.insert(bytes.end(), rgb.begin(), rgb.end());
	WriteBytes(path, bytes.data(), bytes.size());
}

void
WriteSvg(const fs::path& path, int width, int height, uint32_t seed)
{
	char text[256];
	snprintf(text, sizeof(text),
		"<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d'>"
		"<circle cx='%d' cy='%d' r='%d' fill='#%06x'/></svg>",
		width, height, width / 2, height / 2, std::min(width, height) / 3, seed * 2654435761u & 0xffffff);
	WriteBytes(path, text, strlen(text));
}

// Small files of the public test suites, when they are there: every format the roster
// knows, valid and malformed alike.
std::vector<fs::path>
CorpusFiles(size_t wanted)
{
	const char* suites[] = { "pngsuite", "libpng-testpngs", "libjpeg-turbo-testimages",
		"jpeg-decoder-tests", "gif-test-suite", "webp-libwebp-test-data", "tiff-image-tiff-tests",
		"bmpsuite" };
	const std::vector<std::string> extensions = { ".png", ".jpg", ".jpeg", ".gif", ".webp",
		".tif", ".tiff", ".bmp" };
	std::vector<fs::path> files;
	std::error_code error;
	for (const char* suite : suites) {
		std::vector<fs::path> found;
		fs::path folder = fs::path(VIMB_CORPUS_DIR) / suite;
		for (auto it = fs::recursive_directory_iterator(folder, error);
			!error && it != fs::recursive_directory_iterator(); it.increment(error)) {
			std::string extension = it->path().extension().string();
			std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
			if (it->is_regular_file(error) && it->file_size(error) < 128 * 1024
				&& std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
				found.push_back(it->path());
		}
		std::sort(found.begin(), found.end());
		// An even spread over each suite.
		size_t each = wanted / std::size(suites);
		for (size_t i = 0; i < found.size() && i < each; i++)
			files.push_back(found[i * found.size() / std::min(found.size(), each)]);
	}
	return files;
}

// kImages files: corpus files where there are any, made ones of every kind the codec
// libraries write for the rest, and a share of broken ones.
void
MakeFolder(const fs::path& folder)
{
	fs::create_directories(folder);
	int index = 0;
	auto name = [&](const std::string& kind, const fs::path& extension) {
		char prefix[16];
		snprintf(prefix, sizeof(prefix), "%03d-", index++);
		return folder / (prefix + kind + extension.string());
	};
	for (const fs::path& file : CorpusFiles(kImages / 2)) {
		std::string extension = file.extension().string();
		std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
		fs::copy_file(file, name("corpus", extension));
	}
	std::mt19937 random(20261222);
	while (index < kImages) {
		uint32_t seed = random();
		// Mostly small, now and then a photo-sized one, as folders are.
		int width = seed % 10 == 0 ? 1200 + int(seed % 800) : 16 + int(seed % 400);
		int height = seed % 10 == 0 ? 900 + int(seed % 600) : 16 + int(seed / 7 % 300);
		switch (seed % 9) {
			case 0: case 1:
				WriteJpeg(name("jpeg", ".jpg"), width, height, seed);
				break;
			case 2:
				WritePng(name("png", ".png"), width, height,
					Rgb{uint8_t(seed), uint8_t(seed >> 8), uint8_t(seed >> 16)});
				break;
			case 3:
				WriteWebp(name("webp", ".webp"), width, height, seed);
				break;
			case 4:
				WritePpm(name("ppm", ".ppm"), std::min(width, 300), std::min(height, 300), seed);
				break;
			case 5:
				WriteSvg(name("svg", ".svg"), width, height, seed);
				break;
			case 6:
			{
				// Cut short.
				fs::path whole = folder / "whole.tmp";
				WriteJpeg(whole, width, height, seed);
				std::vector<uint8_t> bytes = ReadBytes(whole);
				fs::remove(whole);
				WriteBytes(name("cut", ".jpg"), bytes.data(), bytes.size() / 2);
				break;
			}
			case 7:
			{
				// A signature, then noise.
				std::vector<uint8_t> bytes = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
				for (uint32_t i = 0; i < 64 + seed % 4000; i++)
					bytes.push_back(uint8_t(random()));
				WriteBytes(name("noise", ".png"), bytes.data(), bytes.size());
				break;
			}
			default:
				WriteBytes(name("empty", ".jpg"), "", 0);
				break;
		}
	}
}

// The decoder helpers' resident memory, by process.
std::map<pid_t, size_t>
HelperBytes()
{
	std::map<pid_t, size_t> bytes;
	if (BPrivate::DecoderPool* pool = BTranslatorRoster::Default()->Decoders()) {
		for (pid_t helper : pool->Processes())
			bytes[helper] = helper_watch::Resident(helper);
	}
	return bytes;
}

// Resident memory in bytes.
size_t
ResidentBytes()
{
	std::ifstream statm("/proc/self/statm");
	size_t pages = 0;
	size_t resident = 0;
	statm >> pages >> resident;
	return resident * size_t(sysconf(_SC_PAGESIZE));
}

class Soak : public ::testing::Test {
protected:
	static void SetUpTestSuite() { BPrivate::UseHeadlessDisplay(); }

	FreshHome fHome;
};

TEST_F(Soak, ManyStepsThroughMixedAndBrokenImages)
{
	fs::path tree = fHome.Root() / "soak";
	fs::path big = tree / "big";
	MakeFolder(big);
	// Siblings for the folder steps: one with a few images, one with none.
	WritePng(tree / "few" / "a.png", 64, 48, {200, 0, 0});
	WriteJpeg(tree / "few" / "b.jpg", 640, 480, 5);
	fs::create_directories(tree / "none");
	WriteText(tree / "none" / "readme.txt", "no image here");

	const char kRight[] = "\x1d";
	const char kLeft[] = "\x1c";
	const char kUp[] = "\x1e";
	const char kDown[] = "\x1f";
	const char kHome[] = "\x01";
	const char kEnd[] = "\x04";
	const uint32 kSorts[] = { SORT_BY_NAME, SORT_BY_SIZE, SORT_BY_CREATION_TIME,
		SORT_BY_MODIFICATION_TIME, SORT_BY_ACCESS_TIME };

	size_t before = ResidentBytes();
	size_t warm = 0;
	size_t highest = 0;
	size_t keptMost = 0;
	// Each helper's memory once the folder has been walked through, and its highest later;
	// helpers started later are held to the largest of the first.
	std::map<pid_t, size_t> helpersWarm;
	std::map<pid_t, size_t> helpersHighest;
	std::set<pid_t> helpersSeen;
	std::set<std::string> shown;
	auto started = std::chrono::steady_clock::now();
	{
		ViewerWindow viewer(RefFor(big));
		std::mt19937 random(7);
		bool forward = true;
		for (int step = 0; step < kSteps; step++) {
			uint32_t roll = random() % 1000;
			if (roll < 30)
				forward = !forward;
			bool inBig = viewer.Title().rfind(big.string() + "/", 0) == 0;
			if (!inBig && roll < 150) {
				// Soon back from a sibling.
				viewer.Key(kUp);
			} else if (roll < 900) {
				viewer.Key(forward ? kRight : kLeft);
			} else if (roll < 920) {
				viewer.Key(roll % 2 == 0 ? kHome : kEnd);
			} else if (roll < 945) {
				// Out of the big folder to a sibling.
				std::string title = viewer.Title();
				bool inFew = title.rfind((tree / "few").string() + "/", 0) == 0;
				viewer.Key(inBig || (inFew && roll % 3 == 0) ? kDown : kUp);
			} else if (roll < 960) {
				viewer.Post(roll % 2 == 0 ? SCALE : ORIGINAL_SIZE);
			} else if (roll < 975) {
				viewer.Post(kSorts[roll % std::size(kSorts)]);
			} else if (roll < 980) {
				viewer.Key("f");
			} else {
				viewer.Key(forward ? kRight : kLeft, B_CONTROL_KEY);
			}
			std::string title = viewer.Title();
			ASSERT_EQ(title.rfind(tree.string(), 0), 0u) << "step " << step << ": " << title;
			// Now and then a pause, as a viewer makes, so that the neighbours are decoded and
			// kept, not only begun and dropped by the next step.
			if (step % 20 == 0)
				BitmapPrefetcher::Default().WaitUntilIdle();
			size_t kept = BitmapPrefetcher::Default().KeptBytes();
			ASSERT_LE(kept, BitmapPrefetcher::Default().Budget()) << "step " << step;
			keptMost = std::max(keptMost, kept);
			if (title.rfind(big.string() + "/", 0) == 0)
				shown.insert(title);
			if (step == kSteps / 5) {
				warm = ResidentBytes();
				helpersWarm = HelperBytes();
			}
			if (step % 100 == 0) {
				highest = std::max(highest, ResidentBytes());
				for (auto [helper, bytes] : HelperBytes()) {
					helpersSeen.insert(helper);
					if (step > kSteps / 5)
						helpersHighest[helper] = std::max(helpersHighest[helper], bytes);
				}
			}
		}
	}
	BitmapPrefetcher::Default().WaitUntilIdle();
	EXPECT_EQ(BitmapPrefetcher::Default().KeptBytes(), 0u);
	size_t after = ResidentBytes();
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
		.count();
	constexpr double kMiB = 1024.0 * 1024.0;
	printf("soak: %d steps in %.1f s, %zu of the %zu files of the big folder shown; resident "
		"%.1f MiB before, %.1f after a fifth, %.1f at most, %.1f after; at most %.1f MiB "
		"decoded ahead\n", kSteps, seconds, shown.size(),
		size_t(std::distance(fs::directory_iterator(big), fs::directory_iterator())),
		before / kMiB, warm / kMiB, highest / kMiB, after / kMiB, keptMost / kMiB);
	size_t helperWarmMost = 0;
	for (auto [helper, bytes] : helpersWarm)
		helperWarmMost = std::max(helperWarmMost, bytes);
	size_t helperMost = 0;
	for (auto [helper, bytes] : helpersHighest)
		helperMost = std::max(helperMost, bytes);
	printf("soak: %zu decoder helpers in all; at most %.1f MiB resident in one after a fifth, "
		"%.1f MiB later\n", helpersSeen.size(), helperWarmMost / kMiB, helperMost / kMiB);
	if (kSanitized)
		return;
	// Once the folder has been walked through, memory stays where it is: what a window
	// shows and decodes ahead is freed or reused, never piled up.
	const size_t kSlack = size_t(32) << 20;
	EXPECT_LE(highest, warm + kSlack);
	EXPECT_LE(after, warm + kSlack);
	EXPECT_LE(highest, before + BitmapPrefetcher::Default().Budget() + kSlack * 2);
	// The helpers too: a helper's memory stays where the walk left it, and one started to
	// replace another grows no larger than the first ones.
	ASSERT_FALSE(helpersWarm.empty());
	for (auto [helper, bytes] : helpersHighest) {
		SCOPED_TRACE("helper " + std::to_string(helper));
		auto warmed = helpersWarm.find(helper);
		EXPECT_LE(bytes, (warmed != helpersWarm.end() ? warmed->second : helperWarmMost) + kSlack);
	}
}

} // namespace
