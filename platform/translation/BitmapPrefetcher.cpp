#include "BitmapPrefetcher.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "Bitmap.h"
#include "Canvas.h"
#include "DecodeToShow.h"
#include "TranslatorRoster.h"

namespace BPrivate {

namespace {

// Below the window threads, so that decoding ahead takes what they leave.
constexpr int kWorkerNice = 10;

bool
Listed(const std::vector<std::string>& list, const std::string& path)
{
	return std::find(list.begin(), list.end(), path) != list.end();
}

} // namespace

BitmapPrefetcher::BitmapPrefetcher(size_t budget, Decoder decoder)
	:
	BitmapPrefetcher(budget, [decoder = std::move(decoder)](const char* path, const Placement&) {
		return decoder(path);
	})
{
}

BitmapPrefetcher::BitmapPrefetcher(size_t budget, PlacedDecoder decoder)
	:
	fDecoder(std::move(decoder)),
	fCache(budget)
{
}

BitmapPrefetcher::~BitmapPrefetcher()
{
	_Stop();
}

void
BitmapPrefetcher::_Stop()
{
	std::unique_ptr<BBitmap> handOver;
	{
		std::lock_guard lock(fLock);
		fStop = true;
		fWanted.clear();
	}
	fWake.notify_all();
	fChanged.notify_all();
	if (fWorker.joinable() && fWorker.get_id() != std::this_thread::get_id())
		fWorker.join();
	Leaving left;
	std::lock_guard lock(fLock);
	fCache.KeepOnly([](const std::string&) { return false; });
	handOver = std::move(fHandOver);
	left = std::move(fLeft);
}

BitmapPrefetcher&
BitmapPrefetcher::Default()
{
	// What the kept bitmaps need when they are freed at exit is made first, so that it is
	// destroyed after them: the roster, and the pool that photo-sized pixels come from.
	static BTranslatorRoster* roster = BTranslatorRoster::Default();
	static const bool poolReady = [] {
		BBitmap warm(BRect(0, 0, 511, 511));
		return warm.IsValid();
	}();
	(void)poolReady;
	// Never destroyed, since a window thread may still ask it something while the process
	// ends; its worker is stopped and what it keeps is freed at exit, before the roster and
	// the pool are gone.
	static BitmapPrefetcher* prefetcher = [] {
		auto* made = new BitmapPrefetcher(kDefaultBudget,
			[](const char* path, const Placement& placement) {
				return DecodeToShow(*roster, path, placement).release();
			});
		made->SetProber([](const char* path, ImageProbe* probe) {
			return roster->ProbeFile(path, probe);
		});
		std::atexit([] { prefetcher->_Stop(); });
		return made;
	}();
	return *prefetcher;
}

void
BitmapPrefetcher::Want(std::vector<std::string> paths, Preparer prepare, Placement placement)
{
	Leaving left;
	{
		std::lock_guard lock(fLock);
		fWanted = std::move(paths);
		fPrepare = std::move(prepare);
		fPlacement = std::move(placement);
		fTried.clear();
		fCache.KeepOnly([&](const std::string& kept) { return Listed(fWanted, kept); });
		left = std::move(fLeft);
		if (left.bitmap != nullptr && Listed(fWanted, left.path) && !fCache.Contains(left.path))
			_Keep(left.path, left.stamp, std::move(left.bitmap));
		if (!fWanted.empty() && !_StartWorker())
			fWanted.clear();
	}
	fWake.notify_all();
}

void
BitmapPrefetcher::Left(const std::string& path, const FileStamp& stamp, const BBitmap& leaving,
	BBitmap::PixelRestorer restore)
{
	if (Canvas::DerivedBytes(&leaving) == 0 || restore == nullptr)
		return;
	{
		// Nothing decoded ahead (a window closing, a folder left): nothing to keep it for.
		std::lock_guard lock(fLock);
		if (fWanted.empty() || fStop)
			return;
	}
	// What comes back of it later is what the file holds then: a file that changed while it
	// was left is decoded anew by the step back, which finds the stamp changed.
	std::unique_ptr<BBitmap> kept = BBitmap::WithoutPixels(leaving, std::move(restore));
	if (kept == nullptr)
		return;
	Leaving earlier;
	std::lock_guard lock(fLock);
	if (fStop)
		return;
	earlier = std::move(fLeft);
	fLeft = Leaving{path, stamp, std::move(kept)};
}

std::unique_ptr<BBitmap>
BitmapPrefetcher::Take(const std::string& path)
{
	FileStamp now;
	bool exists = FileStamp::Read(path.c_str(), &now);

	std::unique_lock lock(fLock);
	std::erase(fWanted, path);
	if (!exists) {
		fCache.Erase(path);
		return nullptr;
	}
	if (std::unique_ptr<BBitmap> kept = fCache.Take(path, now))
		return kept;
	if (!fJob.active || fJob.claimed || fJob.path != path || !fJob.stamped || !(fJob.stamp == now))
		return nullptr;

	// The worker is decoding this very content: what is left of that decode is shorter
	// than a decode of its own.
	fJob.claimed = true;
	uint64 ticket = fJob.ticket;
	fChanged.wait(lock, [&] { return fHandOverTicket == ticket || fStop; });
	std::unique_ptr<BBitmap> bitmap = std::move(fHandOver);
	lock.unlock();

	// The worker saw the same stamp before and after; the file may have changed since.
	FileStamp handed;
	if (bitmap == nullptr || !FileStamp::Read(path.c_str(), &handed) || !(handed == now))
		return nullptr;
	return bitmap;
}

size_t
BitmapPrefetcher::KeptBytes() const
{
	std::lock_guard lock(fLock);
	return fCache.Bytes();
}

std::vector<std::string>
BitmapPrefetcher::KeptPaths() const
{
	std::lock_guard lock(fLock);
	return fCache.Paths();
}

void
BitmapPrefetcher::WaitUntilIdle()
{
	std::unique_lock lock(fLock);
	std::string ignored;
	fChanged.wait(lock, [&] { return fStop || (!fJob.active && !_PickJob(&ignored)); });
}

void
BitmapPrefetcher::SetBeforeDecode(DecodeHook hook)
{
	std::lock_guard lock(fLock);
	fBeforeDecode = std::move(hook);
}

bool
BitmapPrefetcher::DecodeClaimed() const
{
	std::lock_guard lock(fLock);
	return fJob.active && fJob.claimed;
}

bool
BitmapPrefetcher::_StartWorker()
{
	if (fWorker.joinable())
		return true;
	if (fWorkerFailed || fStop)
		return false;
	try {
		fWorker = std::thread(&BitmapPrefetcher::_Run, this);
		return true;
	} catch (const std::system_error&) {
		// No thread to be had: images are then decoded when they are asked for.
		fWorkerFailed = true;
		return false;
	}
}

int
BitmapPrefetcher::_Rank(const std::string& path) const
{
	auto found = std::find(fWanted.begin(), fWanted.end(), path);
	return found == fWanted.end() ? int(fWanted.size()) : int(found - fWanted.begin());
}

// The bytes kept for files wanted more than this one.
size_t
BitmapPrefetcher::_KeptBefore(const std::string& path) const
{
	int rank = _Rank(path);
	size_t before = 0;
	for (const std::string& kept : fCache.Paths()) {
		if (_Rank(kept) < rank)
			before += fCache.BytesFor(kept);
	}
	return before;
}

// Whether a bitmap of this size would be kept for the file, beside what is kept for files
// wanted more.
bool
BitmapPrefetcher::_Fits(const std::string& path, size_t bytes) const
{
	return bytes <= fCache.Budget() && _KeptBefore(path) <= fCache.Budget() - bytes;
}

bool
BitmapPrefetcher::_PickJob(std::string* path) const
{
	for (const std::string& wanted : fWanted) {
		if (fCache.Contains(wanted) || Listed(fTried, wanted))
			continue;
		// Photos of one folder tend to be of one size: a decode whose result would likely
		// not be kept beside those wanted more is not begun.
		if (_KeptBefore(wanted) > 0 && !_Fits(wanted, fLastBytes))
			continue;
		*path = wanted;
		return true;
	}
	return false;
}

void
BitmapPrefetcher::_Keep(const std::string& path, const FileStamp& stamp,
	std::unique_ptr<BBitmap> bitmap)
{
	// Room is made by freeing what is wanted less than this file, never more.
	size_t bytes = BitmapCache::BytesOf(*bitmap);
	if (!_Fits(path, bytes))
		return;
	int rank = _Rank(path);
	while (fCache.Bytes() + bytes > fCache.Budget()) {
		std::string least;
		int leastRank = rank;
		for (const std::string& kept : fCache.Paths()) {
			if (_Rank(kept) > leastRank) {
				least = kept;
				leastRank = _Rank(kept);
			}
		}
		if (least.empty())
			return;
		fCache.Erase(least);
	}
	fCache.Put(path, stamp, std::move(bitmap));
}

void
BitmapPrefetcher::SetProber(Prober prober)
{
	std::lock_guard lock(fLock);
	fProber = std::move(prober);
}

void
BitmapPrefetcher::_Run()
{
	setpriority(PRIO_PROCESS, gettid(), kWorkerNice);
	std::unique_lock lock(fLock);
	while (!fStop) {
		std::string path;
		if (!_PickJob(&path)) {
			fChanged.notify_all();
			fWake.wait(lock);
			continue;
		}
		fJob = Job{path, FileStamp(), false, true, false, ++fTickets};
		fTried.push_back(path);
		Preparer prepare = fPrepare;
		Placement placement = fPlacement;
		DecodeHook beforeDecode = fBeforeDecode;
		Prober prober = fProber;
		lock.unlock();

		// The stamp is read before the decode: any change after it makes the two differ.
		FileStamp before;
		bool stamped = FileStamp::Read(path.c_str(), &before);
		lock.lock();
		fJob.stamp = before;
		fJob.stamped = stamped;
		lock.unlock();

		// The header first: a picture large for its file (a few hundred bytes may declare
		// hundreds of megapixels) is not decoded ahead when its decode could not fit.
		bool fits = stamped;
		ImageProbe probe;
		if (fits && prober != nullptr && prober(path.c_str(), &probe) && !probe.reducible) {
			std::lock_guard guard(fLock);
			fits = probe.DecodeBytes() <= fCache.Budget()
				&& _Fits(path, size_t(probe.PictureBytes()));
		}
		if (fits && beforeDecode != nullptr)
			beforeDecode(path);
		std::unique_ptr<BBitmap> bitmap(fits ? fDecoder(path.c_str(), placement) : nullptr);
		FileStamp after;
		if (bitmap != nullptr && (!FileStamp::Read(path.c_str(), &after) || !(after == before)))
			bitmap.reset();
		if (bitmap != nullptr && prepare != nullptr)
			prepare(*bitmap);

		lock.lock();
		if (bitmap != nullptr)
			fLastBytes = BitmapCache::BytesOf(*bitmap);
		if (fJob.claimed) {
			fHandOver = std::move(bitmap);
			fHandOverTicket = fJob.ticket;
		} else if (bitmap != nullptr && Listed(fWanted, path)) {
			_Keep(path, before, std::move(bitmap));
		}
		fJob = Job();
		fChanged.notify_all();
		if (bitmap != nullptr) {
			// Freed outside the lock: unmapping a photo's pixels takes a while.
			lock.unlock();
			bitmap.reset();
			lock.lock();
		}
	}
	fChanged.notify_all();
}

} // namespace BPrivate
