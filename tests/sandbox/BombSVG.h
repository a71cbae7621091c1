#ifndef _BOMB_SVG_H
#define _BOMB_SVG_H

#include <zlib.h>

#include <string>
#include <vector>

#include "Fixtures.h"

namespace fixtures {

// PNG's numbers are big-endian.
inline void
Put32Big(Bytes& bytes, uint32 value)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		bytes.push_back(uint8(value >> shift));
}

// An SVG of 300 x 300 drawing the picture, embedded as base64 text.
inline Bytes
EmbeddingSVG(const std::string& type, const Bytes& picture)
{
	static constexpr char kBase64[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string encoded;
	for (size_t i = 0; i < picture.size(); i += 3) {
		uint32 value = uint32(picture[i]) << 16;
		if (i + 1 < picture.size())
			value |= uint32(picture[i + 1]) << 8;
		if (i + 2 < picture.size())
			value |= picture[i + 2];
		encoded += kBase64[(value >> 18) & 63];
		encoded += kBase64[(value >> 12) & 63];
		encoded += i + 1 < picture.size() ? kBase64[(value >> 6) & 63] : '=';
		encoded += i + 2 < picture.size() ? kBase64[value & 63] : '=';
	}
	return Text("<svg xmlns=\"http://www.w3.org/2000/svg\" "
		"xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"300\" height=\"300\">"
		"<image width=\"300\" height=\"300\" xlink:href=\"data:" + type + ";base64,"
		+ encoded + "\"/></svg>");
}

// An SVG of 300 x 300 that draws a PNG claiming side x side pixels of the colour type (0
// grey, 6 RGBA), which carries only the first rows, all zero: under a megabyte.
inline Bytes
PNGBombSVG(uint8 colorType, uint32 side = 30000, uint32 rows = 5400)
{
	Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
	auto chunk = [&png](const char* type, const Bytes& data) {
		Put32Big(png, uint32(data.size()));
		size_t start = png.size();
		png.insert(png.end(), type, type + 4);
		png.insert(png.end(), data.begin(), data.end());
		Put32Big(png, uint32(crc32(0, png.data() + start, uInt(png.size() - start))));
	};
	Bytes header;
	Put32Big(header, side);
	Put32Big(header, side);
	header.insert(header.end(), {8, colorType, 0, 0, 0});
	chunk("IHDR", header);

	size_t channels = colorType == 6 ? 4 : colorType == 2 ? 3 : 1;
	z_stream stream = {};
	deflateInit(&stream, 9);
	std::vector<uint8> row(size_t(side) * channels + 1, 0);
	Bytes compressed(size_t(2) << 20);
	stream.next_out = compressed.data();
	stream.avail_out = uInt(compressed.size());
	for (uint32 y = 0; y < rows; y++) {
		stream.next_in = row.data();
		stream.avail_in = uInt(row.size());
		deflate(&stream, Z_NO_FLUSH);
	}
	deflate(&stream, Z_FINISH);
	compressed.resize(size_t(stream.total_out));
	deflateEnd(&stream);
	chunk("IDAT", compressed);
	chunk("IEND", {});

	return EmbeddingSVG("image/png", png);
}

// The same with a binary grey PNM claiming side x side pixels and a few rows of data, a
// format whose header nothing here reads: only the helper's limit holds it.
inline Bytes
PNMBombSVG(uint32 side = 30000)
{
	std::string header = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
	Bytes pnm(header.begin(), header.end());
	Bytes rows(size_t(side) * 4);
	pnm.insert(pnm.end(), rows.begin(), rows.end());
	return EmbeddingSVG("image/x-portable-graymap", pnm);
}

} // namespace fixtures

#endif
