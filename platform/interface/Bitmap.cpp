#include "Bitmap.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Buffers below this size come from malloc; the pool is for photo-sized pixels.
constexpr size_t kPoolMinimum = 1 << 20;
// Fresh memory from this size on has its pages mapped ahead, a step at a time.
constexpr size_t kFillMinimum = 4 << 20;
constexpr size_t kFillStep = 1 << 20;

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

	// A mapped buffer of at least size bytes, with its capacity, or null. fresh tells whether
	// its pages are still to be mapped.
	uint8* Take(size_t size, size_t* capacity, bool* fresh)
	{
		*fresh = false;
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
		*fresh = true;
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

std::mutex sSourceLock;
std::shared_ptr<BBitmap::PixelSource> sSource;

std::shared_ptr<BBitmap::PixelSource>
Source()
{
	std::lock_guard lock(sSourceLock);
	return sSource;
}

} // namespace

namespace BPrivate {

// Asks the kernel to map the pages of a fresh buffer, from its start on, while its owner
// fills it. Mapping keeps what was written already, so the two may overlap freely.
class PageFiller {
public:
	PageFiller(uint8* memory, size_t size)
		:
		fThread([this, memory, size] {
			for (size_t done = 0; done < size && !fStop.load(std::memory_order_relaxed);
					done += kFillStep) {
				// Kernels without the call say so at once; the pages then come on first use.
				if (madvise(memory + done, std::min(kFillStep, size - done),
						MADV_POPULATE_WRITE) != 0)
					break;
			}
		})
	{
	}

	~PageFiller()
	{
		fStop.store(true, std::memory_order_relaxed);
		fThread.join();
	}

	PageFiller(const PageFiller&) = delete;
	PageFiller& operator=(const PageFiller&) = delete;

private:
	std::atomic<bool> fStop{false};
	std::thread fThread;
};

} // namespace BPrivate

std::shared_ptr<BBitmap::PixelSource>
BBitmap::CurrentPixelSource()
{
	return Source();
}

void
BBitmap::SetPixelSource(std::shared_ptr<PixelSource> source)
{
	std::lock_guard lock(sSourceLock);
	sSource = std::move(source);
}

BBitmap::BBitmap(BRect bounds, color_space space, const SharedBuffer& buffer,
	std::shared_ptr<PixelSource> owner)
	:
	BBitmap(BRect(0, 0, -1, -1), space)
{
	fOwner = std::move(owner);
	fShared = buffer;
	double width = std::floor(bounds.Width()) + 1;
	double height = std::floor(bounds.Height()) + 1;
	fStatus = B_BAD_VALUE;
	if (!(width >= 1 && height >= 1) || width * height > double(kMaxPixels)
		|| (space != B_RGBA32 && space != B_RGB32) || buffer.bits == nullptr)
		return;
	int w = static_cast<int>(width);
	int h = static_cast<int>(height);
	int32 bytesPerRow = BytesPerRowFor(w);
	if (bytesPerRow <= 0 || size_t(bytesPerRow) * size_t(h) > buffer.capacity)
		return;
	fBounds = BRect(0, 0, w - 1, h - 1);
	fBytesPerRow = bytesPerRow;
	fBits = buffer.bits;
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
	fBytesPerRow = BytesPerRowFor(w);
	if (fBytesPerRow <= 0) {
		fStatus = B_BAD_VALUE;
		return;
	}
	size_t size = size_t(fBytesPerRow) * size_t(h);
	bool fresh = false;
	if (std::shared_ptr<PixelSource> source = Source()) {
		if (source->Take(size, &fShared)) {
			fOwner = std::move(source);
			fBits = fShared.bits;
			fresh = fShared.fresh;
		}
	} else if (size >= kPoolMinimum) {
		fBits = PixelPool::Default().Take(size, &fCapacity, &fresh);
	} else {
		fBits = static_cast<uint8*>(malloc(size));
		fCapacity = 0;
	}
	if (fBits != nullptr && fresh && size >= kFillMinimum) {
		try {
			fPageFiller = std::make_unique<BPrivate::PageFiller>(fBits, size);
		} catch (const std::system_error&) {
			// No thread to be had: the pages come as they are written.
		}
	}
	fStatus = fBits != nullptr ? B_OK : B_NO_MEMORY;
}

