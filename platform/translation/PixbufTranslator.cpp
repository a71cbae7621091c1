#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>

#include "Orientation.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

struct ObjectDeleter {
	void operator()(gpointer object) const { g_object_unref(object); }
};

// Every format the installed loaders know; the loader library sniffs the bytes itself.
bool
IdentifyAny(const uint8*, size_t size)
{
	return size > 0;
}

// Called once the loader knows the size and before it allocates the pixels: a size of zero
// tells it to stop.
void
OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data)
{
	if (ImageSizeAllowed(width, height))
		return;
	*static_cast<bool*>(data) = true;
	gdk_pixbuf_loader_set_size(loader, 0, 0);
}

std::unique_ptr<BBitmap>
DecodePixbuf(const uint8* data, size_t size)
{
	std::unique_ptr<GdkPixbufLoader, ObjectDeleter> loader(gdk_pixbuf_loader_new());
	if (loader == nullptr)
		return nullptr;
	bool tooLarge = false;
	g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &tooLarge);
	GError* error = nullptr;
	bool written = gdk_pixbuf_loader_write(loader.get(), data, size, &error);
	g_clear_error(&error);
	// Closing is needed in every case; it is where loaders that are not incremental decode.
	bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
	g_clear_error(&error);
	if (!written || !closed || tooLarge)
		return nullptr;

	GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
	if (pixbuf == nullptr || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB
		|| gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
		return nullptr;
	int width = gdk_pixbuf_get_width(pixbuf);
	int height = gdk_pixbuf_get_height(pixbuf);
	int channels = gdk_pixbuf_get_n_channels(pixbuf);
	bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
	int stride = gdk_pixbuf_get_rowstride(pixbuf);
	if (channels != (alpha ? 4 : 3) || stride < width * channels)
		return nullptr;
	auto bitmap = NewBitmap(width, height, alpha ? B_RGBA32 : B_RGB32);
	if (bitmap == nullptr)
		return nullptr;
	const uint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
	for (int y = 0; y < height; y++) {
		const uint8* row = pixels + size_t(stride) * size_t(y);
		if (alpha)
			StoreRGBA(row, PixelRow(bitmap.get(), y), width);
		else
			StoreRGB(row, PixelRow(bitmap.get(), y), width);
	}
	const char* orientation = gdk_pixbuf_get_option(pixbuf, "orientation");
	return Orient(std::move(bitmap), orientation != nullptr ? atoi(orientation) : 1);
}

} // namespace

extern const Translator kPixbufTranslator = {"pixbuf", IdentifyAny, DecodePixbuf};

} // namespace BPrivate
