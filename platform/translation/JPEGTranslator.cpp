#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BitmapReduction.h"
#include "ColorConversion.h"
#include "Orientation.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr int kNativeFormat = TJPF_BGRA;
#else
constexpr int kNativeFormat = TJPF_ARGB;
#endif

// Progressive files with thousands of tiny scans take minutes to decode; real ones have few.
constexpr int kDecodeFlags = TJFLAG_LIMITSCANS;

struct HandleDeleter {
	void operator()(void* handle) const { tjDestroy(handle); }
};

bool
IdentifyJPEG(const uint8* data, size_t size)
{
	return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

// What the segments before the image data say.
struct JPEGHeader {
	int orientation = 1;
	int width = 0;
	int height = 0;
	int components = 0;
	// Whether the decoder holds every coefficient of the picture: progressive files, and
	// files whose first scan does not carry every component.
	bool wholeCoefficients = false;
	// The coefficients' bytes, for all components at their sampling.
	uint64 coefficientBytes = 0;
	// The embedded profile, split over APP2 segments of up to 64 KiB each.
	std::vector<uint8> profile;
};

// Puts the ICC_PROFILE segments together in their numbered order; empty unless every part is
// there exactly once and the whole is within bounds.
std::vector<uint8>
JoinProfile(const std::vector<std::pair<const uint8*, size_t>>& parts)
{
	if (parts.empty() || parts.size() > 255)
		return {};
	size_t count = parts[0].first[1];
	if (count != parts.size())
		return {};
	std::vector<uint8> profile;
	for (size_t sequence = 1; sequence <= count; sequence++) {
		const std::pair<const uint8*, size_t>* found = nullptr;
		for (const auto& part : parts) {
			if (part.first[0] == sequence && part.first[1] == count) {
				if (found != nullptr)
					return {};
				found = &part;
			}
		}
		if (found == nullptr || profile.size() + found->second - 2 > kMaxProfileSize)
			return {};
		profile.insert(profile.end(), found->first + 2, found->first + found->second);
	}
	return profile;
}

// What the coefficients of every component take: 64 of 2 bytes for each 8 x 8 block, the
// blocks of each component counted at its sampling (in whole MCUs).
uint64
CoefficientBytes(const JPEGHeader& header, const uint8* frame, size_t length)
{
	int components = header.components;
	if (components <= 0 || length < 6 + size_t(components) * 3)
		return 0;
	int maxH = 1;
	int maxV = 1;
	for (int i = 0; i < components; i++) {
		maxH = std::max(maxH, frame[6 + i * 3 + 1] >> 4);
		maxV = std::max(maxV, frame[6 + i * 3 + 1] & 0x0f);
	}
	uint64 mcuColumns = (uint64(header.width) + maxH * 8 - 1) / (maxH * 8);
	uint64 mcuRows = (uint64(header.height) + maxV * 8 - 1) / (maxV * 8);
	uint64 bytes = 0;
	for (int i = 0; i < components; i++) {
		uint64 h = std::max(1, frame[6 + i * 3 + 1] >> 4);
		uint64 v = std::max(1, frame[6 + i * 3 + 1] & 0x0f);
		bytes += mcuColumns * h * mcuRows * v * 128;
	}
	return bytes;
}

// Walks the segments up to the first scan: the first Exif APP1 segment's orientation and the
// frame's size.
JPEGHeader
ReadHeader(const uint8* data, size_t size)
{
	JPEGHeader header;
	bool exifSeen = false;
	// Each part without its name: sequence number, count, data.
	std::vector<std::pair<const uint8*, size_t>> profileParts;
	size_t position = 2;
	while (position + 4 <= size) {
		if (data[position] != 0xff)
			break;
		uint8 marker = data[position + 1];
		if (marker == 0xff) {
			position++;
			continue;
		}
		if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
			position += 2;
			continue;
		}
		if (marker == 0xd9)
			break;
		if (marker == 0xda) {
			if (position + 4 < size && data[position + 4] < header.components)
				header.wholeCoefficients = true;
			break;
		}
		size_t length = size_t(data[position + 2]) << 8 | data[position + 3];
		if (length < 2 || length > size - position - 2)
			break;
		const uint8* segment = data + position + 4;
		if (marker == 0xe1 && !exifSeen && length >= 8 && memcmp(segment, "Exif\0\0", 6) == 0) {
			header.orientation = ExifOrientation(segment + 6, length - 8);
			exifSeen = true;
		}
		if (marker == 0xe2 && length >= 16 && memcmp(segment, "ICC_PROFILE\0", 12) == 0)
			profileParts.emplace_back(segment + 12, length - 14);
		bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8
			&& marker != 0xcc;
		if (frame && length >= 8 && header.width == 0) {
			header.height = segment[1] << 8 | segment[2];
			header.width = segment[3] << 8 | segment[4];
			header.components = segment[5];
			// SOF2, SOF6, SOF10 and SOF14 are progressive.
			header.wholeCoefficients = (marker & 0x03) == 0x02;
			header.coefficientBytes = CoefficientBytes(header, segment, length - 2);
		}
		position += 2 + length;
	}
	header.profile = JoinProfile(profileParts);
	return header;
}