std::unique_ptr<BBitmap>
BBitmap::WithoutPixels(const BBitmap& source, PixelRestorer restore)
{
	if (!source.IsValid())
		return nullptr;
	std::unique_ptr<BBitmap> kept = WithoutPixels(source.fBounds, source.fSpace,
		std::move(restore));
	if (kept != nullptr) {
		kept->fDrawCache = source.fDrawCache;
		kept->fAnimated = source.fAnimated;
	}
	return kept;
}

std::unique_ptr<BBitmap>
BBitmap::WithoutPixels(BRect bounds, color_space space, PixelRestorer restore)
{
	if (restore == nullptr)
		return nullptr;
	auto kept = std::make_unique<BBitmap>(BRect(0, 0, -1, -1), space);
	double width = std::floor(bounds.Width()) + 1;
	double height = std::floor(bounds.Height()) + 1;
	if (!(width >= 1 && height >= 1) || width * height > double(kMaxPixels)
		|| (space != B_RGBA32 && space != B_RGB32))
		return nullptr;
	kept->fBounds = BRect(0, 0, float(width - 1), float(height - 1));
	kept->fBytesPerRow = BytesPerRowFor(int32(width));
	if (kept->fBytesPerRow <= 0)
		return nullptr;
	kept->fRestore = std::move(restore);
	kept->fStatus = B_OK;
	return kept;
}

std::unique_ptr<BBitmap>
BBitmap::ReducedPixels(int factor) const
{
	if (fBits != nullptr || fRestore == nullptr || factor <= 1)
		return nullptr;
	try {
		return fRestore(*this, factor);
	} catch (const std::exception&) {
		return nullptr;
	}
}

void
BBitmap::_BringBackPixels()
{
	PixelRestorer restore = std::move(fRestore);
	fRestore = nullptr;
	std::unique_ptr<BBitmap> restored;
	try {
		restored = restore(*this, 1);
	} catch (const std::exception&) {
		// Nothing to take the pixels from.
	}
	if (restored == nullptr || !restored->IsValid() || !restored->HasPixels()) {
		fStatus = B_NO_MEMORY;
		return;
	}
	if (restored->fBounds != fBounds) {
		// The image is another one now: what drawing derived from the one before goes.
		fBounds = restored->fBounds;
		fDrawCache.reset();
		fSurface.reset();
	}
	// The pixels change owner; what the restored bitmap drew is of no use here.
	restored->fPageFiller.reset();
	restored->fSurface.reset();
	std::swap(fBits, restored->fBits);
	std::swap(fCapacity, restored->fCapacity);
	std::swap(fShared, restored->fShared);
	std::swap(fOwner, restored->fOwner);
	fBytesPerRow = restored->fBytesPerRow;
	fSpace = restored->fSpace;
}

BBitmap::~BBitmap()
{
	fPageFiller.reset();
	if (fFarewell != nullptr) {
		try {
			fFarewell(*this);
		} catch (const std::exception&) {
			// Nothing is kept of the bitmap.
		}
	}
	fDrawCache.reset();
	fSurface.reset();
	if (fOwner != nullptr) {
		fOwner->Give(fShared);
		return;
	}
	if (fBits == nullptr)
		return;
	if (fCapacity > 0)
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

int32
BBitmap::BytesPerRowFor(int32 width)
{
	// Four bytes a pixel, rows on four-byte boundaries; the drawing library refuses widths
	// whose bits would not fit its 32-bit arithmetic.
	if (width <= 0 || width >= (INT32_MAX - 7) / 32)
		return -1;
	return width * 4;
}
