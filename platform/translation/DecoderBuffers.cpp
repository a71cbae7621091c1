#include "DecoderBuffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "DecoderChannel.h"

namespace BPrivate {

namespace {

constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW;

// Kept mapped at most, as many as the helper keeps.
constexpr size_t kKeptBuffers = 2;

// No buffer is larger than the largest bitmap, give or take a page.
constexpr off_t kMaxCapacity = off_t(BBitmap::kMaxPixels) * 4 + 4096;

} // namespace

DecoderBuffers::~DecoderBuffers()
{
	for (const auto& [id, buffer] : fKept)
		Release(buffer);
}

void
DecoderBuffers::Release(const BBitmap::SharedBuffer& buffer)
{
	munmap(buffer.bits, buffer.capacity);
	close(buffer.fd);
}

std::unique_ptr<BBitmap>
DecoderBuffers::Adopt(BRect bounds, color_space space, uint32 id, bool reusable, int fd)
{
	int32 bytesPerRow = BBitmap::BytesPerRowFor(bounds.IntegerWidth() + 1);
	if (bytesPerRow <= 0) {
		close(fd);
		return nullptr;
	}
	size_t needed = size_t(bytesPerRow) * size_t(bounds.IntegerHeight() + 1);
	BBitmap::SharedBuffer buffer;
	{
		std::lock_guard lock(fLock);
		if (fInUse.count(id) > 0) {
			close(fd);
			return nullptr;
		}
		auto kept = fKept.find(id);
		if (kept != fKept.end()) {
			// Already mapped here: the descriptor that came is a duplicate.
			close(fd);
			buffer = kept->second;
			fKept.erase(kept);
			std::erase(fReturned, id);
			fInUse.insert(id);
		}
	}
	if (buffer.bits == nullptr) {
		// Sealed against shrinking, the memory cannot be cut from under the mapping by the
		// helper; only a memfd made for sealing takes the seals.
		struct stat info;
		if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < off_t(needed)
			|| info.st_size > kMaxCapacity
			|| fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0
			|| (unsigned(fcntl(fd, F_GET_SEALS)) & kSeals) != kSeals) {
			close(fd);
			return nullptr;
		}
		size_t capacity = size_t(info.st_size);
		// Not populated here: the pages are the helper's, already there, and the first draw maps
		// them (many to a fault) on the window's thread, while a new window is still being
		// taken in by the window manager, rather than before it is shown.
		void* memory = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
		if (memory == MAP_FAILED) {
			close(fd);
			return nullptr;
		}
		buffer = {static_cast<uint8*>(memory), capacity, fd, id};
		std::lock_guard lock(fLock);
		if (reusable)
			fInUse.insert(id);
	}
	// Too small for the image: the bitmap is not valid and gives the buffer back at once.
	auto bitmap = std::make_unique<BBitmap>(bounds, space, buffer, shared_from_this());
	if (!bitmap->IsValid())
		return nullptr;
	return bitmap;
}

void
DecoderBuffers::Collect(DecoderMessage* request)
{
	std::lock_guard lock(fLock);
	request->reuseCount = uint32(std::min<size_t>(fReturned.size(), kMaxBuffersPerMessage));
	std::copy_n(fReturned.begin(), request->reuseCount, request->reuse);
	fReturned.erase(fReturned.begin(), fReturned.begin() + request->reuseCount);
	request->dropCount = uint32(std::min<size_t>(fDropped.size(), kMaxBuffersPerMessage));
	std::copy_n(fDropped.begin(), request->dropCount, request->drop);
	fDropped.erase(fDropped.begin(), fDropped.begin() + request->dropCount);
}

void
DecoderBuffers::Detach()
{
	std::map<uint32, BBitmap::SharedBuffer> kept;
	{
		std::lock_guard lock(fLock);
		fDetached = true;
		kept.swap(fKept);
		fReturned.clear();
		fDropped.clear();
	}
	for (const auto& [id, buffer] : kept)
		Release(buffer);
}

bool
DecoderBuffers::Take(size_t, BBitmap::SharedBuffer*)
{
	// Buffers come from the helper only.
	return false;
}

void
DecoderBuffers::Give(const BBitmap::SharedBuffer& buffer)
{
	BBitmap::SharedBuffer gone;
	{
		std::lock_guard lock(fLock);
		if (fInUse.erase(buffer.id) == 0 || fDetached) {
			gone = buffer;
		} else {
			fKept[buffer.id] = buffer;
			fReturned.push_back(buffer.id);
			if (fKept.size() > kKeptBuffers) {
				// Another one goes, here and in the helper.
				uint32 id = fKept.begin()->first != buffer.id ? fKept.begin()->first
					: std::next(fKept.begin())->first;
				std::erase(fReturned, id);
				gone = fKept[id];
				fKept.erase(id);
				fDropped.push_back(id);
			}
		}
	}
	if (gone.bits != nullptr)
		Release(gone);
}

} // namespace BPrivate
