#ifndef _BITMAP_CACHE_H
#define _BITMAP_CACHE_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "FileStamp.h"

namespace BPrivate {

// Decoded images kept for files that are likely to be shown soon, within a budget of pixel
// bytes. Each bitmap remembers the stamp of the file it was decoded from and is handed out
// only while the file still has that stamp; handing out moves it, it is never copied.
// Not locked: its owner serialises the calls.
class BitmapCache {
public:
	explicit BitmapCache(size_t budget) : fBudget(budget) {}

	BitmapCache(const BitmapCache&) = delete;
	BitmapCache& operator=(const BitmapCache&) = delete;

	size_t Budget() const { return fBudget; }
	size_t Bytes() const { return fBytes; }
	bool Contains(const std::string& path) const;
	// The pixel bytes kept for the file, 0 for none.
	size_t BytesFor(const std::string& path) const;
	std::vector<std::string> Paths() const;

	// Keeps the bitmap when it fits beside what is kept (replacing an older one of the same
	// file); false, and the bitmap freed, when it does not.
	bool Put(const std::string& path, const FileStamp& stamp, std::unique_ptr<BBitmap> bitmap);
	// The kept bitmap of the file when it was decoded from the content that has this stamp,
	// otherwise null. Either way the file has no entry afterwards.
	std::unique_ptr<BBitmap> Take(const std::string& path, const FileStamp& current);
	void Erase(const std::string& path);
	// Frees every entry whose path keep() turns down.
	void KeepOnly(const std::function<bool(const std::string&)>& keep);

	// The memory a bitmap's pixels and what drawing keeps with them take (for one kept without
	// its pixels, what drawing keeps).
	static size_t BytesOf(const BBitmap& bitmap);

private:
	struct Entry {
		std::string path;
		FileStamp stamp;
		std::unique_ptr<BBitmap> bitmap;
		size_t bytes;
	};

	size_t fBudget;
	size_t fBytes = 0;
	std::vector<Entry> fEntries;
};

} // namespace BPrivate

#endif
