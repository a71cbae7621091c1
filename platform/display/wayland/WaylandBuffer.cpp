/*
 * Gives the compositor pixels through an anonymous memory file mapped into this process, and
 * brings them up to date from a cairo back buffer. Areas marked stale grow into one rectangle,
 * which the next refresh copies and clears; a new buffer starts wholly stale. The busy flag is set
 * by the caller and cleared by the release event. Refreshing does not look at it, so that test is
 * the caller's.
 */
#include "WaylandBuffer.h"

#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BPrivate::wayland {

std::unique_ptr<WaylandBuffer>
WaylandBuffer::Create(wl_shm* shm, int32 width, int32 height)
{
	if (shm == nullptr || width <= 0 || height <= 0 || width > 32768 || height > 32768)
		return nullptr;
	std::unique_ptr<WaylandBuffer> buffer(new WaylandBuffer);
	buffer->fWidth = width;
	buffer->fHeight = height;
	buffer->fStride = width * 4;
	buffer->fSize = size_t(buffer->fStride) * size_t(height);
	int fd = memfd_create("vimb-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
	if (fd < 0)
		return nullptr;
	if (ftruncate(fd, off_t(buffer->fSize)) != 0) {
		close(fd);
		return nullptr;
	}
	void* pixels = mmap(nullptr, buffer->fSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (pixels == MAP_FAILED) {
		close(fd);
		return nullptr;
	}
	buffer->fPixels = static_cast<uint8*>(pixels);
	wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32(buffer->fSize));
	// The mapping and the pool outlive this descriptor, so it is closed whether or not the pool
	// was made.
	close(fd);
	if (pool == nullptr)
		return nullptr;
	// Cairo's premultiplied ARGB32 is the compositor's ARGB8888 in native byte order.
	buffer->fBuffer = wl_shm_pool_create_buffer(pool, 0, width, height, buffer->fStride,
		WL_SHM_FORMAT_ARGB8888);
	// The buffer keeps the pool's memory alive on the compositor's side.
	wl_shm_pool_destroy(pool);
	if (buffer->fBuffer == nullptr)
		return nullptr;
	static const wl_buffer_listener kListener = {.release = _Release};
	// The listener keeps this raw address; moving the unique_ptr leaves it valid.
	wl_buffer_add_listener(buffer->fBuffer, &kListener, buffer.get());
	buffer->fStale = BRect(0, 0, float(width - 1), float(height - 1));
	return buffer;
}

WaylandBuffer::~WaylandBuffer()
{
	if (fBuffer != nullptr)
		wl_buffer_destroy(fBuffer);
	if (fPixels != nullptr)
		munmap(fPixels, fSize);
}

void
WaylandBuffer::_Release(void* data, wl_buffer*)
{
	static_cast<WaylandBuffer*>(data)->fBusy = false;
}

void
WaylandBuffer::MarkStale(BRect area)
{
	// One bounding box, not a list: (0,0,9,9) and (90,90,99,99) become (0,0,99,99), and all of
	// that is copied.
	fStale = fStale ? (*fStale | area) : area;
}

std::optional<BRect>
WaylandBuffer::Refresh(cairo_surface_t* backBuffer)
{
	if (!fStale)
		return std::nullopt;
	BRect area = *fStale & BRect(0, 0, float(fWidth - 1), float(fHeight - 1));
	fStale.reset();
	if (!area.IsValid())
		return std::nullopt;
	// Drawing cairo still holds back must reach memory before the pixels are read directly.
	cairo_surface_flush(backBuffer);
	int32 sourceWidth = cairo_image_surface_get_width(backBuffer);
	int32 sourceHeight = cairo_image_surface_get_height(backBuffer);
	int32 sourceStride = cairo_image_surface_get_stride(backBuffer);
	const uint8* source = cairo_image_surface_get_data(backBuffer);
	// Rounds outwards, so 10.4 to 20.2 covers pixels 10 to 21. The clip above has whole edges, so
	// this cannot leave the buffer.
	int32 left = int32(std::floor(area.left));
	int32 top = int32(std::floor(area.top));
	int32 right = int32(std::ceil(area.right));
	int32 bottom = int32(std::ceil(area.bottom));
	for (int32 y = top; y <= bottom; y++) {
		uint8* row = fPixels + size_t(y) * size_t(fStride);
		int32 copied = 0;
		if (source != nullptr && y < sourceHeight && left < sourceWidth) {
			int32 end = std::min(right, sourceWidth - 1);
			copied = end - left + 1;
			memcpy(row + size_t(left) * 4, source + size_t(y) * size_t(sourceStride)
				+ size_t(left) * 4, size_t(copied) * 4);
		}
		// What the back buffer does not cover (a surface rounded up to whole logical
		// pixels) stays clear.
		if (left + copied <= right)
			memset(row + size_t(left + copied) * 4, 0, size_t(right - left - copied + 1) * 4);
	}
	return BRect(float(left), float(top), float(right), float(bottom));
}

} // namespace BPrivate::wayland
