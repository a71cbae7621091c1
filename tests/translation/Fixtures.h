/*
 * Builds complete encoded image files in memory and returns each as a byte vector. Most encoders
 * take their raw pixels from Picture, while the formats with other sample layouts generate rows
 * themselves, with the same split at half the width. The TIFF writers go through a temporary file
 * that they read back and remove; the others collect the encoder's output or assemble headers and
 * pixels by hand with Text, Put16 and Put32. Where an encoder's failure is checked, the result is
 * an empty vector, so a caller should test for emptiness before decoding. Write then stores a
 * finished vector on disk for tests that decode by path.
 */
#ifndef _FIXTURES_H
#define _FIXTURES_H

// Small images made at test time with the codec libraries themselves, one per format, all
// showing the same picture: a left half of opaque red and a right half of blue, which is half
// transparent where the format has alpha.

#include <gif_lib.h>
#include <jxl/encode.h>
#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define TIFF_DISABLE_DEPRECATED
#include <tiffio.h>

#include "SupportDefs.h"

namespace fixtures {

using Bytes = std::vector<uint8>;

// SVG, PPM and XPM spell 64, 48 and 32 out in their text, so changing these constants means
// changing those strings too. The width must also stay even for the packed palette rows and a
// multiple of 4 for the unpadded BMP rows.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Premultiplied, full blue at this alpha is 255 * 128 / 255 = 128, which gives the pixel
// 0x80000080 that the decoding test expects.
constexpr uint8 kHalfAlpha = 128;

// Straight RGBA (or RGB) rows of the picture.
inline Bytes
Picture(bool alpha)
{
	int channels = alpha ? 4 : 3;
	Bytes pixels(size_t(kWidth) * kHeight * channels);
	for (int y = 0; y < kHeight; y++) {
		for (int x = 0; x < kWidth; x++) {
			// Rows are packed without padding: with alpha, the pixel at x 32, y 1 starts at byte
			// (64 + 32) * 4 = 384.
			uint8* p = &pixels[(size_t(y) * kWidth + x) * channels];
			bool left = x < kWidth / 2;
			p[0] = left ? 255 : 0;
			p[1] = 0;
			p[2] = left ? 0 : 255;
			if (alpha)
				p[3] = left ? 255 : kHalfAlpha;
		}
	}
	return pixels;
}

inline Bytes
JPEG(bool cmyk = false)
{
	tjhandle handle = tjInitCompress();
	Bytes source;
	if (cmyk) {
		// Inverted inks, as Adobe writes them: red is no cyan, full magenta and yellow.
		for (int y = 0; y < kHeight; y++) {
			for (int x = 0; x < kWidth; x++) {
				bool left = x < kWidth / 2;
				// In the same inverted inks blue is 0, 0, 255, 255: full cyan and magenta, no
				// yellow and no black.
				source.insert(source.end(), {uint8(left ? 255 : 0), 0, uint8(left ? 0 : 255), 255});
			}
		}
	} else {
		source = Picture(false);
	}
	unsigned char* jpeg = nullptr;
	unsigned long size = 0;
	// A null buffer makes the library allocate the output, which is why tjFree releases it below.
	// The pitch of 0 means tightly packed rows, and 4:4:4 sampling keeps colour at full
	// resolution, so red and blue don't bleed into each other through shared chroma samples.
	int result = tjCompress2(handle, source.data(), kWidth, 0, kHeight,
		cmyk ? TJPF_CMYK : TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0);
	Bytes bytes;
	// Copied only on success, so a failed compression returns an empty vector, while the buffer
	// and the handle are released either way.
	if (result == 0)
		bytes.assign(jpeg, jpeg + size);
	tjFree(jpeg);
	tjDestroy(handle);
	return bytes;
}

// Inserts an APP1 Exif segment with an orientation right after the start marker.
inline Bytes
WithExifOrientation(const Bytes& jpeg, int orientation)
{
	// The length 34 counts itself and the payload but not the two marker bytes, so the array has
	// 36 bytes. The directory starts 8 bytes after "MM" and has one entry: tag 0x0112, type 3
	// (SHORT), count 1. A big-endian SHORT fills the first two bytes of the four-byte value field,
	// so the orientation is the second of them.
	const uint8 segment[] = {0xff, 0xe1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, '*', 0, 0,
		0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, uint8(orientation), 0, 0, 0, 0, 0, 0};
	// The two bytes kept in front are the start marker; the rest of the JPEG follows the new
	// segment unchanged.
	Bytes bytes(jpeg.begin(), jpeg.begin() + 2);
	bytes.insert(bytes.end(), segment, segment + sizeof(segment));
	bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
	return bytes;
}

// kInterlaced has the pixels and colour type of kRGBA and differs only in the Adam7 order in which
// WritePNG stores them.
enum class PNGKind { kRGBA, kRGB, kPalette, kGray16, kInterlaced };

// Kept apart so that no local of the caller lives across the library's longjmp.
inline void
WritePNG(PNGKind kind, int depth, int colorType, png_bytep* rows, Bytes* bytes)
{
	png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
	png_byte alpha[2] = {255, kHalfAlpha};
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	// The library reports an error by jumping back to this point. Partial output is then
	// discarded, so a failed encode looks empty to the caller.
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		bytes->clear();
		return;
	}
	png_set_write_fn(png, bytes,
		[](png_structp png, png_bytep data, size_t length) {
			// The io pointer is the caller's vector, and each chunk the library emits is appended
			// to it in order.
			Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
			out->insert(out->end(), data, data + length);
		},
		nullptr);
	png_set_IHDR(png, info, kWidth, kHeight, depth, colorType,
		kind == PNGKind::kInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
		PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if (kind == PNGKind::kPalette) {
		// Alpha is given per palette index: 0 is opaque red and 1 is blue at 128. The indices in
		// the rows made by PNG must match this order.
		png_set_PLTE(png, info, palette, 2);
		png_set_tRNS(png, info, alpha, 2, nullptr);
	}
	png_set_rows(png, info, rows);
	// Writes header, rows and end in one call, including the repeated passes that an interlaced
	// image needs.
	png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
	png_destroy_write_struct(&png, &info);
}

inline Bytes
PNG(PNGKind kind)
{
	Bytes rows;
	// The stride must equal the bytes of one row for the chosen depth and colour type, since the
	// row pointers below are computed from it. The defaults fit 8-bit RGBA: 256 bytes.
	int stride = kWidth * 4;
	int depth = 8;
	int colorType = PNG_COLOR_TYPE_RGBA;
	switch (kind) {
		case PNGKind::kRGBA:
		case PNGKind::kInterlaced:
			rows = Picture(true);
			break;
		case PNGKind::kRGB:
			colorType = PNG_COLOR_TYPE_RGB;
			rows = Picture(false);
			stride = kWidth * 3;
			break;
		case PNGKind::kPalette:
			colorType = PNG_COLOR_TYPE_PALETTE;
			depth = 4;
			// At 4 bits a byte holds two pixels, so a row takes 32 bytes. The loop steps by pairs:
			// 0x00 is two pixels of index 0 and 0x11 two of index 1. No pair straddles the middle,
			// because the split at 32 is even.
			stride = kWidth / 2;
			for (int y = 0; y < kHeight; y++) {
				for (int x = 0; x < kWidth; x += 2)
					rows.push_back(x < kWidth / 2 ? 0x00 : 0x11);
			}
			break;
		case PNGKind::kGray16:
			// Grey 0x8000 and white: 16-bit samples scaled to 8 bits.
			colorType = PNG_COLOR_TYPE_GRAY;
			depth = 16;
			stride = kWidth * 2;
			for (int y = 0; y < kHeight; y++) {
				for (int x = 0; x < kWidth; x++) {
					bool left = x < kWidth / 2;
					// PNG stores 16-bit samples high byte first, so 0x8000 goes in as 0x80, 0x00.
					rows.insert(rows.end(), {uint8(left ? 0x80 : 0xff), uint8(left ? 0x00 : 0xff)});
				}
			}
			break;
	}
	// These point into rows, which must therefore not grow or move until WritePNG has returned.
	std::vector<png_bytep> pointers;
	for (int y = 0; y < kHeight; y++)
		pointers.push_back(&rows[size_t(y) * stride]);
	Bytes bytes;
	WritePNG(kind, depth, colorType, pointers.data(), &bytes);
	return bytes;
}

// Colours 0 red, 1 blue, 2 unused and marked transparent for the right half.
inline Bytes
GIF()
{
	Bytes bytes;
	int error;
	GifFileType* gif = EGifOpen(&bytes,
		[](GifFileType* gif, const GifByteType* data, int length) {
			// The library hands back the pointer given to EGifOpen. The callback must return the
			// number of bytes taken, as a smaller count is treated as a write error.
			Bytes* out = static_cast<Bytes*>(gif->UserData);
			out->insert(out->end(), data, data + length);
			return length;
		},
		&error);
	// The table has four entries because a GIF colour map needs a power of two. Index 2 is green,
	// so a decoder that ignored the transparency would show green there.
	GifColorType colors[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}};
	ColorMapObject* map = GifMakeMapObject(4, colors);
	// Selects GIF89a, the version that has the graphic control extension written below.
	EGifSetGifVersion(gif, true);
	EGifPutScreenDesc(gif, kWidth, kHeight, 2, 0, map);
	// The first byte sets the transparency flag, the next two are a delay of 0 and the last is the
	// transparent index. The extension applies to the image that follows, so it has to be written
	// before the image descriptor.
	const GifByteType control[4] = {0x01, 0, 0, 2};
	EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
	EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
	std::vector<GifPixelType> line(kWidth);
	for (int x = 0; x < kWidth; x++)
		line[x] = x < kWidth / 2 ? 0 : 2;
	for (int y = 0; y < kHeight; y++)
		EGifPutLine(gif, line.data(), kWidth);
	// Closing writes the trailer, so bytes is complete only after this call.
	EGifCloseFile(gif, &error);
	GifFreeMapObject(map);
	return bytes;
}

