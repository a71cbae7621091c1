#include "ListingAhead.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace BPrivate {

namespace {

// Long enough for a start to reach its first listing, short enough that records nobody
// wants do not stay.
constexpr auto kKeep = std::chrono::seconds(2);

// The one reading, held or under way. Made with new and never destroyed: its thread may still
// be waiting when the process ends.
struct Slot {
	std::mutex lock;
	std::condition_variable changed;
	bool reading = false;
	dev_t device = 0;
	ino_t inode = 0;
	uint64_t generation = 0;
	std::unique_ptr<ListingAhead::Listed> held;
};

Slot&
TheSlot()
{
	static Slot* slot = new Slot;
	return *slot;
}

// Reads the folder's records from its start, at most kMaxBytes; false when the folder
// cannot be read (nothing is then handed over).
bool
ReadAhead(ListingAhead::Listed* listed)
{
	size_t total = 0;
	while (total + ListingAhead::kChunkSize <= ListingAhead::kMaxBytes) {
		// Short of memory, what was read stands: the listing reads on from there.
		std::unique_ptr<char[]> chunk(new (std::nothrow) char[ListingAhead::kChunkSize]);
		if (chunk == nullptr)
			return true;
		long count;
		do {
			count = syscall(SYS_getdents64, listed->fd, chunk.get(), ListingAhead::kChunkSize);
		} while (count < 0 && errno == EINTR);
		if (count < 0)
			return false;
		if (count == 0) {
			listed->ended = true;
			return true;
		}
		try {
			listed->chunks.push_back(std::move(chunk));
			listed->lengths.push_back(size_t(count));
		} catch (const std::bad_alloc&) {
			return false;
		}
		total += size_t(count);
	}
	return true;
}

bool
SameTime(const struct timespec& a, const struct timespec& b)
{
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

ListingAhead::Listed::~Listed()
{
	if (fd >= 0)
		close(fd);
}

void
ListingAhead::StartForEntry(const std::string& path)
{
	char* real = realpath(path.c_str(), nullptr);
	if (real == nullptr)
		return;
	std::string folder(real);
	free(real);
	size_t slash = folder.rfind('/');
	if (slash == std::string::npos)
		return;
	folder.resize(slash == 0 ? 1 : slash);

	auto listed = std::make_unique<Listed>();
	listed->fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
	if (listed->fd < 0 || fstat(listed->fd, &listed->folder) != 0)
		return;

	Slot& slot = TheSlot();
	uint64_t generation;
	{
		std::lock_guard guard(slot.lock);
		if (slot.reading || slot.held != nullptr)
			return;
		slot.reading = true;
		slot.device = listed->folder.st_dev;
		slot.inode = listed->folder.st_ino;
		generation = ++slot.generation;
	}
	try {
		std::thread([&slot, generation, listed = std::move(listed)]() mutable {
			bool read = ReadAhead(listed.get());
			std::unique_lock lock(slot.lock);
			slot.reading = false;
			if (read)
				slot.held = std::move(listed);
			slot.changed.notify_all();
			// Kept a while for the listing it was read for, then dropped.
			slot.changed.wait_for(lock, kKeep, [&] {
				return slot.held == nullptr || slot.generation != generation;
			});
			if (slot.generation == generation)
				slot.held.reset();
		}).detach();
	} catch (const std::system_error&) {
		std::lock_guard guard(slot.lock);
		slot.reading = false;
	}
}

std::unique_ptr<ListingAhead::Listed>
ListingAhead::Take(const struct stat& folder)
{
	Slot& slot = TheSlot();
	std::unique_ptr<Listed> listed;
	{
		std::unique_lock lock(slot.lock);
		if ((!slot.reading && slot.held == nullptr) || slot.device != folder.st_dev
			|| slot.inode != folder.st_ino) {
			return nullptr;
		}
		slot.changed.wait(lock, [&] { return !slot.reading; });
		listed = std::move(slot.held);
		slot.changed.notify_all();
	}
	// Entries added, removed or renamed since the reading began change the folder's times.
	if (listed == nullptr || listed->folder.st_dev != folder.st_dev
		|| listed->folder.st_ino != folder.st_ino
		|| !SameTime(listed->folder.st_mtim, folder.st_mtim)
		|| !SameTime(listed->folder.st_ctim, folder.st_ctim)) {
		return nullptr;
	}
	return listed;
}

void
ListingAhead::WaitUntilRead()
{
	Slot& slot = TheSlot();
	std::unique_lock lock(slot.lock);
	slot.changed.wait(lock, [&] { return !slot.reading; });
}

} // namespace BPrivate
