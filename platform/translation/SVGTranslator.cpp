#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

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
