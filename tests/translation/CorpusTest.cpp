// Every file of the public suites through the default roster: valid files decode with their
// size and, where the suite has a reference rendering, its pixels; nothing crashes or hangs.

#include <gtest/gtest-spi.h>
#include <sys/resource.h>

#include "Corpus.h"

namespace fs = std::filesystem;

namespace {

// Valid files that are not decoded, or decoded otherwise than the suite's reference, with the
// reason. They are still decoded, to show that nothing crashes, and checked: one that now
// passes fails the test until it is taken off the list.
const std::map<std::string, std::string> kExceptions = {
	{"gif-test-suite/max-codes.gif", "giflib 5.2 refuses an LZW minimum code size above 8"},
	{"gif-test-suite/gif87a-animation.gif", "images without delays and without a loop extension "
		"are composed into one picture; the suite expects readers to animate them instead"},
	{"image-rs-image-tests/images/ico/images/multiple_entries_with_different_bit_depth.ico",
		"the largest entry is shown (48x48); the suite's reference is a 32x32 entry"},
	{"pillow-tests/ico/python.ico",
		"the largest entry is shown (48x48); the suite's reference is a 32x32 entry"},
	{"image-rs-image-tests/images/tiff/testsuite/hpredict.tiff",
		"declares associated alpha, which is honoured; the reference shows straight alpha"},
	{"image-rs-image-tests/images/tiff/testsuite/hpredict_packbits.tiff",
		"declares associated alpha, which is honoured; the reference shows straight alpha"},
};

bool
Lossy(const corpus::Row& row)
{
	return row.format.find("JPEG") != std::string::npos
		|| row.format.find("lossy") != std::string::npos
		|| row.format.find("AVIF") != std::string::npos
		|| row.format.find("HEIF") != std::string::npos;
}

struct Reference {
	fs::path file;
	bool raw = false;
};

// gif-test-suite: each .conf names its input and the pixels of its first frame.
void
AddConfReferences(const fs::path& folder, std::map<std::string, Reference>& references)
{
	for (const auto& entry : fs::directory_iterator(folder)) {
		if (entry.path().extension() != ".conf")
			continue;
		std::ifstream file(entry.path());
		std::string line;
		std::string input;
		std::string firstFrame;
		std::string section;
		std::map<std::string, std::string> pixels;
		while (std::getline(file, line)) {
			if (line.size() > 2 && line[0] == '[') {
				section = line.substr(1, line.find(']') - 1);
				continue;
			}
			size_t equals = line.find('=');
			if (equals == std::string::npos)
				continue;
			std::string key = corpus::Trim(line.substr(0, equals));
			std::string value = corpus::Trim(line.substr(equals + 1));
			if (key == "input")
				input = value;
			else if (key == "frames")
				firstFrame = value.substr(0, value.find_first_of(" ,"));
			else if (key == "pixels")
				pixels[section] = value;
		}
		if (!input.empty() && !firstFrame.empty() && pixels.count(firstFrame) > 0) {
			fs::path reference = folder / pixels[firstFrame];
			references[input] = {reference, reference.extension() == ".rgba"};
		}
	}
}

// Reference rows say in words which files they render; this reads the usual phrasings.
std::map<std::string, Reference>
FindReferences(const std::string& suite, const std::vector<corpus::Row>& rows)
{
	static const std::regex kTarget("(?:expected rendering of (?:the )?|expected composited frame 0 "
		"of |expected frame 1 of |reference decode of |expected decode of every |the upright "
		"picture that every )([^ ;(]+)");
	static const std::regex kSameName("uncompressed reference for the TIFF of the same name "
		"\\(([^)]+)\\)");
	fs::path folder = corpus::Root() / suite;
	std::map<std::string, Reference> references;
	AddConfReferences(folder, references);
	for (const corpus::Row& row : rows) {
		if (row.expected != "reference")
			continue;
		std::smatch match;
		std::string pattern;
		if (std::regex_search(row.notes, match, kTarget)) {
			pattern = match[1];
			// An animated PNG's frames need not include the default image a still viewer shows.
			if (match[0].str().find("frame 1") != std::string::npos
				&& pattern.find(".webp") == std::string::npos)
				continue;
			pattern = std::regex_replace(pattern, std::regex("_N\\."), "_*.");
		} else if (std::regex_search(row.notes, match, kSameName)) {
			pattern = std::string(match[1]) + ".tif*";
		} else {
			continue;
		}
		std::string here = fs::path(row.path).parent_path();
		for (const std::string& candidate :
				{pattern, here.empty() ? pattern : here + "/" + pattern}) {
			for (const corpus::Row& target : rows) {
				if (target.expected != "reference" && target.path != row.path
					&& fnmatch(candidate.c_str(), target.path.c_str(), 0) == 0)
					references[target.path] = {folder / row.path, false};
			}
		}
	}
	return references;
}

void
CheckReference(const corpus::Row& row, const BBitmap& bitmap, const Reference& reference)
{
	std::optional<corpus::Picture> expected;
	if (reference.raw) {
		expected = corpus::ReadRawRGBA(reference.file, corpus::Width(bitmap),
			corpus::Height(bitmap));
	} else if (auto decoded = corpus::Decode(reference.file)) {
		expected = corpus::FromBitmap(*decoded);
	}
	ASSERT_TRUE(expected.has_value()) << "reference " << reference.file;
	corpus::Difference difference = corpus::Compare(corpus::FromBitmap(bitmap), *expected);
	if (Lossy(row)) {
		// References may be encoded again, adding their own loss.
		EXPECT_LE(difference.mean, 5.0) << "against " << reference.file.filename();
		EXPECT_LE(difference.maximum, 64) << "against " << reference.file.filename();
	} else {
		EXPECT_LE(difference.maximum, 2) << "against " << reference.file.filename()
			<< " (mean " << difference.mean << ")";
	}
}

// A valid file: decoded, with its upright size and, where there is one, the reference's pixels.
void
CheckValid(const corpus::Row& row, const BBitmap* bitmap, const Reference* reference)
{
	if (bitmap == nullptr) {
		ADD_FAILURE() << "not decoded";
		return;
	}
	EXPECT_EQ(corpus::Width(*bitmap), row.width);
	EXPECT_EQ(corpus::Height(*bitmap), row.height);
	if (reference != nullptr)
		CheckReference(row, *bitmap, *reference);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
long
PeakMemoryMiB()
{
	struct rusage usage;
	getrusage(RUSAGE_SELF, &usage);
	return usage.ru_maxrss / 1024;
}
#endif

class CorpusTest : public testing::TestWithParam<std::string> {
};

TEST_P(CorpusTest, EveryFileDecodesAsItsManifestSays)
{
	const std::string suite = GetParam();
	std::vector<corpus::Row> rows = corpus::ReadManifest(suite);
	ASSERT_FALSE(rows.empty());
	std::map<std::string, Reference> references = FindReferences(suite, rows);
	int decoded = 0;
	int compared = 0;
	for (const corpus::Row& row : rows) {
		if (row.expected == "doc" || row.expected == "reference")
			continue;
		SCOPED_TRACE(suite + "/" + row.path + " (" + row.expected + ")");
		std::unique_ptr<BBitmap> bitmap = corpus::Decode(corpus::Root() / suite / row.path);
		if (bitmap != nullptr)
			decoded++;
		if (row.expected == "valid") {
			auto reference = references.find(row.path);
			const Reference* compareWith = reference != references.end()
				? &reference->second : nullptr;
			if (kExceptions.count(suite + "/" + row.path) == 0) {
				CheckValid(row, bitmap.get(), compareWith);
				compared += compareWith != nullptr;
				continue;
			}
			// A listed gap that is now shown as the suite expects must leave the list.
			testing::TestPartResultArray failures;
			{
				testing::ScopedFakeTestPartResultReporter quiet(
					testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
					&failures);
				CheckValid(row, bitmap.get(), compareWith);
			}
			EXPECT_GT(failures.size(), 0) << "listed as not shown, but decodes as the suite "
				"expects: take it off the list";
		} else if (row.expected == "valid-optional" && bitmap != nullptr) {
			EXPECT_EQ(corpus::Width(*bitmap), row.width);
			EXPECT_EQ(corpus::Height(*bitmap), row.height);
		}
	}
	RecordProperty("decoded", decoded);
	RecordProperty("compared", compared);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
	// No file here is anywhere near the pixel bound, so a gigabyte touched means a library
	// allocated what a small file merely declared.
	EXPECT_LT(PeakMemoryMiB(), 1024);
#endif
}

// Without a corpus there are no suites to run; this case says where it was looked for.
TEST(Corpus, SuitesAreFound)
{
	SKIP_WITHOUT_CORPUS();
	EXPECT_FALSE(corpus::Suites().empty()) << "no suite with a MANIFEST.md in " << corpus::Root();
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusTest);
INSTANTIATE_TEST_SUITE_P(Suites, CorpusTest, testing::ValuesIn(corpus::Suites()),
	[](const testing::TestParamInfo<std::string>& info) {
		std::string name = info.param;
		std::replace(name.begin(), name.end(), '-', '_');
		return name;
	});

} // namespace