inline Bytes
WebP(bool lossless)
{
	Bytes picture = Picture(true);
	uint8* output = nullptr;
	// Both calls return 0 on failure, which makes the vector empty. The lossy one uses quality 95
	// and may shift colours slightly, so its pixels need a tolerance when compared.
	size_t size = lossless
		? WebPEncodeLosslessRGBA(picture.data(), kWidth, kHeight, kWidth * 4, &output)
		: WebPEncodeRGBA(picture.data(), kWidth, kHeight, kWidth * 4, 95, &output);
	Bytes bytes(output, output + size);
	WebPFree(output);
	return bytes;
}

// Written through a temporary file, as the library writes TIFF most simply.
inline Bytes
TIFFFile(int orientation, uint16_t extra = EXTRASAMPLE_UNASSALPHA)
{
	// The process id keeps test processes running side by side apart. Calls within one process
	// share the name, which works as long as they run one after the other, each removing its file
	// before it returns.
	std::filesystem::path path = std::filesystem::temp_directory_path()
		/ ("vimb-fixture-" + std::to_string(getpid()) + ".tif");
	::TIFF* tiff = TIFFOpen(path.c_str(), "w");
	if (tiff == nullptr)
		return {};
	TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
	TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
	TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
	TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
	TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
	TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
	TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
	// Only the tag changes; the rows are stored the same way for every orientation. With 6 a
	// decoder that honours it yields 48x64 with red on top.
	TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
	// Says what the fourth sample means. The field takes a count and a pointer to that many
	// values.
	TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
	TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
	Bytes picture = Picture(true);
	// Rows go in ascending order, because LZW data of a strip can only be written sequentially.
	// With 16 rows per strip the 48 rows make three strips.
	for (int y = 0; y < kHeight; y++)
		TIFFWriteScanline(tiff, &picture[size_t(y) * kWidth * 4], y, 0);
	// Closing flushes the last strip and writes the directory, so the file must not be read before
	// this.
	TIFFClose(tiff);
	std::ifstream file(path, std::ios::binary);
	Bytes bytes((std::istreambuf_iterator<char>(file)), {});
	std::filesystem::remove(path);
	return bytes;
}

