#ifndef _BITMAP_PREFETCHER_H
#define _BITMAP_PREFETCHER_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bitmap.h"
#include "BitmapCache.h"
#include "FileStamp.h"
#include "Rect.h"
#include "SupportDefs.h"
#include "Translator.h"

class BBitmap;

namespace BPrivate {

// Decodes, on a worker thread of its own, the files that are likely to be asked for next,
// and keeps the results within a byte budget. A caller that wants a file now takes the kept
// bitmap when the file still has the content it was decoded from; when the worker is just
// decoding that very content, the caller takes over that decode; in every other case it
// gets null at once and decodes by itself, never waiting for the worker.
class BitmapPrefetcher {
public:
	// Turns a path into a new bitmap or null; the same call the callers decode with.
	using Decoder = std::function<BBitmap*(const char* path)>;
	// Where a bitmap of the given bounds will be drawn, null for nowhere in particular.
	using Placement = std::function<BRect(BRect bounds)>;
	// The same, told where the bitmap will be drawn, so that it may decode it no larger than
	// that needs.
	using PlacedDecoder = std::function<BBitmap*(const char* path, const Placement& placement)>;
	// Called on the worker with each bitmap decoded ahead, before it is kept.
	using Preparer = std::function<void(const BBitmap& bitmap)>;

	// The next photo and the one just left: two 12-megapixel photos, or a 24-megapixel one
	// and the reduced copy of the one just left, drawn scaled even on a full screen.
	static constexpr size_t kDefaultBudget = size_t(128) << 20;

	BitmapPrefetcher(size_t budget, Decoder decoder);
	BitmapPrefetcher(size_t budget, PlacedDecoder decoder);
	~BitmapPrefetcher();

	BitmapPrefetcher(const BitmapPrefetcher&) = delete;
	BitmapPrefetcher& operator=(const BitmapPrefetcher&) = delete;

	// The one that decodes through the default roster: made on first use, lives until the
	// process ends.
	static BitmapPrefetcher& Default();

	// The files to decode ahead, the most wanted first, each to be drawn where placement
	// says. Replaces the earlier list: what is kept for a file not on the new list is freed,
	// and an empty list stops all work.
	void Want(std::vector<std::string> paths, Preparer prepare = nullptr,
		Placement placement = nullptr);

	// The file's current image when it was decoded ahead, or null; either way the file is
	// taken off the list of files to decode ahead.
	std::unique_ptr<BBitmap> Take(const std::string& path);

	// A bitmap of the file, decoded from the content with this stamp, is going. When drawing
	// left a reduced copy with it, that copy is held without the pixels, and kept if the next
	// list names the file: the image just left comes back at once for the price of the copy,
	// its pixels (or a larger copy) brought back by restore only when something needs them.
	void Left(const std::string& path, const FileStamp& stamp, const BBitmap& leaving,
		BBitmap::PixelRestorer restore);

	size_t Budget() const { return fCache.Budget(); }
	size_t KeptBytes() const;
	std::vector<std::string> KeptPaths() const;
	// Waits until the worker has nothing left to do.
	void WaitUntilIdle();

	// For checks: called on the worker before each decode ahead, once the file's stamp is
	// read, with its path (it may hold the worker there); and whether a caller waits for the
	// decode under way.
	using DecodeHook = std::function<void(const std::string& path)>;
	void SetBeforeDecode(DecodeHook hook);

	// Reads what a file's header declares, false when it cannot tell.
	using Prober = std::function<bool(const char* path, ImageProbe* probe)>;
	// Has every file's header read before its decode ahead: one whose decode could not fit
	// the budget (and that cannot be decoded smaller for less) is not decoded ahead, only
	// when it is shown. The default one reads headers in the roster's helpers.
	void SetProber(Prober prober);
	bool DecodeClaimed() const;

private:
	struct Job {
		std::string path;
		FileStamp stamp;
		bool stamped = false;
		bool active = false;
		bool claimed = false;
		uint64 ticket = 0;
	};

	void _Run();
	// Ends the worker and frees what is kept; later calls find nothing and start nothing.
	void _Stop();
	bool _PickJob(std::string* path) const;
	size_t _KeptBefore(const std::string& path) const;
	bool _Fits(const std::string& path, size_t bytes) const;
	int _Rank(const std::string& path) const;
	void _Keep(const std::string& path, const FileStamp& stamp, std::unique_ptr<BBitmap> bitmap);
	bool _StartWorker();

	PlacedDecoder fDecoder;
	mutable std::mutex fLock;
	std::condition_variable fWake;
	std::condition_variable fChanged;
	BitmapCache fCache;
	std::vector<std::string> fWanted;
	Preparer fPrepare;
	Placement fPlacement;
	std::vector<std::string> fTried;
	Job fJob;
	uint64 fTickets = 0;
	size_t fLastBytes = 0;
	// What Left() held of the last bitmap that went, until the next list.
	struct Leaving {
		std::string path;
		FileStamp stamp;
		std::unique_ptr<BBitmap> bitmap;
	};
	Leaving fLeft;
	std::unique_ptr<BBitmap> fHandOver;
	uint64 fHandOverTicket = 0;
	bool fStop = false;
	bool fWorkerFailed = false;
	DecodeHook fBeforeDecode;
	Prober fProber;
	std::thread fWorker;
};

} // namespace BPrivate

#endif
