#include "Bitmap.h"

#include <cairo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// Buffers below this size come from malloc; the pool is for photo-sized pixels.
constexpr size_t kPoolMinimum = 1 << 20;

// Keeps the memory of the two largest recently freed pixel buffers mapped.
class PixelPool {
public:
	static PixelPool& Default()
	{
		static PixelPool pool;
		return pool;
	}

	~PixelPool()
	{
		for (Slot& slot : fSlots)
			Unmap(slot);
	}

	// A mapped buffer of at least size bytes, with its capacity, or null.
	uint8* Take(size_t size, size_t* capacity)
	{
		{
			std::lock_guard lock(fLock);
			// The smallest kept buffer that fits, but not one much larger than asked for,
			// which would keep a panorama's memory alive for a thumbnail.
			Slot* best = nullptr;
			for (Slot& slot : fSlots) {
				if (slot.memory != nullptr && slot.capacity >= size && slot.capacity / 4 <= size
					&& (best == nullptr || slot.capacity < best->capacity))
					best = &slot;
			}
			if (best != nullptr) {
				uint8* memory = best->memory;
				*capacity = best->capacity;
				*best = Slot();
				return memory;
			}
		}
		void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (memory == MAP_FAILED)
			return nullptr;
		*capacity = size;
		return static_cast<uint8*>(memory);
	}

	void Give(uint8* memory, size_t capacity)
	{
		Slot freed{memory, capacity};
		{
			std::lock_guard lock(fLock);
			Slot* smallest = &fSlots[0];
			for (Slot& slot : fSlots) {
				if (slot.capacity < smallest->capacity)
					smallest = &slot;
			}
			if (smallest->capacity < capacity)
				std::swap(*smallest, freed);
		}
		Unmap(freed);
	}

private:
	struct Slot {
		uint8* memory = nullptr;
		size_t capacity = 0;
	};

	static void Unmap(Slot& slot)
	{
		if (slot.memory != nullptr)
			munmap(slot.memory, slot.capacity);
		slot = Slot();
	}

	std::mutex fLock;
	std::array<Slot, 2> fSlots;
};

std::atomic<bool> sPixelsShared = false;

constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW;

// Pixels in a memfd of their own, mapped shared; the descriptor goes to *fd.
uint8*
MapSharedPixels(size_t size, int* fd)
{
	*fd = memfd_create("pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
	if (*fd < 0)
		return nullptr;
	void* memory = MAP_FAILED;
	if (ftruncate(*fd, off_t(size)) == 0)
		memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
	if (memory == MAP_FAILED) {
		close(*fd);
		*fd = -1;
		return nullptr;
	}
	return static_cast<uint8*>(memory);
}

} // namespace

void
BBitmap::SetPixelsShared(bool shared)
{
	sPixelsShared = shared;
}

BBitmap::BBitmap(BRect bounds, color_space space, int sharedPixels)
	:
	fSpace(space)
{
	fStatus = B_BAD_VALUE;
	double width = std::floor(bounds.Width()) + 1;
	double height = std::floor(bounds.Height()) + 1;
	struct stat info;
	if (sharedPixels < 0 || !(width >= 1 && height >= 1) || width * height > double(kMaxPixels)
		|| (space != B_RGBA32 && space != B_RGB32) || fstat(sharedPixels, &info) != 0
		|| !S_ISREG(info.st_mode)) {
		if (sharedPixels >= 0)
			close(sharedPixels);
		return;
	}
	int w = static_cast<int>(width);
	int h = static_cast<int>(height);
	int32 bytesPerRow = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
	size_t size = size_t(bytesPerRow) * size_t(h);
	// Sealed against shrinking, the memory cannot be cut from under the mapping by whoever
	// else holds the descriptor; only a memfd made for sealing takes the seals.
	if (bytesPerRow <= 0 || info.st_size < off_t(size)
		|| fcntl(sharedPixels, F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0
		|| (unsigned(fcntl(sharedPixels, F_GET_SEALS)) & kSeals) != kSeals) {
		close(sharedPixels);
		return;
	}
	void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, sharedPixels, 0);
	if (memory == MAP_FAILED) {
		close(sharedPixels);
		fStatus = B_NO_MEMORY;
		return;
	}
	fBounds = BRect(0, 0, w - 1, h - 1);
	fBytesPerRow = bytesPerRow;
	fBits = static_cast<uint8*>(memory);
	fCapacity = size;
	fSharedFD = sharedPixels;
	fStatus = B_OK;
}

BBitmap::BBitmap(BRect bounds, color_space space)
	:
	fSpace(space)
{
	double width = std::floor(bounds.Width()) + 1;
	double height = std::floor(bounds.Height()) + 1;
	if (!(width >= 1 && height >= 1) || width * height > double(kMaxPixels)
		|| (space != B_RGBA32 && space != B_RGB32)) {
		fStatus = B_BAD_VALUE;
		return;
	}
	int w = static_cast<int>(width);
	int h = static_cast<int>(height);
	fBounds = BRect(0, 0, w - 1, h - 1);
	fBytesPerRow = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
	if (fBytesPerRow <= 0) {
		fStatus = B_BAD_VALUE;
		return;
	}
	size_t size = size_t(fBytesPerRow) * size_t(h);
	if (sPixelsShared) {
		fBits = MapSharedPixels(size, &fSharedFD);
		fCapacity = size;
	} else if (size >= kPoolMinimum) {
		fBits = PixelPool::Default().Take(size, &fCapacity);
	} else {
		fBits = static_cast<uint8*>(malloc(size));
		fCapacity = 0;
	}
	fStatus = fBits != nullptr ? B_OK : B_NO_MEMORY;
}

BBitmap::~BBitmap()
{
	fDrawCache.reset();
	if (fSurface != nullptr)
		cairo_surface_destroy(fSurface);
	if (fBits == nullptr)
		return;
	if (fSharedFD >= 0) {
		munmap(fBits, fCapacity);
		close(fSharedFD);
	} else if (fCapacity > 0)
		PixelPool::Default().Give(fBits, fCapacity);
	else
		free(fBits);
}

int32
BBitmap::BitsLength() const
{
	if (!IsValid())
		return 0;
	int64 length = int64(fBytesPerRow) * (int64(fBounds.bottom) + 1);
	return length > INT32_MAX ? INT32_MAX : static_cast<int32>(length);
}

cairo_surface_t*
BBitmap::Surface() const
{
	if (!IsValid())
		return nullptr;
	if (fSurface == nullptr) {
		fSurface = cairo_image_surface_create_for_data(fBits, CAIRO_FORMAT_ARGB32,
			int(fBounds.right) + 1, int(fBounds.bottom) + 1, fBytesPerRow);
		// Too large a side for the drawing library: no surface, rather than one in error.
		if (cairo_surface_status(fSurface) != CAIRO_STATUS_SUCCESS) {
			cairo_surface_destroy(fSurface);
			fSurface = nullptr;
			return nullptr;
		}
	}
	// The bitmap's owner may have written the pixels since the surface was made.
	cairo_surface_mark_dirty(fSurface);
	return fSurface;
}
