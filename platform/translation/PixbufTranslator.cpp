#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>

#include "Orientation.h"
#include "Pixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

struct ObjectDeleter {
	void operator()(gpointer object) const { g_object_unref(object); }
};

uint32
ReadLittle32(const uint8* data)
{
	return uint32(data[0]) | uint32(data[1]) << 8 | uint32(data[2]) << 16 | uint32(data[3]) << 24;
}

// The BMP and ICO loaders size a buffer from a header field before they check anything, so a
// small file could have them allocate gigabytes: those fields are bounded here first.
bool
LoaderFieldsBounded(const uint8* data, size_t size)
{
	// BMP: the info header, at most the largest version's 124 bytes, and a colour table that
	// the file can hold.
	if (size >= 18 && data[0] == 'B' && data[1] == 'M') {
		uint32 headerSize = ReadLittle32(data + 14);
		if (headerSize < 12 || headerSize > 124)
			return false;
		constexpr size_t kColorsUsedAt = 14 + 32;
		return headerSize < 36 || size < kColorsUsedAt + 4
			|| ReadLittle32(data + kColorsUsedAt) <= size / 3;
	}
	// ICO and CUR: every entry's picture starts within the file.
	if (size >= 6 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2)
		&& data[3] == 0) {
		size_t count = size_t(data[4]) | size_t(data[5]) << 8;
		for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= size; i++) {
			if (ReadLittle32(data + 6 + 16 * i + 12) > size)
				return false;
		}
	}
	return true;
}

// Every format the installed loaders know; the loader library sniffs the bytes itself.
bool
IdentifyAny(const uint8* data, size_t size)
{
	return size > 0 && LoaderFieldsBounded(data, size);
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
	if (!LoaderFieldsBounded(data, size))
		return nullptr;
	std::unique_ptr<GdkPixbufLoader, ObjectDeleter> loader(gdk_pixbuf_loader_new());
	if (loader == nullptr)
		return nullptr;
	bool tooLarge = false;
	g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &tooLarge);
	GError* error = nullptr;
	bool written = gdk_pixbuf_loader_write(loader.get(), data, size, &error);
	g_clear_error(&error);
	// Closing is where loaders that are not incremental decode. A write that fails has
	// closed the loader already; closing it again is a fault the library reports.
	bool closed = written && gdk_pixbuf_loader_close(loader.get(), &error);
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

// How much of a file the probe hands to a loader to learn its size.
constexpr size_t kProbeBytes = 64 * 1024;

struct ProbedSize {
	gint width = 0;
	gint height = 0;
	bool known = false;
};

void
OnSizeProbed(GdkPixbufLoader* loader, gint width, gint height, gpointer data)
{
	ProbedSize* probed = static_cast<ProbedSize*>(data);
	probed->width = width;
	probed->height = height;
	probed->known = true;
	// Nothing more is wanted of this loader.
	gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The size as the loader reports it before it allocates, from the first bytes: loaders that
// read as the data comes tell it after the header. The loader decodes into a buffer of its
// own, which is then copied.
bool
ProbePixbuf(const uint8* data, size_t size, ImageProbe* probe)
{
	if (!IdentifyAny(data, size))
		return false;
	std::unique_ptr<GdkPixbufLoader, ObjectDeleter> loader(gdk_pixbuf_loader_new());
	if (loader == nullptr)
		return false;
	ProbedSize probed;
	g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizeProbed), &probed);
	GError* error = nullptr;
	bool written = true;
	for (size_t done = 0; done < std::min(size, kProbeBytes) && !probed.known && written;) {
		size_t chunk = std::min<size_t>(4096, std::min(size, kProbeBytes) - done);
		written = gdk_pixbuf_loader_write(loader.get(), data + done, chunk, &error);
		done += chunk;
	}
	g_clear_error(&error);
	// A write that fails closes the loader itself; closing it again would be a fault.
	if (written)
		gdk_pixbuf_loader_close(loader.get(), &error);
	g_clear_error(&error);
	if (!probed.known || !ImageSizeAllowed(probed.width, probed.height))
		return false;
	probe->width = probed.width;
	probe->height = probed.height;
	probe->working = probe->PictureBytes();
	return true;
}

} // namespace

extern const Translator kPixbufTranslator = {"pixbuf", IdentifyAny, DecodePixbuf,
	ProbePixbuf};

} // namespace BPrivate

// Every loader the library has, loaded now: a decoder helper can load none once it is locked
// down.
extern "C" __attribute__((visibility("default"))) void
vimb_codec_prepare()
{
	GSList* formats = gdk_pixbuf_get_formats();
	for (GSList* item = formats; item != nullptr; item = item->next) {
		gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(item->data));
		if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(name, nullptr)) {
			gdk_pixbuf_loader_close(loader, nullptr);
			g_object_unref(loader);
		}
		g_free(name);
	}
	g_slist_free(formats);
}