// 16-bit CMYK inks of the opaque picture: red is full magenta and yellow, blue full cyan
// and magenta.
inline Bytes
TIFFCMYK16()
{
	std::filesystem::path path = std::filesystem::temp_directory_path()
		/ ("vimb-fixture-cmyk-" + std::to_string(getpid()) + ".tif");
	::TIFF* tiff = TIFFOpen(path.c_str(), "w");
	if (tiff == nullptr)
		return {};
	TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
	TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
	TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
	TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
	TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
	TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
	TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
	TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
	std::vector<uint16_t> row;
	for (int x = 0; x < kWidth; x++) {
		bool left = x < kWidth / 2;
		// Here 0 is no ink and 0xffff full ink, the opposite of the inverted values in JPEG. The
		// values are written in the machine's own byte order, which the file header records.
		row.insert(row.end(), {uint16_t(left ? 0 : 0xffff), 0xffff, uint16_t(left ? 0xffff : 0),
			0});
	}
	for (int y = 0; y < kHeight; y++)
		TIFFWriteScanline(tiff, row.data(), y, 0);
	TIFFClose(tiff);
	std::ifstream file(path, std::ios::binary);
	Bytes bytes((std::istreambuf_iterator<char>(file)), {});
	std::filesystem::remove(path);
	return bytes;
}

