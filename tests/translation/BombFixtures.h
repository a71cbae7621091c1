#ifndef _BOMB_FIXTURES_H
#define _BOMB_FIXTURES_H

// Files far smaller than the pictures they declare, made at test time.

#include <algorithm>
#include <string>
#include <vector>

#include "SupportDefs.h"

namespace fixtures {

// A 4-bit run-length BMP (compression 2) of width x height with a palette of 16 grey levels
// and the given runs (count, two indices in one byte), then the end of the picture: everything
// after the runs is left transparent. A few hundred bytes for any size. cut: bytes taken off
// the end.
inline std::vector<uint8>
RunLengthBMP(uint32 width, uint32 height, const std::vector<std::pair<uint8, uint8>>& runs,
	size_t cut = 0)
{
	std::vector<uint8> bytes = {'B', 'M'};
	auto put16 = [&bytes](uint32 value) {
		bytes.push_back(uint8(value));
		bytes.push_back(uint8(value >> 8));
	};
	auto put32 = [&](uint32 value) {
		put16(value & 0xffff);
		put16(value >> 16);
	};
	constexpr uint32 kPixels = 14 + 40 + 16 * 4;
	put32(kPixels + uint32(runs.size()) * 2 + 2);
	put32(0);
	put32(kPixels);
	put32(40);
	put32(width);
	put32(height);
	put16(1);
	put16(4);
	put32(2);
	for (uint32 value : {0u, 2835u, 2835u, 16u, 0u})
		put32(value);
	for (uint32 i = 0; i < 16; i++)
		put32(i * 0x111111u);
	for (auto [count, indices] : runs) {
		bytes.push_back(count);
		bytes.push_back(indices);
	}
	bytes.insert(bytes.end(), {0, 1});
	bytes.resize(bytes.size() - std::min(cut, bytes.size()));
	return bytes;
}

// The run-length BMP that fuzzing found: 2554 x 64883 pixels (166 million, 663 MB as a
// bitmap) from a file of under 400 bytes. Its ten bottom rows are runs of 255 pixels of
// index 15, then of 1 and 2 in turn, and so on, ending in 3 4 3 4; the rest is transparent.
inline std::vector<uint8>
DeclaredGiantBMP()
{
	std::vector<std::pair<uint8, uint8>> runs;
	for (int row = 0; row < 10; row++) {
		for (int i = 0; i < 10; i++)
			runs.emplace_back(255, uint8(i % 2 == 0 ? 0xff : 0x12));
		runs.emplace_back(4, 0x34);
		// The end of the line.
		runs.emplace_back(0, 0);
	}
	return RunLengthBMP(2554, 64883, runs);
}

} // namespace fixtures

#endif
