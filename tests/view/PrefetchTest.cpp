#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BitmapPrefetcher.h"
#include "Constants.h"
#include "GraphicView.h"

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

TEST_F(ViewPrefetch, StepsDuringDecodingAheadShowTheRightImages)
{
	// Large enough that a decode ahead is still running when the next key comes.
	const Rgb colors[] = { {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0} };
	fs::path folder = fHome.Root() / "large";
	for (int i = 0; i < 4; i++)
		WritePng(folder / ("l" + std::to_string(i) + ".png"), 1600, 1200, colors[i]);

	ViewerWindow viewer(RefFor(folder));
	for (int round = 0; round < 3; round++) {
		for (int i = 1; i < 4; i++) {
			viewer.Key(kRight);
			EXPECT_EQ(ShownColor(viewer), colors[i]) << "forward " << i;
		}
		for (int i = 2; i >= 0; i--) {
			viewer.Key(kLeft);
			EXPECT_EQ(ShownColor(viewer), colors[i]) << "back " << i;
		}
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
