#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

// Vector pictures are drawn at their natural size, scaled down to fit these bounds.
constexpr double kMaxSVGSide = 16384;
constexpr double kMaxSVGPixels = 64.0 * 1024 * 1024;
// How far into the file the root element may start (comments, doctype, processing instructions).
constexpr size_t kSniffBytes = 4096;

struct ObjectDeleter {
	void operator()(gpointer object) const { g_object_unref(object); }
};

bool
IdentifySVG(const uint8* data, size_t size)
{
	size_t end = std::min(size, kSniffBytes);
	size_t start = 0;
	if (size >= 3 && memcmp(data, "\xef\xbb\xbf", 3) == 0)
		start = 3;
	while (start < end && strchr(" \t\r\n", data[start]) != nullptr && data[start] != '\0')
		start++;
	if (start >= end || data[start] != '<')
		return false;
	const char* text = reinterpret_cast<const char*>(data);
	constexpr std::string_view kTag = "<svg";
	const char* found = std::search(text + start, text + end, kTag.begin(), kTag.end());
	return found != text + end;
}

// The picture's size in pixels: the width and height it declares, else its view box.
bool
NaturalSize(RsvgHandle* handle, double* width, double* height)
{
	if (rsvg_handle_get_intrinsic_size_in_pixels(handle, width, height))
		return *width > 0 && *height > 0;
	gboolean hasViewBox = FALSE;
	RsvgRectangle viewBox;
	rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &hasViewBox,
		&viewBox);
	if (!hasViewBox || !(viewBox.width > 0) || !(viewBox.height > 0))
		return false;
	*width = viewBox.width;
	*height = viewBox.height;
	return true;
}

// Pictures embedded as data: URIs are decoded by the library at whatever size they claim,
// and only after all their data has been inflated: a picture claiming more than this is left
// out of the document before the library sees it (the library holds it twice: as it loads
// it and as a surface).
constexpr uint64 kMaxEmbeddedPixels = uint64(32) << 20;
// How much of an embedded picture's text is decoded to find its size.
constexpr size_t kEmbeddedHeaderText = 128 * 1024;

uint32
Big16(const uint8* p)
{
	return uint32(p[0]) << 8 | p[1];
}

uint32
Big32(const uint8* p)
{
	return Big16(p) << 16 | Big16(p + 2);
}

uint32
Little32(const uint8* p)
{
	return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

// The first bytes of base64 text, skipping white space; stops at anything else.
std::vector<uint8>
DecodeBase64(std::string_view text)
{
	std::vector<uint8> bytes;
	uint32 value = 0;
	int bits = 0;
	for (char c : text) {
		int digit;
		if (c >= 'A' && c <= 'Z')
			digit = c - 'A';
		else if (c >= 'a' && c <= 'z')
			digit = c - 'a' + 26;
		else if (c >= '0' && c <= '9')
			digit = c - '0' + 52;
		else if (c == '+' || c == '-')
			digit = 62;
		else if (c == '/' || c == '_')
			digit = 63;
		else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
			continue;
		else
			break;
		value = value << 6 | uint32(digit);
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			bytes.push_back(uint8(value >> bits));
		}
	}
	return bytes;
}

// The pixels an embedded picture's header claims (PNG, GIF, JPEG, BMP), 0 when unknown.
uint64
ClaimedPixels(const std::vector<uint8>& data)
{
	size_t size = data.size();
	const uint8* p = data.data();
	if (size >= 24 && memcmp(p, "\x89PNG", 4) == 0)
		return uint64(Big32(p + 16)) * Big32(p + 20);
	if (size >= 10 && memcmp(p, "GIF8", 4) == 0)
		return uint64(p[6] | p[7] << 8) * uint64(p[8] | p[9] << 8);
	if (size >= 26 && p[0] == 'B' && p[1] == 'M') {
		int64 height = int32(Little32(p + 22));
		return uint64(int32(Little32(p + 18)) < 0 ? 0 : Little32(p + 18))
			* uint64(height < 0 ? -height : height);
	}
	if (size >= 4 && p[0] == 0xff && p[1] == 0xd8) {
		for (size_t at = 2; at + 9 <= size && p[at] == 0xff;) {
			uint8 marker = p[at + 1];
			if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8
				&& marker != 0xcc)
				return uint64(Big16(p + at + 5)) * Big16(p + at + 7);
			at += 2 + Big16(p + at + 2);
		}
	}
	return 0;
}

