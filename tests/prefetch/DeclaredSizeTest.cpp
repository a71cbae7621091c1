// Decoding ahead reads each neighbour's header first, in the helpers, and does not begin a
// decode that could not fit its budget; such a file is decoded when it is shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapPrefetcher.h"
#include "BombFixtures.h"
#include "DecoderPool.h"
#include "Display.h"
#include "GraphicView.h"
#include "HelperWatch.h"
#include "TranslatorRoster.h"

#include "../view/TestTree.h"
#include "../view/ViewerWindow.h"

using namespace vimb_test;
using BPrivate::BitmapPrefetcher;
using BPrivate::ImageProbe;

namespace {

constexpr size_t kMiB = size_t(1) << 20;

void
WriteBytes(const fs::path& path, const std::vector<uint8>& bytes)
{
	fs::create_directories(path.parent_path());
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
	if (!out)
		throw std::runtime_error("cannot write " + path.string());
}

// The paths decoded, in order.
class DecodeLog {
public:
	BitmapPrefetcher::Decoder Decoder()
	{
		return [this](const char* path) {
			{
				std::lock_guard lock(fLock);
				fPaths.push_back(path);
			}
			return BTranslatorRoster::Default()->DecodeFile(path);
		};
	}
	std::vector<std::string> Paths()
	{
		std::lock_guard lock(fLock);
		return fPaths;
	}

private:
	std::mutex fLock;
	std::vector<std::string> fPaths;
};

class DeclaredSize : public ::testing::Test {
protected:
	static void SetUpTestSuite() { BPrivate::UseHeadlessDisplay(); }

	DeclaredSize()
	{
		fGiant = fHome.Root() / "pics" / "b-giant.bmp";
		fSmall = fHome.Root() / "pics" / "a-small.png";
		WritePng(fSmall, 60, 60, {10, 200, 30});
		WriteBytes(fGiant, fixtures::DeclaredGiantBMP());
	}

	FreshHome fHome;
	fs::path fGiant;
	fs::path fSmall;
};

TEST_F(DeclaredSize, ThisProgramDecodesInTheBuildsHelpers)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "the sanitizer builds decode in process";
#endif
	std::unique_ptr<BBitmap> bitmap(BTranslatorRoster::Default()->DecodeFile(fSmall.c_str()));
	ASSERT_NE(bitmap, nullptr);
	EXPECT_GE(bitmap->SharedPixels(), 0);
	ASSERT_NE(BTranslatorRoster::Default()->Decoders(), nullptr);
	EXPECT_FALSE(BTranslatorRoster::Default()->Decoders()->Processes().empty());
}

TEST_F(DeclaredSize, TheHelpersReadTheHeader)
{
	ImageProbe probe;
	ASSERT_TRUE(BTranslatorRoster::Default()->ProbeFile(fGiant.c_str(), &probe));
	EXPECT_EQ(probe.width, 2554);
	EXPECT_EQ(probe.height, 64883);
	EXPECT_FALSE(probe.reducible);
	EXPECT_GT(probe.DecodeBytes(), BitmapPrefetcher::kDefaultBudget);
	ASSERT_TRUE(BTranslatorRoster::Default()->ProbeFile(fSmall.c_str(), &probe));
	EXPECT_EQ(probe.width, 60);
	EXPECT_FALSE(BTranslatorRoster::Default()->ProbeFile((fHome.Root() / "none").c_str(),
		&probe));
}

TEST_F(DeclaredSize, ADecodeThatCannotFitTheBudgetIsNotBegun)
{
	DecodeLog log;
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, log.Decoder());
	prefetcher.SetProber([](const char* path, ImageProbe* probe) {
		return BTranslatorRoster::Default()->ProbeFile(path, probe);
	});
	prefetcher.Want({fGiant.string(), fSmall.string()});
	prefetcher.WaitUntilIdle();
	EXPECT_EQ(log.Paths(), std::vector<std::string>{fSmall.string()});
	EXPECT_EQ(prefetcher.KeptPaths(), std::vector<std::string>{fSmall.string()});
	// Asked for, it is not there: the caller decodes it, and it shows.
	EXPECT_EQ(prefetcher.Take(fGiant.string()), nullptr);
	std::unique_ptr<BBitmap> shown(BTranslatorRoster::Default()->DecodeFile(fGiant.c_str()));
	ASSERT_NE(shown, nullptr);
	EXPECT_EQ(shown->Bounds(), BRect(0, 0, 2553, 64882));

	// Without the header read first, the same list begins it.
	DecodeLog unread;
	BitmapPrefetcher blind(BitmapPrefetcher::kDefaultBudget, unread.Decoder());
	blind.Want({fGiant.string()});
	blind.WaitUntilIdle();
	EXPECT_EQ(unread.Paths(), std::vector<std::string>{fGiant.string()});
}

// The viewer showing a small picture whose neighbour is the giant: nothing is decoded ahead
// for the neighbour, and the viewer and its helpers stay small; stepping to it shows it.
TEST_F(DeclaredSize, BesideAShownImageNothingIsDecodedAheadForIt)
{
	std::mutex lock;
	std::vector<std::string> begun;
	BitmapPrefetcher::Default().SetBeforeDecode([&](const std::string& path) {
		std::lock_guard guard(lock);
		begun.push_back(path);
	});
	BTranslatorRoster* roster = BTranslatorRoster::Default();
	// What this process holds already (earlier tests in it may have shown the giant).
	size_t before = helper_watch::Resident(getpid());
	size_t peak;
	size_t largestHelper;
	{
		helper_watch::MemoryWatch watch([roster] {
			return roster->Decoders() != nullptr ? roster->Decoders()->Processes()
				: std::vector<pid_t>();
		});
		ViewerWindow viewer(RefFor(fHome.Root() / "pics"));
		EXPECT_EQ(viewer.Title(), fSmall.string());
		BitmapPrefetcher::Default().WaitUntilIdle();
		EXPECT_EQ(BitmapPrefetcher::Default().KeptPaths(), std::vector<std::string>{});
		peak = watch.Stop();
		largestHelper = watch.LargestHelper();
		{
			std::lock_guard guard(lock);
			EXPECT_EQ(std::count(begun.begin(), begun.end(), fGiant.string()), 0);
		}
		viewer.Key("\x1d");
		EXPECT_EQ(viewer.Title(), fGiant.string());
		EXPECT_TRUE(viewer.WithView([](GraphicView* view) { return view->Bitmap() != nullptr; }));
	}
	BitmapPrefetcher::Default().SetBeforeDecode(nullptr);
	RecordProperty("peak_megabytes", int(peak / kMiB));
	RecordProperty("largest_helper_megabytes", int(largestHelper / kMiB));
	// The picture alone would be 663 MB.
	EXPECT_LT(largestHelper, 200 * kMiB);
	EXPECT_LT(peak, before + 600 * kMiB);
}

} // namespace
