// The animated files of the public suites: the GIF suite's frames as it describes them, and
// every animated file of every suite played through twice without error.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BuiltInTranslators.h"
#include "FrameReader.h"
#include "Pixels.h"
#include "Translator.h"

#include "../translation/Corpus.h"

namespace fs = std::filesystem;

namespace {

using BPrivate::FrameReader;
using BPrivate::Translator;
using Bytes = std::vector<uint8>;

// A file that cannot be opened gives an empty vector, not an error, so callers that need a certain
// size must check it before indexing.
Bytes
ReadBytes(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Asks the built-in translators in list order and takes the first whose identify accepts the
// bytes. Null when none does, which the tests over the corpus treat as a file to pass over.
const Translator*
TranslatorFor(const Bytes& bytes)
{
	for (const Translator* translator : BPrivate::BuiltInTranslators()) {
		if (translator->identify(bytes.data(), bytes.size()))
			return translator;
	}
	return nullptr;
}

// A .conf file of the GIF suite: sections of key = value lines.
using Conf = std::map<std::string, std::map<std::string, std::string>>;

// Lines without " = ", spaces included, are dropped. A key given twice in a section keeps its last
// value, and keys before the first section header go under the empty section name.
Conf
ReadConf(const fs::path& path)
{
	Conf conf;
	std::ifstream in(path);
	std::string line;
	std::string section;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		if (line[0] == '[') {
			// For "[config]" the bracket is found at 7, so the six characters from 1 on give
			// "config".
			section = line.substr(1, line.find(']') - 1);
			continue;
		}
		size_t equals = line.find(" = ");
		// Splits at the first " = " only: in "delay = 10" it is found at 5, the key is the first
		// five characters and the value starts at 8.
		if (equals != std::string::npos)
			conf[section][line.substr(0, equals)] = line.substr(equals + 3);
	}
	return conf;
}

// Empty text gives no parts rather than one empty part, so a .conf without a frame list ends up
// with size 0. Spaces around the commas are kept.
std::vector<std::string>
Split(const std::string& text)
{
	std::vector<std::string> parts;
	std::stringstream stream(text);
	std::string part;
	while (std::getline(stream, part, ','))
		parts.push_back(part);
	return parts;
}

// Files the suite expects to be animated that are shown as one picture here, and why.
const std::map<std::string, std::string> kStill = {
	{"gif87a-animation.gif", "no delays and no loop request: one composed picture"},
	{"animation-no-delays.gif", "no delays and no loop request: one composed picture"},
	{"animation-zero-delays.gif", "no delays and no loop request: one composed picture"},
};

TEST(CorpusFrames, TheGIFSuitesFramesDelaysAndLoopsAreShownAsItDescribes)
{
	SKIP_WITHOUT_CORPUS();
	fs::path folder = corpus::Root() / "gif-test-suite";
	if (!fs::is_directory(folder))
		GTEST_SKIP() << "no " << folder;
	int animations = 0;
	for (const auto& entry : fs::directory_iterator(folder)) {
		if (entry.path().extension() != ".conf")
			continue;
		Conf conf = ReadConf(entry.path());
		// Indexing the maps adds an empty string for a key that is not there, so a missing key is
		// no error here; the checks below pass over such files.
		std::string input = conf["config"]["input"];
		std::vector<std::string> frames = Split(conf["config"]["frames"]);
		Bytes bytes = ReadBytes(folder / input);
		const Translator* translator = TranslatorFor(bytes);
		if (frames.size() < 2 || translator == nullptr || kStill.contains(input))
			continue;
		SCOPED_TRACE(input);
		bool animated = translator->animated(bytes.data(), bytes.size());
		// A file that the suite asks to be forced into animation may be taken as a still image
		// here. If it is reported as animated all the same, its frames are checked like the
		// others.
		if (conf["config"]["force-animation"] == "yes" && !animated)
			continue;
		EXPECT_TRUE(animated);
		auto reader = translator->openFrames(bytes.data(), bytes.size());
		ASSERT_NE(reader, nullptr);
		animations++;
		int width = std::stoi(conf["config"]["width"]);
		int height = std::stoi(conf["config"]["height"]);
		for (size_t i = 0; i < frames.size(); i++) {
			SCOPED_TRACE(frames[i]);
			// A value no frame can have, so a reader that leaves the delay unset fails the
			// comparison below.
			int32 delay = -1;
			std::unique_ptr<BBitmap> frame = reader->Next(&delay);
			ASSERT_NE(frame, nullptr);
			ASSERT_EQ(BPrivate::PixelWidth(frame.get()), width);
			ASSERT_EQ(BPrivate::PixelHeight(frame.get()), height);
			// The suite counts delays in hundredths of a second and Next gives milliseconds: 10 in
			// the file must come out as 100.
			EXPECT_EQ(delay, std::stoi(conf[frames[i]]["delay"]) * 10);
			Bytes expected = ReadBytes(folder / conf[frames[i]]["pixels"]);
			// The pixel file holds four bytes per pixel and nothing else. This must stop the test
			// on a short or missing file, because the loops below index it without a check.
			ASSERT_EQ(expected.size(), size_t(width) * height * 4);
			// Wrong pixels are counted, so a bad frame gives one failure with its extent instead
			// of one per pixel.
			int wrong = 0;
			for (int y = 0; y < height; y++) {
				for (int x = 0; x < width; x++) {
					const uint8* p = &expected[(size_t(y) * width + x) * 4];
					uint32 want = BPrivate::PremultipliedPixel(p[0], p[1], p[2], p[3]);
					wrong += BPrivate::PixelRow(frame.get(), y)[x] != want ? 1 : 0;
				}
			}
			EXPECT_EQ(wrong, 0);
		}
		int32 delay;
		EXPECT_EQ(reader->Next(&delay), nullptr);
		std::string loops = conf["config"]["loop-count"];
		// The suite counts the repeats after the first pass, while Plays counts all passes and
		// uses 0 for endless: a loop count of 2 must give 3.
		EXPECT_EQ(reader->Plays(), loops == "infinite" ? 0 : std::stoi(loops) + 1);
	}
	// Files are passed over for several reasons above; this keeps the test from succeeding when
	// hardly any was compared.
	EXPECT_GE(animations, 5);
}

// Every animated file of the suites plays through twice: each frame has the still image's
// size, and a file that is damaged part way ends its frames there instead of failing.
TEST(CorpusFrames, EveryAnimatedFilePlaysThroughTwice)
{
	SKIP_WITHOUT_CORPUS();
	std::map<std::string, int> files;
	for (const auto& entry : fs::recursive_directory_iterator(corpus::Root())) {
		// Files over 64 MiB are left out, since each one is read into memory whole.
		if (!entry.is_regular_file() || entry.file_size() > (64 << 20))
			continue;
		Bytes bytes = ReadBytes(entry.path());
		const Translator* translator = TranslatorFor(bytes);
		// A translator may have no animated function at all, so the pointer is tested before the
		// call.
		if (translator == nullptr || translator->animated == nullptr
			|| !translator->animated(bytes.data(), bytes.size()))
			continue;
		SCOPED_TRACE(entry.path().string());
		std::unique_ptr<BBitmap> still = translator->decode(bytes.data(), bytes.size());
		files[translator->name]++;
		for (int pass = 0; pass < 2; pass++) {
			auto reader = translator->openFrames(bytes.data(), bytes.size());
			if (reader == nullptr)
				break;
			int32 delay;
			int count = 0;
			// The limit ends the loop for a reader that never returns null; longer animations are
			// checked for their first 5000 frames only.
			while (count < 5000) {
				std::unique_ptr<BBitmap> frame = reader->Next(&delay);
				if (frame == nullptr)
					break;
				count++;
				EXPECT_GE(delay, 0);
				if (still != nullptr) {
					EXPECT_EQ(frame->Bounds(), still->Bounds()) << "frame " << count;
				}
			}
			EXPECT_GE(reader->Plays(), 0);
		}
	}
	// Indexing adds a zero for a format that was never met, so a missing format fails here and is
	// still recorded below.
	for (const char* format : {"GIF", "PNG", "WebP", "JPEG XL"})
		EXPECT_GT(files[format], 0) << "no animated " << format << " file in the corpus";
	for (const auto& [format, count] : files)
		RecordProperty(format, count);
}

} // namespace
