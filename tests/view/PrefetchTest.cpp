#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BitmapPrefetcher.h"
#include "Constants.h"
#include "GraphicView.h"
#include "HeadlessHooks.h"

#include "TestTree.h"
#include "ViewerWindow.h"

using namespace vimb_test;
using BPrivate::BitmapPrefetcher;

namespace {

const char kRight[] = "\x1d";
const char kLeft[] = "\x1c";
const char kDown[] = "\x1f";

// The colour of the shown image's first pixel.
Rgb
ShownColor(ViewerWindow& viewer)
{
	return viewer.WithView([](GraphicView* view) {
		const BBitmap* bitmap = view->Bitmap();
		EXPECT_NE(bitmap, nullptr);
		return bitmap != nullptr ? PixelAt(*bitmap, 0, 0) : Rgb{1, 2, 3};
	});
}

class ViewPrefetch : public ::testing::Test {
protected:
	ViewPrefetch() : fTree(fHome.Root()) {}
	~ViewPrefetch() override { BitmapPrefetcher::Default().WaitUntilIdle(); }

	std::string Pic(const char* name) const { return (fTree.pics / name).string(); }
	std::vector<std::string> Kept()
	{
		BitmapPrefetcher::Default().WaitUntilIdle();
		return BitmapPrefetcher::Default().KeptPaths();
	}

	FreshHome fHome;
	ImageTree fTree;
};

TEST_F(ViewPrefetch, TheNextImageAndTheOneJustLeftAreKept)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	EXPECT_EQ(Kept(), std::vector<std::string>{Pic("b.png")});
	viewer.Key(kRight);
	EXPECT_EQ(Kept(), (std::vector<std::string>{Pic("c.png"), Pic("a.png")}));
	viewer.Key(kRight);
	viewer.Key(kLeft);
	// Going back, the direction of travel is backwards.
	EXPECT_EQ(viewer.Title(), Pic("b.png"));
	EXPECT_EQ(Kept(), (std::vector<std::string>{Pic("a.png"), Pic("c.png")}));
	EXPECT_EQ(ShownColor(viewer), (Rgb{0, 255, 0}));
}

// Holds every decode ahead of the default prefetcher until it is let through, so that a test
// knows a decode is under way when its key comes.
class HeldDecodes {
public:
	HeldDecodes()
	{
		BitmapPrefetcher::Default().SetBeforeDecode(
			[gate = fGate](const std::string& path) { gate->Hold(path); });
	}
	~HeldDecodes()
	{
		BitmapPrefetcher::Default().SetBeforeDecode(nullptr);
		fGate->Open();
	}

	// Waits until the worker is held before decoding path, letting through any other decode
	// it comes to first.
	bool WaitForDecoding(const std::string& path) { return fGate->WaitFor(path); }
	void LetThrough() { fGate->LetThrough(); }

private:
	struct Gate {
		std::mutex lock;
		std::condition_variable changed;
		std::string held;
		int passes = 0;
		bool open = false;

		void Hold(const std::string& path)
		{
			std::unique_lock guard(lock);
			held = path;
			changed.notify_all();
			// Bounded, so that a failed test cannot keep the worker for good.
			changed.wait_for(guard, std::chrono::seconds(10), [&] { return open || passes > 0; });
			if (passes > 0)
				passes--;
			held.clear();
			changed.notify_all();
		}
		bool WaitFor(const std::string& path)
		{
			std::unique_lock guard(lock);
			auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
			while (held != path) {
				if (!held.empty() && passes == 0) {
					passes++;
					changed.notify_all();
				}
				if (changed.wait_until(guard, deadline) == std::cv_status::timeout)
					return held == path;
			}
			return true;
		}
		void LetThrough()
		{
			std::lock_guard guard(lock);
			passes++;
			changed.notify_all();
		}
		void Open()
		{
			std::lock_guard guard(lock);
			open = true;
			changed.notify_all();
		}
	};

	std::shared_ptr<Gate> fGate = std::make_shared<Gate>();
};