inline Bytes
HEIF(heif_compression_format format)
{
	Bytes bytes;
	heif_context* context = heif_context_alloc();
	heif_encoder* encoder = nullptr;
	// Without an encoder for the format the vector stays empty, which the decoding test reports as
	// a missing fixture.
	if (heif_context_get_encoder_for_format(context, format, &encoder).code != heif_error_Ok) {
		heif_context_free(context);
		return bytes;
	}
	heif_encoder_set_lossy_quality(encoder, 90);
	heif_image* image = nullptr;
	heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
	heif_image_add_plane(image, heif_channel_interleaved, kWidth, kHeight, 8);
	int stride;
	uint8* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
	Bytes picture = Picture(false);
	// The plane's stride may be larger than the 192 bytes of a packed row, so rows are copied one
	// at a time.
	for (int y = 0; y < kHeight; y++)
		memcpy(plane + size_t(y) * stride, &picture[size_t(y) * kWidth * 3], kWidth * 3);
	heif_context_encode_image(context, image, encoder, nullptr, nullptr);
	// The writer takes a plain function pointer, so the lambda captures nothing and gets the
	// output vector through userdata. The leading 1 is the writer structure's API version.
	heif_writer writer = {1, [](heif_context*, const void* data, size_t size, void* userdata) {
		Bytes* out = static_cast<Bytes*>(userdata);
		out->insert(out->end(), static_cast<const uint8*>(data),
			static_cast<const uint8*>(data) + size);
		return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
	}};
	heif_context_write(context, &writer, &bytes);
	heif_image_release(image);
	heif_encoder_release(encoder);
	heif_context_free(context);
	return bytes;
}

inline Bytes
JXL()
{
	JxlEncoder* encoder = JxlEncoderCreate(nullptr);
	JxlBasicInfo info;
	JxlEncoderInitBasicInfo(&info);
	info.xsize = kWidth;
	info.ysize = kHeight;
	info.bits_per_sample = 8;
	// Alpha counts as an extra channel and not as a colour channel, yet it is interleaved as the
	// fourth sample in the pixel format below.
	info.num_color_channels = 3;
	info.num_extra_channels = 1;
	info.alpha_bits = 8;
	// Needed for true lossless coding; otherwise the encoder converts the colours to its own XYB
	// space.
	info.uses_original_profile = JXL_TRUE;
	JxlEncoderSetBasicInfo(encoder, &info);
	JxlExtraChannelInfo alpha;
	JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &alpha);
	alpha.bits_per_sample = 8;
	JxlEncoderSetExtraChannelInfo(encoder, 0, &alpha);
	JxlColorEncoding color;
	JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
	JxlEncoderSetColorEncoding(encoder, &color);
	JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
	JxlEncoderSetFrameLossless(settings, JXL_TRUE);
	JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
	Bytes picture = Picture(true);
	JxlEncoderAddImageFrame(settings, &format, picture.data(), picture.size());
	// Announces that no more frames will come, without which the stream would not be finished.
	JxlEncoderCloseInput(encoder);
	Bytes bytes(4096);
	uint8* next = bytes.data();
	size_t available = bytes.size();
	// Growing the vector can move it, so the write position is kept as an offset and rebuilt. If
	// all 4096 bytes are used, the buffer becomes 8192 long with next at 4096 and 4096 bytes
	// available.
	while (JxlEncoderProcessOutput(encoder, &next, &available) == JXL_ENC_NEED_MORE_OUTPUT) {
		size_t used = next - bytes.data();
		bytes.resize(bytes.size() * 2);
		next = bytes.data() + used;
		available = bytes.size() - used;
	}
	bytes.resize(next - bytes.data());
	JxlEncoderDestroy(encoder);
	return bytes;
}

