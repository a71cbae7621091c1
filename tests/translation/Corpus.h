#ifndef _CORPUS_H
#define _CORPUS_H

// Reading the corpus manifests and comparing decoded pixels, for the translation tests.

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "TranslationUtils.h"

namespace corpus {

inline std::filesystem::path
Root()
{
	return VIMB_CORPUS_DIR;
}

// A checkout on its own has no corpus beside it; its cases are skipped then, not failed.
inline bool
Present()
{
	std::error_code error;
	return std::filesystem::is_directory(Root(), error);
}

inline std::string
Missing()
{
	return "no image corpus at " + Root().string() + " (set VIMB_CORPUS_DIR)";
}

#define SKIP_WITHOUT_CORPUS() \
	if (!corpus::Present()) \
		GTEST_SKIP() << corpus::Missing()

struct Row {
	std::string path;
	std::string expected;
	int width = 0;
	int height = 0;
	std::string format;
	std::string notes;
};

inline std::string
Trim(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t");
	size_t end = text.find_last_not_of(" \t");
	return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

// The upright size: the notes' "shown ... WxH" where they give one, else the W x H column.
inline void
ParseSize(Row& row, const std::string& column)
{
	static const std::regex kShown("shown (?:upright it is )?([0-9]+)x([0-9]+)");
	static const std::regex kSize("([0-9]+)x([0-9]+)\\*?");
	std::smatch match;
	if (std::regex_search(row.notes, match, kShown)
		|| std::regex_match(column, match, kSize)) {
		// Fuzz rows may declare sizes beyond any integer type; they are never compared.
		row.width = int(std::min(std::stoll(match[1].str().substr(0, 12)), 1LL << 30));
		row.height = int(std::min(std::stoll(match[2].str().substr(0, 12)), 1LL << 30));
	}
}

// Rows of the table `| File | Expected | W x H | Format | ... | Notes |`.
inline std::vector<Row>
ReadManifest(const std::string& suite)
{
	std::vector<Row> rows;
	std::ifstream file(Root() / suite / "MANIFEST.md");
	std::string line;
	while (std::getline(file, line)) {
		if (line.size() < 2 || line[0] != '|' || line.rfind("|---", 0) == 0)
			continue;
		std::vector<std::string> cells;
		std::stringstream stream(line.substr(1));
		std::string cell;
		while (std::getline(stream, cell, '|'))
			cells.push_back(Trim(cell));
		if (cells.size() < 6 || cells[0] == "File")
			continue;
		Row row;
		row.path = cells[0];
		row.expected = cells[1];
		row.format = cells[3];
		row.notes = cells[5];
		ParseSize(row, cells[2]);
		rows.push_back(row);
	}
	return rows;
}

inline std::vector<std::string>
Suites()
{
	// Listing the tests runs this too: an unreadable corpus gives no suites, not an abort.
	std::vector<std::string> suites;
	std::error_code error;
	std::filesystem::directory_iterator entries(Root(), error);
	if (error)
		return suites;
	for (const auto& entry : entries) {
		if (entry.is_directory(error)
			&& std::filesystem::exists(entry.path() / "MANIFEST.md", error))
			suites.push_back(entry.path().filename());
	}
	std::sort(suites.begin(), suites.end());
	return suites;
}

inline std::unique_ptr<BBitmap>
Decode(const std::filesystem::path& path)
{
	return std::unique_ptr<BBitmap>(BTranslationUtils::GetBitmap(path.c_str()));
}

inline int
Width(const BBitmap& bitmap)
{
	return int(bitmap.Bounds().right) + 1;
}

inline int
Height(const BBitmap& bitmap)
{
	return int(bitmap.Bounds().bottom) + 1;
}

inline uint32
Pixel(const BBitmap& bitmap, int x, int y)
{
	const uint8* row = static_cast<const uint8*>(bitmap.Bits()) + size_t(bitmap.BytesPerRow()) * y;
	return reinterpret_cast<const uint32*>(row)[x];
}

// Straight red, green, blue, alpha as the drawing format holds them.
inline uint32
Premultiplied(uint32 red, uint32 green, uint32 blue, uint32 alpha)
{
	auto multiply = [alpha](uint32 value) {
		uint32 t = value * alpha + 128;
		return (t + (t >> 8)) >> 8;
	};
	return alpha << 24 | multiply(red) << 16 | multiply(green) << 8 | multiply(blue);
}

// Pixels as a plain list, for references that are not images the roster reads.
struct Picture {
	int width = 0;
	int height = 0;
	std::vector<uint32> pixels;
};

inline Picture
FromBitmap(const BBitmap& bitmap)
{
	Picture picture{Width(bitmap), Height(bitmap), {}};
	for (int y = 0; y < picture.height; y++) {
		for (int x = 0; x < picture.width; x++)
			picture.pixels.push_back(Pixel(bitmap, x, y));
	}
	return picture;
}

// Raw 8-bit RGBA, row after row, of a known size.
inline std::optional<Picture>
ReadRawRGBA(const std::filesystem::path& path, int width, int height)
{
	std::ifstream file(path, std::ios::binary);
	std::vector<uint8> bytes((std::istreambuf_iterator<char>(file)), {});
	if (width <= 0 || height <= 0 || bytes.size() != size_t(width) * height * 4)
		return std::nullopt;
	Picture picture{width, height, {}};
	for (size_t i = 0; i < bytes.size(); i += 4)
		picture.pixels.push_back(Premultiplied(bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]));
	return picture;
}

struct Difference {
	int maximum = 0;
	double mean = 0;
};

// Per channel, over premultiplied values.
inline Difference
Compare(const Picture& a, const Picture& b)
{
	Difference difference;
	if (a.width != b.width || a.height != b.height || a.pixels.empty()) {
		difference.maximum = 256;
		return difference;
	}
	uint64 sum = 0;
	for (size_t i = 0; i < a.pixels.size(); i++) {
		for (int shift = 0; shift < 32; shift += 8) {
			int delta = std::abs(int((a.pixels[i] >> shift) & 0xff) - int((b.pixels[i] >> shift) & 0xff));
			difference.maximum = std::max(difference.maximum, delta);
			sum += delta;
		}
	}
	difference.mean = double(sum) / (a.pixels.size() * 4);
	return difference;
}

} // namespace corpus

#endif
