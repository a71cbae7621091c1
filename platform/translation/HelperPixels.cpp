#include "HelperPixels.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace BPrivate {

namespace {

// No buffer larger than a large photo is kept, so that what is kept leaves the address-space
// limit to the image being decoded.
constexpr size_t kKeptCapacity = size_t(256) << 20;

} // namespace

HelperPixels::~HelperPixels()
{
	for (const BBitmap::SharedBuffer& buffer : fFree)
		Release(buffer);
	for (const auto& [id, buffer] : fLent)
		Release(buffer);
}

void
HelperPixels::Release(const BBitmap::SharedBuffer& buffer)
{
	munmap(buffer.bits, buffer.capacity);
	close(buffer.fd);
}

bool
HelperPixels::Take(size_t size, BBitmap::SharedBuffer* buffer)
{
	std::vector<BBitmap::SharedBuffer> unused;
	{
		std::lock_guard lock(fLock);
		// The smallest free one that fits, but not one much larger than asked for.
		auto best = fFree.end();
		for (auto it = fFree.begin(); it != fFree.end(); ++it) {
			if (it->capacity >= size && it->capacity / 4 <= size
				&& (best == fFree.end() || it->capacity < best->capacity))
				best = it;
		}
		if (best != fFree.end()) {
			*buffer = *best;
			// Its pages are there from the image before.
			buffer->fresh = false;
			fFree.erase(best);
			fInUse[buffer->id] = *buffer;
			return true;
		}
		// An image too large to be kept needs all the address space the limit leaves.
		if (size > kKeptCapacity)
			unused.swap(fFree);
	}
	for (const BBitmap::SharedBuffer& gone : unused)
		Release(gone);
	if (Create(size, buffer))
		return true;
	// Out of address space: what is kept for later goes first.
	{
		std::lock_guard lock(fLock);
		unused.swap(fFree);
	}
	if (unused.empty())
		return false;
	for (const BBitmap::SharedBuffer& gone : unused)
		Release(gone);
	return Create(size, buffer);
}

bool
HelperPixels::Create(size_t size, BBitmap::SharedBuffer* buffer)
{
	int fd = memfd_create("pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
	if (fd < 0)
		return false;
	void* memory = MAP_FAILED;
	if (ftruncate(fd, off_t(size)) == 0)
		memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (memory == MAP_FAILED) {
		close(fd);
		return false;
	}
	std::lock_guard lock(fLock);
	// Its pages are mapped by the bitmap while the decode fills it.
	*buffer = {static_cast<uint8*>(memory), size, fd, fNextID++, true};
	fInUse[buffer->id] = *buffer;
	return true;
}

bool
HelperPixels::Lend(uint32 id)
{
	std::lock_guard lock(fLock);
	auto inUse = fInUse.find(id);
	if (inUse == fInUse.end())
		return false;
	const BBitmap::SharedBuffer& buffer = inUse->second;
	if (fFree.size() + fLent.size() < fKeptBuffers && buffer.capacity <= kKeptCapacity) {
		fLent[buffer.id] = buffer;
		return true;
	}
	fLetGo.push_back(buffer.id);
	return false;
}

void
HelperPixels::Give(const BBitmap::SharedBuffer& buffer)
{
	std::unique_lock lock(fLock);
	fInUse.erase(buffer.id);
	// Lent and kept: it stays mapped until the viewer is done with it.
	if (fLent.count(buffer.id) > 0)
		return;
	auto letGo = std::find(fLetGo.begin(), fLetGo.end(), buffer.id);
	if (letGo != fLetGo.end()) {
		fLetGo.erase(letGo);
	} else if (fFree.size() + fLent.size() < fKeptBuffers && buffer.capacity <= kKeptCapacity) {
		fFree.push_back(buffer);
		return;
	}
	lock.unlock();
	Release(buffer);
}

void
HelperPixels::Returned(uint32 id)
{
	std::lock_guard lock(fLock);
	auto lent = fLent.find(id);
	if (lent == fLent.end())
		return;
	fFree.push_back(lent->second);
	fLent.erase(lent);
}

void
HelperPixels::Dropped(uint32 id)
{
	std::unique_lock lock(fLock);
	BBitmap::SharedBuffer buffer;
	auto lent = fLent.find(id);
	auto free = std::find_if(fFree.begin(), fFree.end(),
		[id](const BBitmap::SharedBuffer& b) { return b.id == id; });
	if (lent != fLent.end()) {
		buffer = lent->second;
		fLent.erase(lent);
	} else if (free != fFree.end()) {
		buffer = *free;
		fFree.erase(free);
	} else {
		return;
	}
	lock.unlock();
	Release(buffer);
}

} // namespace BPrivate