TEST_F(ViewPrefetch, StepsDuringDecodingAheadShowTheRightImages)
{
	const Rgb colors[] = { {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0} };
	fs::path folder = fHome.Root() / "large";
	auto path = [&](int i) { return (folder / ("l" + std::to_string(i) + ".png")).string(); };
	for (int i = 0; i < 4; i++)
		WritePng(path(i), 1600, 1200, colors[i]);

	HeldDecodes held;
	ViewerWindow viewer(RefFor(folder));
	// Each step goes to the image whose decode ahead is under way: the view takes over that
	// decode, and shows what it gives.
	auto step = [&](const char* key, int to) {
		SCOPED_TRACE(testing::Message() << (key == kRight ? "forward to " : "back to ") << to);
		ASSERT_TRUE(held.WaitForDecoding(path(to)));
		Headless::SendKey(viewer.Window(), key);
		EXPECT_TRUE(WaitFor([] { return BitmapPrefetcher::Default().DecodeClaimed(); }))
			<< "the step did not wait for the decode under way";
		held.LetThrough();
		ASSERT_TRUE(viewer.Idle());
		EXPECT_EQ(viewer.Title(), path(to));
		EXPECT_EQ(ShownColor(viewer), colors[to]);
	};
	for (int round = 0; round < 3; round++) {
		for (int i = 1; i < 4; i++)
			step(kRight, i);
		for (int i = 2; i >= 0; i--)
			step(kLeft, i);
	}
}

TEST_F(ViewPrefetch, AnImageChangedOnDiskShowsItsNewContent)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	ASSERT_EQ(Kept(), std::vector<std::string>{Pic("b.png")});
	// Replaced by rename with a picture of another size, so that its stamp differs for sure.
	WritePng(fTree.tree / "new.png", 31, 20, {9, 99, 199});
	fs::rename(fTree.tree / "new.png", Pic("b.png"));
	viewer.Key(kRight);
	EXPECT_EQ(ShownColor(viewer), (Rgb{9, 99, 199}));

	ASSERT_EQ(Kept(), (std::vector<std::string>{Pic("c.png"), Pic("a.png")}));
	WritePng(Pic("c.png"), 32, 20, {7, 77, 177});
	viewer.Key(kRight);
	EXPECT_EQ(ShownColor(viewer), (Rgb{7, 77, 177}));
}

TEST_F(ViewPrefetch, AFolderChangeDropsWhatWasDecodedAhead)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	viewer.Key(kRight);
	ASSERT_EQ(Kept(), (std::vector<std::string>{Pic("c.png"), Pic("a.png")}));
	viewer.Key(kDown);
	EXPECT_EQ(viewer.Title(), (fTree.zeta / "y.png").string());
	EXPECT_EQ(Kept(), std::vector<std::string>{(fTree.zeta / "z.png").string()});

	// A folder without images keeps nothing of the one left.
	viewer.Post(PARENT_DIRECTORY);
	EXPECT_EQ(viewer.Title(), ImageTree::NoImage(fTree.tree));
	EXPECT_EQ(Kept(), std::vector<std::string>{});
}

TEST_F(ViewPrefetch, ASortChangeKeepsOnlyTheNewNeighbours)
{
	// By size the order turns round: e is the largest, a the smallest.
	ViewerWindow viewer(RefFor(fTree.pics));
	viewer.Key(kRight);
	viewer.Key(kRight);
	ASSERT_EQ(Kept(), (std::vector<std::string>{Pic("d.png"), Pic("b.png")}));
	std::vector<fs::path> bySize;
	for (const char* name : { "a.png", "b.png", "c.png", "d.png", "e.png" })
		bySize.push_back(fTree.pics / name);
	std::stable_sort(bySize.begin(), bySize.end(),
		[](const fs::path& a, const fs::path& b) { return fs::file_size(a) < fs::file_size(b); });
	viewer.Post(SORT_BY_SIZE);
	EXPECT_EQ(viewer.Title(), bySize[0].string());
	EXPECT_EQ(Kept(), std::vector<std::string>{bySize[1].string()});
}

// Photos larger than the window, drawn scaled: what drawing keeps of the image just left is
// what a step back shows, its pixels decoded again only when something needs them.
class ViewPrefetchScaled : public ViewPrefetch {
protected:
	ViewPrefetchScaled()
	{
		for (int i = 0; i < 4; i++)
			WriteStripedPng(Photo(i), 1600, 1200, kColors[i], kWhite);
	}

	fs::path Photo(int i) const { return fHome.Root() / "photos" / ("s" + std::to_string(i) + ".png"); }

	// Shows the second photo scaled, steps on and back to it; returns what the window showed
	// of it the first time.
	std::unique_ptr<BBitmap> StepOnAndBack(ViewerWindow& viewer)
	{
		viewer.Post(SCALE);
		viewer.Key(kRight);
		BitmapPrefetcher::Default().WaitUntilIdle();
		std::unique_ptr<BBitmap> seen = Headless::Pixels(viewer.Window());
		viewer.Key(kRight);
		BitmapPrefetcher::Default().WaitUntilIdle();
		viewer.Key(kLeft);
		EXPECT_EQ(viewer.Title(), Photo(1).string());
		return seen;
	}

