#ifndef _TEST_COLOR_FIXTURES_H
#define _TEST_COLOR_FIXTURES_H

// Flat-coloured images that carry a colour profile, made at test time with the codec libraries
// (TurboJPEG, libpng) and the free profiles of Debian's icc-profiles-free. Users link lcms2,
// libpng and TurboJPEG.

#include <lcms2.h>
#include <png.h>
#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace color_fixtures {

using Bytes = std::vector<uint8_t>;
using RGB = std::array<int, 3>;

// A profile whose primaries and curve are those of Adobe RGB (1998).
constexpr const char* kAdobeRGBPath = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

inline Bytes
ReadFile(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	return Bytes((std::istreambuf_iterator<char>(file)), {});
}

// One colour from one profile into another; an empty profile is sRGB.
inline RGB
Convert(const Bytes& from, const Bytes& to, RGB color)
{
	auto open = [](const Bytes& profile) {
		return profile.empty() ? cmsCreate_sRGBProfile()
			: cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
	};
	cmsHPROFILE input = open(from);
	cmsHPROFILE output = open(to);
	RGB result = {-1, -1, -1};
	if (input != nullptr && output != nullptr) {
		cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_RGB_8, output, TYPE_RGB_8,
			INTENT_PERCEPTUAL, 0);
		if (transform != nullptr) {
			uint8_t in[3] = {uint8_t(color[0]), uint8_t(color[1]), uint8_t(color[2])};
			uint8_t out[3];
			cmsDoTransform(transform, in, out, 1);
			result = {out[0], out[1], out[2]};
			cmsDeleteTransform(transform);
		}
	}
	if (input != nullptr)
		cmsCloseProfile(input);
	if (output != nullptr)
		cmsCloseProfile(output);
	return result;
}

// A JPEG of one colour (4:4:4, quality 100), with the profile in an APP2 segment when given.
inline Bytes
FlatJPEG(int width, int height, RGB color, const Bytes& profile = {})
{
	Bytes pixels;
	for (int i = 0; i < width * height; i++)
		pixels.insert(pixels.end(), {uint8_t(color[0]), uint8_t(color[1]), uint8_t(color[2])});
	tjhandle handle = tjInitCompress();
	unsigned char* jpeg = nullptr;
	unsigned long size = 0;
	Bytes bytes;
	if (tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444,
			100, 0) == 0)
		bytes.assign(jpeg, jpeg + size);
	tjFree(jpeg);
	tjDestroy(handle);
	if (bytes.size() < 2 || profile.empty() || profile.size() > 65519)
		return bytes;
	size_t length = 2 + 14 + profile.size();
	Bytes segment = {0xff, 0xe2, uint8_t(length >> 8), uint8_t(length)};
	const char name[] = "ICC_PROFILE";
	segment.insert(segment.end(), name, name + sizeof(name));
	segment.insert(segment.end(), {1, 1});
	segment.insert(segment.end(), profile.begin(), profile.end());
	bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
	return bytes;
}

// Colour chunks of a PNG: an embedded profile, or a gamma (0 for none).
struct PNGColors {
	Bytes profile;
	double gamma = 0;
};

inline void
WriteFlatPNG(int width, int height, int colorType, png_bytep* rows, const PNGColors& colors,
	Bytes* bytes)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		bytes->clear();
		return;
	}
	png_set_write_fn(png, bytes,
		[](png_structp png, png_bytep data, size_t length) {
			Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
			out->insert(out->end(), data, data + length);
		},
		nullptr);
	png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colorType,
		PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	// The library checks an embedded profile's header against the image before keeping it.
	png_set_benign_errors(png, 1);
	png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
	if (!colors.profile.empty()) {
		png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, colors.profile.data(),
			png_uint_32(colors.profile.size()));
	}
	if (colors.gamma > 0)
		png_set_gAMA(png, info, colors.gamma);
	png_set_rows(png, info, rows);
	png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
	png_destroy_write_struct(&png, &info);
}

// A PNG of one colour, with alpha when alpha is below 255.
inline Bytes
FlatPNG(int width, int height, RGB color, int alpha, const PNGColors& colors = {})
{
	int channels = alpha < 255 ? 4 : 3;
	Bytes pixels;
	for (int i = 0; i < width * height; i++) {
		pixels.insert(pixels.end(), {uint8_t(color[0]), uint8_t(color[1]), uint8_t(color[2])});
		if (channels == 4)
			pixels.push_back(uint8_t(alpha));
	}
	std::vector<png_bytep> rows;
	for (int y = 0; y < height; y++)
		rows.push_back(&pixels[size_t(y) * width * channels]);
	Bytes bytes;
	WriteFlatPNG(width, height, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
		rows.data(), colors, &bytes);
	return bytes;
}

} // namespace color_fixtures

#endif