inline Bytes
Text(const std::string& text)
{
	return Bytes(text.begin(), text.end());
}

// An opacity of 0.5 is 127.5 of 255 and not exactly kHalfAlpha, so comparing it needs a tolerance
// of 1.
inline Bytes
SVG()
{
	return Text("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" "
		"height=\"48\"><rect width=\"32\" height=\"48\" fill=\"#ff0000\"/><rect x=\"32\" "
		"width=\"32\" height=\"48\" fill=\"#0000ff\" fill-opacity=\"0.5\"/></svg>\n");
}

// Little-endian, dropping anything above 16 bits. Put32 builds on it with the low half first:
// 0x12345678 becomes 78 56 34 12.
inline void
Put16(Bytes& bytes, uint32 value)
{
	bytes.push_back(uint8(value));
	bytes.push_back(uint8(value >> 8));
}

inline void
Put32(Bytes& bytes, uint32 value)
{
	Put16(bytes, value & 0xffff);
	Put16(bytes, value >> 16);
}

// 24-bit bottom-up BMP of the opaque picture; a compression other than 0 only marks it.
inline Bytes
BMP(uint32 compression = 0)
{
	Bytes bytes = {'B', 'M'};
	uint32 stride = kWidth * 3;
	// The pixels start after 14 bytes of file header and 40 of info header, hence 54. The whole
	// file is 54 + 192 * 48 = 9270 bytes, and rows need no padding as 192 is a multiple of 4.
	Put32(bytes, 54 + stride * kHeight);
	Put32(bytes, 0);
	Put32(bytes, 54);
	Put32(bytes, 40);
	Put32(bytes, kWidth);
	Put32(bytes, kHeight);
	Put16(bytes, 1);
	Put16(bytes, 24);
	Put32(bytes, compression);
	for (int i = 0; i < 5; i++)
		Put32(bytes, 0);
	for (int y = 0; y < kHeight; y++) {
		for (int x = 0; x < kWidth; x++) {
			bool left = x < kWidth / 2;
			// BMP stores blue first, so red is 0, 0, 255.
			bytes.insert(bytes.end(), {uint8(left ? 0 : 255), 0, uint8(left ? 255 : 0)});
		}
	}
	return bytes;
}

// The picture at size x size (left half red, right half blue, half transparent) as a PNG.
inline Bytes
SquarePNG(int size)
{
	Bytes pixels;
	for (int y = 0; y < size; y++) {
		for (int x = 0; x < size; x++) {
			bool left = x < size / 2;
			pixels.insert(pixels.end(), {uint8(left ? 255 : 0), 0, uint8(left ? 0 : 255),
				uint8(left ? 255 : kHalfAlpha)});
		}
	}
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	image.width = png_uint_32(size);
	image.height = png_uint_32(size);
	image.format = PNG_FORMAT_RGBA;
	png_alloc_size_t length = 0;
	// The first call, without a buffer, only finds the length needed; the second one writes. A row
	// stride of 0 means packed rows.
	png_image_write_to_memory(&image, nullptr, &length, 0, pixels.data(), 0, nullptr);
	Bytes bytes(length);
	if (length == 0
		|| !png_image_write_to_memory(&image, bytes.data(), &length, 0, pixels.data(), 0, nullptr))
		return {};
	bytes.resize(length);
	return bytes;
}

// A bottom-up DIB of an icon entry: 32-bit with alpha (left half red, right half half-
// transparent blue), or 24-bit whose AND mask makes the right half transparent.
inline Bytes
IconDIB(int size, bool alpha)
{
	Bytes bytes;
	Put32(bytes, 40);
	Put32(bytes, uint32(size));
	// An icon's DIB states twice its height, since the colour rows and the mask rows are counted
	// together: 96 for a 48 px entry.
	Put32(bytes, uint32(size * 2));
	Put16(bytes, 1);
	Put16(bytes, alpha ? 32 : 24);
	for (int i = 0; i < 6; i++)
		Put32(bytes, 0);
	// Rows are padded to whole 32-bit units: 48 px at 24 bits are 1152 bits, or 144 bytes.
	size_t stride = (size_t(size) * (alpha ? 32 : 24) + 31) / 32 * 4;
	for (int y = 0; y < size; y++) {
		Bytes row;
		for (int x = 0; x < size; x++) {
			bool left = x < size / 2;
			row.insert(row.end(), {uint8(left ? 0 : 255), 0, uint8(left ? 255 : 0)});
			if (alpha)
				row.push_back(left ? 255 : kHalfAlpha);
		}
		row.resize(stride, 0);
		bytes.insert(bytes.end(), row.begin(), row.end());
	}
	// One bit per pixel, padded the same way: 48 px need 6 bytes but take 8.
	size_t maskStride = (size_t(size) + 31) / 32 * 4;
	for (int y = 0; y < size; y++) {
		Bytes row(maskStride, 0);
		// A set bit means transparent, and the highest bit is the leftmost pixel. At 48 px the
		// first one set is x 24: byte 3, value 0x80.
		for (int x = size / 2; x < size; x++)
			row[size_t(x) / 8] |= uint8(0x80 >> (x % 8));
		bytes.insert(bytes.end(), row.begin(), row.end());
	}
	return bytes;
}