	bool ShownHasPixels(ViewerWindow& viewer)
	{
		return viewer.WithView([](GraphicView* view) {
			return view->Bitmap() != nullptr && view->Bitmap()->HasPixels();
		});
	}

	Rgb ShownPixel(ViewerWindow& viewer, int x)
	{
		return viewer.WithView([x](GraphicView* view) {
			const BBitmap* bitmap = view->Bitmap();
			return bitmap != nullptr ? PixelAt(*bitmap, x, 0) : Rgb{1, 2, 3};
		});
	}

	static constexpr Rgb kColors[] = { {255, 0, 0}, {0, 0, 255}, {0, 160, 0}, {255, 255, 0} };
	static constexpr Rgb kWhite = {255, 255, 255};
};

TEST_F(ViewPrefetchScaled, AStepBackShowsWhatWasDrawnAndBringsThePixelsBackWhenNeeded)
{
	ViewerWindow viewer(RefFor(Photo(0).parent_path()));
	std::unique_ptr<BBitmap> seen = StepOnAndBack(viewer);
	EXPECT_FALSE(ShownHasPixels(viewer));
	std::unique_ptr<BBitmap> shown = Headless::Pixels(viewer.Window());
	ASSERT_NE(seen, nullptr);
	ASSERT_NE(shown, nullptr);
	ASSERT_EQ(shown->BitsLength(), seen->BitsLength());
	EXPECT_EQ(memcmp(shown->Bits(), seen->Bits(), size_t(seen->BitsLength())), 0);

	// At its own size the photo needs its pixels: the stripes are there again.
	viewer.Post(ORIGINAL_SIZE);
	EXPECT_TRUE(ShownHasPixels(viewer));
	EXPECT_EQ(ShownPixel(viewer, 0), kColors[1]);
	EXPECT_EQ(ShownPixel(viewer, 1), kWhite);
}

TEST_F(ViewPrefetchScaled, AFileChangedWhileLeftOrShownReducedShowsItsNewContent)
{
	// Changed after it was left: the step back decodes the new content.
	{
		ViewerWindow viewer(RefFor(Photo(0).parent_path()));
		viewer.Post(SCALE);
		viewer.Key(kRight);
		viewer.Key(kRight);
		BitmapPrefetcher::Default().WaitUntilIdle();
		WritePng(fHome.Root() / "new.png", 1500, 1200, {9, 99, 199});
		fs::rename(fHome.Root() / "new.png", Photo(1));
		viewer.Key(kLeft);
		EXPECT_EQ(ShownPixel(viewer, 0), (Rgb{9, 99, 199}));
	}
	WriteStripedPng(Photo(1), 1600, 1200, kColors[1], kWhite);
	// Changed while shown from what was drawn: what is decoded when the pixels are needed is
	// the new content, never the reduced picture enlarged; another size takes over the new
	// bounds.
	for (int width : {1600, 1500}) {
		SCOPED_TRACE(width);
		WriteStripedPng(Photo(1), 1600, 1200, kColors[1], kWhite);
		ViewerWindow viewer(RefFor(Photo(0).parent_path()));
		StepOnAndBack(viewer);
		ASSERT_FALSE(ShownHasPixels(viewer));
		WritePng(fHome.Root() / "new.png", width, 1200, {9, 99, 199});
		fs::rename(fHome.Root() / "new.png", Photo(1));
		viewer.Post(ORIGINAL_SIZE);
		EXPECT_TRUE(ShownHasPixels(viewer));
		EXPECT_EQ(ShownPixel(viewer, 0), (Rgb{9, 99, 199}));
		EXPECT_EQ(ShownPixel(viewer, 1), (Rgb{9, 99, 199}));
		EXPECT_EQ(viewer.WithView([](GraphicView* view) {
			return view->Bitmap()->Bounds().IntegerWidth() + 1;
		}), width);
	}
}

TEST_F(ViewPrefetch, ClosingTheWindowFreesWhatWasDecodedAhead)
{
	{
		ViewerWindow viewer(RefFor(fTree.pics));
		viewer.Key(kRight);
		ASSERT_FALSE(Kept().empty());
	}
	EXPECT_EQ(Kept(), std::vector<std::string>{});
	EXPECT_EQ(BitmapPrefetcher::Default().KeptBytes(), 0u);
}

} // namespace