// The document without the embedded pictures that claim too much: each one's URI becomes an
// empty one, which the library draws as nothing. Empty when none does.
std::string
WithoutOversizedPictures(const uint8* data, size_t size)
{
	std::string_view text(reinterpret_cast<const char*>(data), size);
	std::string kept;
	size_t copied = 0;
	for (size_t at = text.find("data:"); at != std::string_view::npos;
		at = text.find("data:", at + 5)) {
		size_t comma = text.find(',', at);
		if (comma == std::string_view::npos || comma - at > 256)
			continue;
		std::string_view type = text.substr(at, comma - at);
		if (type.find(";base64") == std::string_view::npos)
			continue;
		std::vector<uint8> header = DecodeBase64(text.substr(comma + 1, kEmbeddedHeaderText));
		if (ClaimedPixels(header) <= kMaxEmbeddedPixels)
			continue;
		// The attribute's value ends at the quote it began with.
		char quote = at > 0 ? text[at - 1] : '"';
		size_t end = quote == '"' || quote == '\'' ? text.find(quote, comma)
			: text.find_first_of(" \t\r\n\"'<>", comma);
		if (end == std::string_view::npos)
			end = size;
		kept.append(text.substr(copied, at - copied));
		kept.append("data:,");
		copied = end;
		at = end - 5;
	}
	if (copied == 0)
		return std::string();
	kept.append(text.substr(copied));
	return kept;
}

// The parsed document, or null.
std::unique_ptr<RsvgHandle, ObjectDeleter>
Parse(const uint8* data, size_t size)
{
	GError* error = nullptr;
	std::unique_ptr<RsvgHandle, ObjectDeleter> handle(rsvg_handle_new_from_data(data, size,
		&error));
	g_clear_error(&error);
	return handle;
}

// The size the document is drawn at: its natural size, scaled down to fit the bounds.
bool
DrawnSize(RsvgHandle* handle, int64* pixelWidth, int64* pixelHeight)
{
	double width;
	double height;
	if (!NaturalSize(handle, &width, &height) || !std::isfinite(width)
		|| !std::isfinite(height))
		return false;
	double scale = std::min({1.0, kMaxSVGSide / width, kMaxSVGSide / height,
		std::sqrt(kMaxSVGPixels / width / height)});
	// Rounded up at the natural size, down when scaled so as to stay within the bounds.
	auto round = [scale](double value) {
		return std::max<int64>(1, int64(scale < 1 ? std::floor(value * scale) : std::ceil(value)));
	};
	*pixelWidth = round(width);
	*pixelHeight = round(height);
	return true;
}

// The drawn size. Embedded images are decoded only as the document is drawn, at whatever
// size they claim; what they may take is held to what this size needs.
bool
ProbeSVG(const uint8* data, size_t size, ImageProbe* probe)
{
	if (!IdentifySVG(data, size))
		return false;
	std::unique_ptr<RsvgHandle, ObjectDeleter> handle = Parse(data, size);
	if (handle == nullptr || !DrawnSize(handle.get(), &probe->width, &probe->height))
		return false;
	probe->frames = 1;
	return ImageSizeAllowed(probe->width, probe->height);
}

std::unique_ptr<BBitmap>
DecodeSVG(const uint8* data, size_t size)
{
	GError* error = nullptr;
	std::string smaller = WithoutOversizedPictures(data, size);
	if (!smaller.empty()) {
		data = reinterpret_cast<const uint8*>(smaller.data());
		size = smaller.size();
	}
	std::unique_ptr<RsvgHandle, ObjectDeleter> handle = Parse(data, size);
	int64 pixelWidth;
	int64 pixelHeight;
	if (handle == nullptr || !DrawnSize(handle.get(), &pixelWidth, &pixelHeight))
		return nullptr;
	auto bitmap = NewBitmap(pixelWidth, pixelHeight);
	if (bitmap == nullptr)
		return nullptr;
	FillRows(bitmap.get(), 0, int32(pixelHeight));

	cairo_surface_t* surface = cairo_image_surface_create_for_data(
		static_cast<unsigned char*>(bitmap->Bits()), CAIRO_FORMAT_ARGB32, int(pixelWidth),
		int(pixelHeight), bitmap->BytesPerRow());
	cairo_t* cairo = cairo_create(surface);
	RsvgRectangle viewport = {0, 0, double(pixelWidth), double(pixelHeight)};
	bool done = rsvg_handle_render_document(handle.get(), cairo, &viewport, &error);
	g_clear_error(&error);
	bool drawn = cairo_status(cairo) == CAIRO_STATUS_SUCCESS;
	cairo_destroy(cairo);
	cairo_surface_flush(surface);
	cairo_surface_destroy(surface);
	if (!done || !drawn)
		return nullptr;
	return bitmap;
}

} // namespace

extern const Translator kSVGTranslator = {"SVG", IdentifySVG, DecodeSVG, ProbeSVG};

} // namespace BPrivate
