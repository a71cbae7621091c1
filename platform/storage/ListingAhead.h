#ifndef _LISTING_AHEAD_H
#define _LISTING_AHEAD_H

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace BPrivate {

// A folder's first entries, read on a thread of their own before anything lists the folder:
// a start reads the folder of its document while it makes its window. The next BDirectory
// opened on that very folder takes them over, when the folder has not changed since the
// reading began; every other folder is listed as it always is. What nobody takes within a
// short while is dropped.
class ListingAhead {
public:
	// What was read: the kernel's records as the folder's listing gives them, in the order
	// read, and an open descriptor of the folder positioned just after them.
	struct Listed {
		Listed() = default;
		Listed(const Listed&) = delete;
		Listed& operator=(const Listed&) = delete;
		~Listed();

		int fd = -1;
		struct stat folder {};
		std::vector<std::unique_ptr<char[]>> chunks;
		std::vector<size_t> lengths;
		// The records reach the end of the listing.
		bool ended = false;
	};

	// The size of each chunk, the size the folder listing reads with.
	static constexpr size_t kChunkSize = 64 * 1024;
	// At most this much is read ahead; the listing reads on from there.
	static constexpr size_t kMaxBytes = size_t(4) << 20;

	// Starts reading the folder that holds the entry at path (a link followed first); does
	// nothing when a reading is already held or under way.
	static void StartForEntry(const std::string& path);

	// The records read ahead of the folder with this status (as just opened), waiting for
	// a reading of that folder still under way; null when there are none for it, or when
	// the folder has changed since they were read.
	static std::unique_ptr<Listed> Take(const struct stat& folder);

	// For checks: waits until no reading is under way.
	static void WaitUntilRead();
};

} // namespace BPrivate

#endif
