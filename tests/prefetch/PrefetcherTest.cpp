/*
 * Checks a prefetcher that decodes listed image files on a worker thread and hands each bitmap
 * over at most once. The tests write real PNG files, give the paths to Want, wait until the worker
 * is idle, then look at what is kept or call Take. Load plays the ordinary caller, which decodes
 * for itself when Take has nothing. Gate holds the worker inside a decode, so that a test can
 * change the list, the file or the taker at a known moment. Plain colours tell old content from
 * new.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bitmap.h"
#include "BitmapPrefetcher.h"
#include "Entry.h"
#include "FileStamp.h"
#include "TempFolder.h"
#include "TranslationUtils.h"
#include "TranslatorRoster.h"

using BPrivate::BitmapPrefetcher;
using BPrivate::FileStamp;

namespace fs = std::filesystem;

namespace {

// A PNG of one colour (0xRRGGBB), written by the drawing library.
void
WritePng(const fs::path& path, int width, int height, uint32 color)
{
	cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
	cairo_t* cr = cairo_create(surface);
	cairo_set_source_rgb(cr, (color >> 16 & 0xff) / 255.0, (color >> 8 & 0xff) / 255.0,
		(color & 0xff) / 255.0);
	cairo_paint(cr);
	cairo_destroy(cr);
	// This one status is enough: cairo keeps an earlier error in the surface and reports it here.
	// It is saved before the surface is destroyed, so that the surface is released on failure too.
	cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
	cairo_surface_destroy(surface);
	if (status != CAIRO_STATUS_SUCCESS)
		throw std::runtime_error("cannot write " + path.string());
}

// The colour of the first pixel, 0xRRGGBB, or 0xffffffff for no bitmap.
uint32
ColorOf(const BBitmap* bitmap)
{
	if (bitmap == nullptr || !bitmap->IsValid())
		return 0xffffffff;
	uint32 pixel;
	memcpy(&pixel, bitmap->Bits(), sizeof(pixel));
	// The top byte is masked off, so a real pixel gives at most 0xffffff and can't be mistaken for
	// the 0xffffffff that stands for no bitmap.
	return pixel & 0xffffff;
}

size_t
BytesOf(int width, int height)
{
	// BRect edges are inclusive, so 40 by 30 becomes (0, 0, 39, 29). Asking BitmapCache about a
	// real bitmap avoids assuming a row layout here.
	BBitmap bitmap(BRect(0, 0, width - 1, height - 1));
	return BPrivate::BitmapCache::BytesOf(bitmap);
}

BBitmap*
RosterDecode(const char* path)
{
	return BTranslatorRoster::Default()->DecodeFile(path);
}

// What a caller does: the bitmap decoded ahead, or a decode of its own.
std::unique_ptr<BBitmap>
Load(BitmapPrefetcher& prefetcher, const fs::path& path)
{
	// A null from Take is no failure; it leaves the decode to the caller. Only a null after the
	// second step means that the file gives no image.
	std::unique_ptr<BBitmap> bitmap = prefetcher.Take(path);
	if (bitmap == nullptr)
		bitmap.reset(RosterDecode(path.c_str()));
	return bitmap;
}

// A decoder that holds each decode until the test lets it go, and counts them.
class Gate {
public:
	BitmapPrefetcher::Decoder Decoder()
	{
		// The returned function keeps a pointer to this Gate, so the Gate must outlive the
		// prefetcher. The tests declare the gate first, which destroys it last.
		return [this](const char* path) {
			{
				std::unique_lock lock(fLock);
				// The path is recorded before the wait, so WaitForDecodeOf returns while the
				// decode is begun but still held.
				fEntered.push_back(path);
				fChanged.notify_all();
				fChanged.wait(lock, [&] { return fOpen; });
			}
			// The lock is released by now, so a running decode doesn't block Entered or Open.
			return RosterDecode(path);
		};
	}
	void WaitForDecodeOf(const std::string& path)
	{
		std::unique_lock lock(fLock);
		fChanged.wait(lock, [&] {
			return std::find(fEntered.begin(), fEntered.end(), path) != fEntered.end();
		});
	}
	void Open()
	{
		std::lock_guard lock(fLock);
		// Nothing closes the gate again. Opened before the first Want, it holds nothing back and
		// merely records the decodes.
		fOpen = true;
		fChanged.notify_all();
	}
	std::vector<std::string> Entered()
	{
		std::lock_guard lock(fLock);
		return fEntered;
	}

private:
	std::mutex fLock;
	// Serves both directions: the worker waits on it for fOpen, the test for a path in fEntered.
	// Hence notify_all rather than notify_one.
	std::condition_variable fChanged;
	std::vector<std::string> fEntered;
	bool fOpen = false;
};

// Gives each test a fresh folder with five PNGs, p0 to p4. All are 40 by 30, so their bitmaps cost
// the same against a budget, and p<i> has the colour kColors[i].
class Prefetcher : public ::testing::Test {
protected:
	Prefetcher()
	{
		for (int i = 0; i < 5; i++) {
			fPaths.push_back((fs::path(fFolder.Path()) / ("p" + std::to_string(i) + ".png")).string());
			WritePng(fPaths.back(), 40, 30, kColors[i]);
		}
	}

	// Rewrites the file until its stamp shows the change: two writes within one tick of the
	// file system's clock, of the same size, cannot be told apart by a stamp.
	void Rewrite(const std::function<void()>& write, const std::string& path)
	{
		FileStamp before;
		ASSERT_TRUE(FileStamp::Read(path.c_str(), &before));
		// Starting equal to the old stamp makes the loop run at least once. The write may run up
		// to 100 times, 5 ms apart, so it must be repeatable.
		FileStamp after = before;
		for (int attempt = 0; attempt < 100 && after == before; attempt++) {
			if (attempt > 0)
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			write();
			ASSERT_TRUE(FileStamp::Read(path.c_str(), &after));
		}
		ASSERT_FALSE(after == before);
	}

	static constexpr uint32 kColors[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff};
	TempFolder fFolder;
	std::vector<std::string> fPaths;
};

TEST_F(Prefetcher, HandsOverWhatItDecodedAheadOnce)
{
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, RosterDecode);
	prefetcher.Want({fPaths[1], fPaths[0]});
	prefetcher.WaitUntilIdle();
	EXPECT_EQ(prefetcher.KeptPaths(), (std::vector<std::string>{fPaths[1], fPaths[0]}));
	EXPECT_EQ(prefetcher.KeptBytes(), 2 * BytesOf(40, 30));

	std::unique_ptr<BBitmap> bitmap = prefetcher.Take(fPaths[1]);
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(ColorOf(bitmap.get()), kColors[1]);
	EXPECT_EQ(prefetcher.KeptPaths(), std::vector<std::string>{fPaths[0]});
	// Moved out, not copied: a second take has nothing, and the worker does not decode the
	// file again for a list that still names it.
	EXPECT_EQ(prefetcher.Take(fPaths[1]), nullptr);
	// Gives the worker time to finish a second decode of the taken file, had it begun one; the
	// kept list then shows that it didn't.
	prefetcher.WaitUntilIdle();
	EXPECT_EQ(prefetcher.KeptPaths(), std::vector<std::string>{fPaths[0]});
}

TEST_F(Prefetcher, EachBitmapIsPreparedOnTheWorkerBeforeItIsKept)
{
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, RosterDecode);
	std::mutex lock;
	std::vector<BRect> prepared;
	std::thread::id caller = std::this_thread::get_id();
	bool onCaller = false;
	// The callback runs on the worker and writes the test's locals, hence the mutex. The locals
	// are read only after WaitUntilIdle.
	prefetcher.Want({fPaths[2], fPaths[3]}, [&](const BBitmap& bitmap) {
		std::lock_guard guard(lock);
		prepared.push_back(bitmap.Bounds());
		onCaller = onCaller || std::this_thread::get_id() == caller;
	});
	prefetcher.WaitUntilIdle();
	std::lock_guard guard(lock);
	// Both files are 40 by 30, so this proves one call for each bitmap but not their order.
	EXPECT_EQ(prepared, (std::vector<BRect>{BRect(0, 0, 39, 29), BRect(0, 0, 39, 29)}));
	EXPECT_FALSE(onCaller);
	EXPECT_NE(prefetcher.Take(fPaths[2]), nullptr);
}

TEST_F(Prefetcher, AFileChangedOnDiskGivesItsNewContent)
{
	struct Change {
		const char* name;
		std::function<void(const std::string& path, const fs::path& folder)> apply;
	};
	const Change changes[] = {
		{"rewritten in place", [](const std::string& path, const fs::path&) {
			WritePng(path, 40, 30, 0x808080);
		}},
		{"rewritten in place, another size", [](const std::string& path, const fs::path&) {
			WritePng(path, 41, 30, 0x808080);
		}},
		{"replaced by rename", [](const std::string& path, const fs::path& folder) {
			fs::path fresh = folder / "fresh.png";
			WritePng(fresh, 40, 30, 0x808080);
			fs::rename(fresh, path);
		}},
		{"a link turned to another file", [](const std::string& path, const fs::path& folder) {
			fs::path target = folder / "target.png";
			WritePng(target, 40, 30, 0x808080);
			fs::path link = folder / "link.png";
			fs::create_symlink(target, link);
			// Renaming moves the link itself over the image, so the path now leads to target.png.
			// It also uses up link.png, which lets create_symlink succeed if Rewrite repeats the
			// change.
			fs::rename(link, path);
		}},
	};
	for (const Change& change : changes) {
		SCOPED_TRACE(change.name);
		TempFolder folder;
		std::string path = (fs::path(folder.Path()) / "image.png").string();
		WritePng(path, 40, 30, 0xff0000);

		BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, RosterDecode);
		prefetcher.Want({path});
		prefetcher.WaitUntilIdle();
		// Without this check the test could pass with nothing decoded ahead, since Load would read
		// the new file by itself.
		ASSERT_EQ(prefetcher.KeptPaths(), std::vector<std::string>{path});
		Rewrite([&] { change.apply(path, fs::path(folder.Path())); }, path);

		std::unique_ptr<BBitmap> bitmap = Load(prefetcher, path);
		EXPECT_EQ(ColorOf(bitmap.get()), 0x808080u);
		// The outdated bitmap is not just refused by Take but also dropped, so it stops counting
		// against the budget.
		EXPECT_EQ(prefetcher.KeptBytes(), 0u);
	}
}

TEST_F(Prefetcher, ARemovedFileGivesNothing)
{
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, RosterDecode);
	prefetcher.Want({fPaths[0]});
	prefetcher.WaitUntilIdle();
	fs::remove(fPaths[0]);
	// Null takes two steps: Take must refuse the bitmap of the removed file, and the decode that
	// follows must fail as well.
	EXPECT_EQ(Load(prefetcher, fPaths[0]), nullptr);
	EXPECT_EQ(prefetcher.KeptBytes(), 0u);
}

TEST_F(Prefetcher, TheDefaultServesGetBitmapWithTheCurrentContent)
{
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(fPaths[2].c_str(), &ref), B_OK);
	BTranslationUtils::PrefetchBitmaps(&ref, 1);
	BitmapPrefetcher::Default().WaitUntilIdle();
	EXPECT_EQ(BitmapPrefetcher::Default().KeptPaths(), std::vector<std::string>{fPaths[2]});
	std::string path = fPaths[2];
	Rewrite([&] {
		fs::path fresh = fs::path(fFolder.Path()) / "fresh.png";
		WritePng(fresh, 40, 30, 0x123456);
		fs::rename(fresh, path);
	}, path);
	std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap(&ref));
	EXPECT_EQ(ColorOf(bitmap.get()), 0x123456u);

	BTranslationUtils::PrefetchBitmaps(&ref, 1);
	BitmapPrefetcher::Default().WaitUntilIdle();
	bitmap.reset(BTranslationUtils::GetBitmap(&ref));
	EXPECT_EQ(ColorOf(bitmap.get()), 0x123456u);
	// The default prefetcher is shared by the whole process, so an empty list clears it before
	// other tests use it.
	BTranslationUtils::PrefetchBitmaps(nullptr, 0);
	EXPECT_EQ(BitmapPrefetcher::Default().KeptBytes(), 0u);
}

TEST_F(Prefetcher, ACallerTakesOverTheDecodeOfTheSameContent)
{
	Gate gate;
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, gate.Decoder());
	prefetcher.Want({fPaths[1]});
	gate.WaitForDecodeOf(fPaths[1]);

	// The async policy forces a real thread. A deferred call would not start, and wait_for would
	// report deferred instead of timeout.
	auto taken = std::async(std::launch::async, [&] { return prefetcher.Take(fPaths[1]); });
	// The caller waits for that decode rather than starting one of its own.
	EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
	gate.Open();
	std::unique_ptr<BBitmap> bitmap = taken.get();
	EXPECT_EQ(ColorOf(bitmap.get()), kColors[1]);
	EXPECT_EQ(gate.Entered(), std::vector<std::string>{fPaths[1]});
	prefetcher.WaitUntilIdle();
	EXPECT_EQ(prefetcher.KeptBytes(), 0u);
}

TEST_F(Prefetcher, ACallerNeverWaitsForTheDecodeOfAnotherFile)
{
	Gate gate;
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, gate.Decoder());
	prefetcher.Want({fPaths[1], fPaths[2]});
	gate.WaitForDecodeOf(fPaths[1]);

	// Another file, and the same file with new content, are the caller's own to decode.
	EXPECT_EQ(prefetcher.Take(fPaths[2]), nullptr);
	Rewrite([&] { WritePng(fPaths[1], 40, 31, 0x808080); }, fPaths[1]);
	EXPECT_EQ(prefetcher.Take(fPaths[1]), nullptr);
	gate.Open();
	prefetcher.WaitUntilIdle();
	// Both were taken off the list; what the worker finished for them is not kept.
	EXPECT_EQ(prefetcher.KeptBytes(), 0u);
	// The second file was taken off the list while the worker was held in the first, so its decode
	// never began.
	EXPECT_EQ(gate.Entered(), std::vector<std::string>{fPaths[1]});
}

TEST_F(Prefetcher, ADecodeOfAFileThatChangesMeanwhileIsDropped)
{
	std::string path = fPaths[0];
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, [&](const char* file) {
		// The decode comes before the rewrite, so the worker ends up with a bitmap of content the
		// file no longer has.
		BBitmap* bitmap = RosterDecode(file);
		Rewrite([&] { WritePng(path, 40, 30, 0x808080); }, path);
		return bitmap;
	});
	prefetcher.Want({path});
	prefetcher.WaitUntilIdle();
	EXPECT_EQ(prefetcher.KeptBytes(), 0u);
	EXPECT_EQ(ColorOf(Load(prefetcher, path).get()), 0x808080u);
}

TEST_F(Prefetcher, ANewListDropsWhatTheOldOneKept)
{
	Gate gate;
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, gate.Decoder());
	gate.Open();
	prefetcher.Want({fPaths[0], fPaths[1]});
	prefetcher.WaitUntilIdle();
	prefetcher.Want({fPaths[1], fPaths[2]});
	prefetcher.WaitUntilIdle();
	EXPECT_EQ(prefetcher.KeptPaths(), (std::vector<std::string>{fPaths[1], fPaths[2]}));
	prefetcher.Want({});
	// Checked without waiting for the worker: Want drops what the new list doesn't name before it
	// returns.
	EXPECT_EQ(prefetcher.KeptBytes(), 0u);
	// What was kept for both lists was decoded once.
	EXPECT_EQ(gate.Entered(), (std::vector<std::string>{fPaths[0], fPaths[1], fPaths[2]}));
}

TEST_F(Prefetcher, AListChangedDuringADecodeDropsItsResult)
{
	Gate gate;
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, gate.Decoder());
	prefetcher.Want({fPaths[0]});
	gate.WaitForDecodeOf(fPaths[0]);
	// The worker is still held in the decode of the first file, which the new list no longer
	// names. After the gate opens that result is discarded and the worker goes on to the new
	// entry.
	prefetcher.Want({fPaths[3]});
	gate.Open();
	prefetcher.WaitUntilIdle();
	EXPECT_EQ(prefetcher.KeptPaths(), std::vector<std::string>{fPaths[3]});
}

TEST_F(Prefetcher, TheBudgetHoldsAndTheMostWantedStay)
{
	size_t one = BytesOf(40, 30);
	// Room for two and a half bitmaps: two fit, a third would need 3 against 2.5, so the last two
	// of the four files are not kept.
	BitmapPrefetcher prefetcher(2 * one + one / 2, RosterDecode);
	prefetcher.Want({fPaths[4], fPaths[3], fPaths[2], fPaths[1]});
	prefetcher.WaitUntilIdle();
	EXPECT_EQ(prefetcher.KeptPaths(), (std::vector<std::string>{fPaths[4], fPaths[3]}));
	EXPECT_LE(prefetcher.KeptBytes(), prefetcher.Budget());

	// A more wanted file pushes out a less wanted one, never the other way round.
	prefetcher.Want({fPaths[0], fPaths[4], fPaths[3]});
	prefetcher.WaitUntilIdle();
	// The paths come in the order they were kept, not in list order. The fifth file stayed from
	// the first list, and the first file came later, pushing out the fourth, which is now the
	// least wanted.
	EXPECT_EQ(prefetcher.KeptPaths(), (std::vector<std::string>{fPaths[4], fPaths[0]}));
	EXPECT_LE(prefetcher.KeptBytes(), prefetcher.Budget());

	// An image larger than the whole budget is never kept.
	std::string large = (fs::path(fFolder.Path()) / "large.png").string();
	// 200 by 100 is 20000 pixels against 1200 in a small image, far beyond a budget of two and a
	// half small ones.
	WritePng(large, 200, 100, 0x808080);
	prefetcher.Want({large});
	prefetcher.WaitUntilIdle();
	EXPECT_EQ(prefetcher.KeptBytes(), 0u);
}

TEST_F(Prefetcher, UndecodableFilesAreTriedOncePerList)
{
	std::string broken = (fs::path(fFolder.Path()) / "broken.png").string();
	{
		FILE* file = fopen(broken.c_str(), "w");
		ASSERT_NE(file, nullptr);
		fputs("\x89PNG\r\n\x1a\n not really", file);
		fclose(file);
	}
	// Atomic because the worker counts and the test thread reads.
	std::atomic<int> decodes = 0;
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, [&](const char* path) {
		decodes++;
		return RosterDecode(path);
	});
	prefetcher.Want({broken, "/nonexistent/file.png"});
	prefetcher.WaitUntilIdle();
	// Two paths but one decode: the missing file never reaches the decoder, and the broken one is
	// not tried again after failing. The Load below calls RosterDecode directly and leaves this
	// count alone.
	EXPECT_EQ(decodes, 1);
	EXPECT_EQ(prefetcher.KeptBytes(), 0u);
	EXPECT_EQ(Load(prefetcher, broken), nullptr);
}

} // namespace