// An icon (type 1) or cursor (type 2): with png, a 16 px DIB entry and a 256 px PNG entry;
// else a 16 px 32-bit entry and a 48 px 24-bit entry with its mask, the larger one last.
inline Bytes
ICO(bool png, int type = 1)
{
	std::vector<std::pair<int, Bytes>> entries = {{16, IconDIB(16, true)}};
	if (png)
		entries.push_back({256, SquarePNG(256)});
	else
		entries.push_back({48, IconDIB(48, false)});
	Bytes bytes = {0, 0, uint8(type), 0, uint8(entries.size()), 0};
	// Image data begins after the 6-byte header and one 16-byte record per entry, at 38 for two
	// entries.
	size_t offset = 6 + 16 * entries.size();
	for (const auto& [size, data] : entries) {
		// The size fields are single bytes, so 256 is stored as 0, which the format reads as 256.
		bytes.insert(bytes.end(), {uint8(size & 0xff), uint8(size & 0xff), 0, 0});
		// In a cursor these two fields hold the hotspot, here 3,4; in an icon they hold the colour
		// planes and the bits per pixel.
		Put16(bytes, type == 2 ? 3 : 1);
		Put16(bytes, type == 2 ? 4 : 32);
		Put32(bytes, uint32(data.size()));
		Put32(bytes, uint32(offset));
		offset += data.size();
	}
	// The data must follow in the same order as the records, because the offsets were added up in
	// that order.
	for (const auto& entry : entries)
		bytes.insert(bytes.end(), entry.second.begin(), entry.second.end());
	return bytes;
}

// Binary PPM of the opaque picture.
inline Bytes
PPM()
{
	Bytes bytes = Text("P6\n64 48\n255\n");
	Bytes picture = Picture(false);
	bytes.insert(bytes.end(), picture.begin(), picture.end());
	return bytes;
}

// Uncompressed 32-bit top-left TGA of the picture with alpha.
inline Bytes
TGA()
{
	// The 2 marks uncompressed true colour. The other fields up to the image origin are zero: no
	// identifier and no colour map.
	Bytes bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
	Put16(bytes, kWidth);
	Put16(bytes, kHeight);
	bytes.push_back(32);
	// Bit 5 puts the first row at the top, and the low four bits give the 8 bits of alpha.
	bytes.push_back(0x28);
	Bytes picture = Picture(true);
	// TGA stores blue, green, red, alpha, so red and blue swap places.
	for (size_t i = 0; i < picture.size(); i += 4)
		bytes.insert(bytes.end(), {picture[i + 2], picture[i + 1], picture[i], picture[i + 3]});
	return bytes;
}

// The values line reads width, height, two colours and one character per pixel, so a row is 32
// letters r and 32 letters b.
inline Bytes
XPM()
{
	std::string text = "/* XPM */\nstatic char* picture[] = {\n\"64 48 2 1\",\n\"r c #FF0000\",\n"
		"\"b c #0000FF\",\n";
	for (int y = 0; y < kHeight; y++)
		text += "\"" + std::string(32, 'r') + std::string(32, 'b') + "\",\n";
	text += "};\n";
	return Text(text);
}

// A path that can't be opened leaves the stream in a failed state, so this returns false for it as
// well.
inline bool
Write(const std::filesystem::path& path, const Bytes& bytes)
{
	std::ofstream file(path, std::ios::binary);
	file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
	return bool(file);
}

} // namespace fixtures

#endif