// Adobe writes CMYK inverted, which is what the decoder gives back; undo it in place.
void
ConvertCMYK(BBitmap* bitmap)
{
	int32 width = PixelWidth(bitmap);
	for (int32 y = 0; y < PixelHeight(bitmap); y++) {
		uint32* row = PixelRow(bitmap, y);
		const uint8* bytes = reinterpret_cast<const uint8*>(row);
		for (int32 x = 0; x < width; x++, bytes += 4) {
			uint32 key = bytes[3];
			row[x] = OpaquePixel(MultiplyAlpha(bytes[0], key), MultiplyAlpha(bytes[1], key),
				MultiplyAlpha(bytes[2], key));
		}
	}
}

// The largest reduction the library's scaled inverse transform gives.
constexpr int kMaxScaledDecode = 8;

// Orientations 5 to 8 turn the stored picture a quarter: its upright width is its height.
bool
Transposes(int orientation)
{
	return orientation >= 5 && orientation <= 8;
}

std::unique_ptr<BBitmap>
DecodeScaledJPEG(const uint8* data, size_t size, Reduction* reduction)
{
	std::unique_ptr<void, HandleDeleter> handle(tjInitDecompress());
	if (handle == nullptr)
		return nullptr;
	JPEGHeader header = ReadHeader(data, size);
	// The header call can report success on data cut short without setting these.
	int width = 0;
	int height = 0;
	int subsampling = 0;
	int colorspace = 0;
	bool cmyk;
	if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling,
			&colorspace) == 0) {
		cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
	} else {
		// The library's header call refuses sampling factors it has no name for, which its
		// decoder handles; the frame header gives what is needed.
		width = header.width;
		height = header.height;
		cmyk = header.components == 4;
	}
	if (!ImageSizeAllowed(width, height))
		return nullptr;
	// The reduction is chosen for the picture as it is shown, that is upright.
	int factor = 1;
	if (reduction != nullptr) {
		bool turned = Transposes(header.orientation);
		factor = reduction->Choose(turned ? height : width, turned ? width : height);
		if (factor <= 0)
			return nullptr;
	}
	// The inverse transform at 1/2, 1/4 or 1/8 gives the sides divided and rounded up, as
	// a reduction of the full picture would; a larger reduction goes on from 1/8.
	int scaled = std::min(factor, kMaxScaledDecode);
	tjscalingfactor scaling = {1, scaled};
	int scaledWidth = TJSCALED(width, scaling);
	int scaledHeight = TJSCALED(height, scaling);
	auto bitmap = NewBitmap(scaledWidth, scaledHeight, B_RGB32);
	if (bitmap == nullptr)
		return nullptr;
	// A warning (such as data cut short) still gives every row: the library fills the rest.
	if (tjDecompress2(handle.get(), data, size, static_cast<uint8*>(bitmap->Bits()),
			scaledWidth, bitmap->BytesPerRow(), scaledHeight,
			cmyk ? TJPF_CMYK : kNativeFormat, kDecodeFlags) != 0
		&& tjGetErrorCode(handle.get()) != TJERR_WARNING)
		return nullptr;
	ColorDescription colors;
	colors.profile = std::move(header.profile);
	if (!cmyk)
		ConvertColors(bitmap.get(), colors);
	else if (!ConvertColors(bitmap.get(), colors, PixelLayout::kInvertedCMYK))
		ConvertCMYK(bitmap.get());
	bitmap = Orient(std::move(bitmap), header.orientation);
	if (bitmap == nullptr || factor <= scaled)
		return bitmap;
	// Reductions by more than the transform gives: one more pass, on the small picture.
	return ReduceBitmap(*bitmap, factor / scaled);
}

std::unique_ptr<BBitmap>
DecodeJPEG(const uint8* data, size_t size)
{
	return DecodeScaledJPEG(data, size, nullptr);
}

bool
ProbeJPEG(const uint8* data, size_t size, ImageProbe* probe)
{
	JPEGHeader header = ReadHeader(data, size);
	if (!ImageSizeAllowed(header.width, header.height))
		return false;
	probe->turned = header.orientation >= 5;
	probe->width = probe->turned ? header.height : header.width;
	probe->height = probe->turned ? header.width : header.height;
	probe->frames = 1;
	probe->working = header.wholeCoefficients ? header.coefficientBytes : 0;
	return true;
}

} // namespace

extern const Translator kJPEGTranslator = {"JPEG", IdentifyJPEG, DecodeJPEG, ProbeJPEG,
	DecodeScaledJPEG};

} // namespace BPrivate
