/*
 * Keeps decoded bitmaps in a flat list searched by path, beside a running total of their bytes.
 * Put measures a bitmap once and records the size in its entry; Take and KeepOnly subtract that
 * recorded size, so the total stays the sum over the entries. Put erases the path first, which
 * keeps paths unique.
 */
#include "BitmapCache.h"

#include <algorithm>

#include "Canvas.h"

namespace BPrivate {

bool
BitmapCache::Contains(const std::string& path) const
{
	return std::any_of(fEntries.begin(), fEntries.end(),
		[&](const Entry& entry) { return entry.path == path; });
}

size_t
BitmapCache::BytesFor(const std::string& path) const
{
	for (const Entry& entry : fEntries) {
		if (entry.path == path)
			return entry.bytes;
	}
	return 0;
}

std::vector<std::string>
BitmapCache::Paths() const
{
	std::vector<std::string> paths;
	for (const Entry& entry : fEntries)
		paths.push_back(entry.path);
	return paths;
}

bool
BitmapCache::Put(const std::string& path, const FileStamp& stamp, std::unique_ptr<BBitmap> bitmap)
{
	if (bitmap == nullptr || !bitmap->IsValid())
		return false;
	// From here on the older entry is gone, even when the new bitmap is then refused for its size.
	Erase(path);
	size_t bytes = BytesOf(*bitmap);
	// The first test keeps the subtraction from wrapping. With a budget of 100 and 70 kept, 40
	// more is refused, since 70 > 60.
	if (bytes > fBudget || fBytes > fBudget - bytes)
		return false;
	fEntries.push_back(Entry{path, stamp, std::move(bitmap), bytes});
	fBytes += bytes;
	return true;
}

std::unique_ptr<BBitmap>
BitmapCache::Take(const std::string& path, const FileStamp& current)
{
	auto found = std::find_if(fEntries.begin(), fEntries.end(),
		[&](const Entry& entry) { return entry.path == path; });
	if (found == fEntries.end())
		return nullptr;
	std::unique_ptr<BBitmap> bitmap;
	// On a changed stamp the result stays null, and the outdated bitmap is freed with its entry
	// below.
	if (found->stamp == current)
		bitmap = std::move(found->bitmap);
	fBytes -= found->bytes;
	fEntries.erase(found);
	return bitmap;
}

void
BitmapCache::Erase(const std::string& path)
{
	KeepOnly([&](const std::string& kept) { return kept != path; });
}

void
BitmapCache::KeepOnly(const std::function<bool(const std::string&)>& keep)
{
	// Entries are being moved while keep runs, so keep must not call back into this cache.
	auto end = std::remove_if(fEntries.begin(), fEntries.end(), [&](const Entry& entry) {
		if (keep(entry.path))
			return false;
		fBytes -= entry.bytes;
		return true;
	});
	fEntries.erase(end, fEntries.end());
}

size_t
BitmapCache::BytesOf(const BBitmap& bitmap)
{
	if (!bitmap.IsValid())
		return 0;
	// The reduced copy drawing keeps is held beside the pixels, or without them.
	size_t derived = Canvas::DerivedBytes(&bitmap);
	if (!bitmap.HasPixels())
		return derived;
	// Bounds are inclusive: a bottom of 511 means 512 rows.
	return size_t(bitmap.BytesPerRow()) * (size_t(bitmap.Bounds().bottom) + 1) + derived;
}

} // namespace BPrivate
