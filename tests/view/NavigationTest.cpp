#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "Constants.h"
#include "FileCollector.h"
#include "GraphicView.h"
#include "HeadlessHooks.h"

#include "TestTree.h"
#include "ViewerWindow.h"

using namespace vimb_test;

namespace {

const char kRight[] = "\x1d";
const char kLeft[] = "\x1c";
const char kUp[] = "\x1e";
const char kDown[] = "\x1f";
const char kHome[] = "\x01";
const char kEnd[] = "\x04";

// The sub-folders of a folder in the order the file system lists them.
std::vector<std::string>
ListedFolders(const fs::path& folder)
{
	std::vector<std::string> names;
	DIR* dir = opendir(folder.c_str());
	if (dir == nullptr)
		return names;
	while (struct dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name != "." && name != ".." && fs::is_directory(folder / name))
			names.push_back(name);
	}
	closedir(dir);
	return names;
}

class ViewNavigation : public ::testing::Test {
protected:
	ViewNavigation() : fTree(fHome.Root()) {}

	std::string Pic(const char* name) const { return (fTree.pics / name).string(); }

	// Keys in turn, each checked against the title it leads to.
	void Walk(ViewerWindow& viewer,
		const std::vector<std::pair<const char*, std::string>>& steps, uint32 modifiers = 0)
	{
		int index = 0;
		for (const auto& [key, title] : steps) {
			SCOPED_TRACE(testing::Message() << "step " << index++);
			viewer.Key(key, modifiers);
			EXPECT_EQ(viewer.Title(), title);
		}
	}

	FreshHome fHome;
	ImageTree fTree;
};

TEST_F(ViewNavigation, ImagesStopAtEitherEnd)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	EXPECT_EQ(viewer.Title(), Pic("a.png"));
	Walk(viewer, {
		{ kLeft, Pic("a.png") },
		{ kRight, Pic("b.png") },
		{ kRight, Pic("c.png") },
		{ kRight, Pic("d.png") },
		{ kRight, Pic("e.png") },
		{ kRight, Pic("e.png") },
		{ kLeft, Pic("d.png") },
		{ kEnd, Pic("e.png") },
		{ kHome, Pic("a.png") },
		{ kLeft, Pic("a.png") },
		{ kRight, Pic("b.png") },
	});
}

TEST_F(ViewNavigation, SiblingFoldersInNameOrder)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	Walk(viewer, {
		{ kDown, (fTree.zeta / "y.png").string() },
		// zeta is the last sibling.
		{ kDown, (fTree.zeta / "y.png").string() },
		{ kRight, (fTree.zeta / "z.png").string() },
		// Back lands on the last image of the folder before.
		{ kUp, Pic("e.png") },
		{ kUp, (fTree.alpha / "q.png").string() },
		// alpha is the first sibling.
		{ kUp, (fTree.alpha / "q.png").string() },
		{ kLeft, (fTree.alpha / "p.png").string() },
		// Right after a folder switch the collector starts over.
		{ kDown, Pic("a.png") },
	});
}

TEST_F(ViewNavigation, ParentAndChildFolders)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	viewer.Key(kRight);
	Walk(viewer, {
		{ kDown, (fTree.inner / "m.png").string() },
		// inner has no sub-folder.
		{ kDown, (fTree.inner / "m.png").string() },
		// The parent's first image, not the one next to the folder left.
		{ kUp, Pic("a.png") },
		// tree holds no image: its title says so and the old image stays.
		{ kUp, ImageTree::NoImage(fTree.tree) },
	}, B_CONTROL_KEY);
	EXPECT_NE(viewer.WithView([](GraphicView* view) { return view->Bitmap(); }), nullptr);

	// Image keys do nothing in a folder without images; folder keys go on from it.
	Walk(viewer, {
		{ kRight, ImageTree::NoImage(fTree.tree) },
		{ kHome, ImageTree::NoImage(fTree.tree) },
		{ kEnd, ImageTree::NoImage(fTree.tree) },
	});
	viewer.Key(kDown, B_CONTROL_KEY);
	std::string first = ListedFolders(fTree.tree).front();
	const char* expected = first == "alpha" ? "p.png" : first == "pics" ? "a.png" : "y.png";
	EXPECT_EQ(viewer.Title(), (fTree.tree / first / expected).string());
}

TEST_F(ViewNavigation, FolderWithoutImagesKeepsTheOldImage)
{
	fs::path row = fHome.Root() / "row";
	WritePng(row / "1-one" / "a.png", 50, 50, {255, 0, 0});
	fs::create_directories(row / "2-two" / "deeper");
	WriteText(row / "2-two" / "readme.txt", "no images here");
	WritePng(row / "3-three" / "b.png", 50, 50, {0, 0, 255});

	ViewerWindow viewer(RefFor(row / "1-one"), BRect(10, 10, 109, 109));
	viewer.Key(kDown);
	EXPECT_EQ(viewer.Title(), ImageTree::NoImage(row / "2-two"));
	std::unique_ptr<BBitmap> pixels = Headless::Pixels(viewer.Window());
	ASSERT_NE(pixels, nullptr);
	EXPECT_EQ(PixelAt(*pixels, 50, 50), (Rgb{255, 0, 0}));

	viewer.Key(kDown);
	EXPECT_EQ(viewer.Title(), (row / "3-three" / "b.png").string());
	viewer.Key(kUp);
	EXPECT_EQ(viewer.Title(), ImageTree::NoImage(row / "2-two"));
	viewer.Key(kUp);
	EXPECT_EQ(viewer.Title(), (row / "1-one" / "a.png").string());
}

// Siblings follow the order marked under "Sort By", here modification time.
TEST_F(ViewNavigation, SiblingsFollowTheMarkedOrder)
{
	time_t now = time(nullptr);
	// Images too: they follow the marked order as well. By time: e, then a to d; y, z.
	int age = 0;
	for (const char* name : { "e.png", "a.png", "b.png", "c.png", "d.png" })
		SetTimes(fTree.pics / name, now - 500 + age++);
	SetTimes(fTree.zeta / "y.png", now - 500);
	SetTimes(fTree.zeta / "z.png", now - 400);
	SetTimes(fTree.zeta, now - 3000);
	SetTimes(fTree.pics, now - 2000);
	SetTimes(fTree.alpha, now - 1000);

	ViewerWindow viewer(RefFor(fTree.pics));
	Headless::QueuePopUpAnswer({ kSortBy, kModificationTime });
	Headless::SendMouseDown(viewer.Window(), BPoint(5, 5));
	viewer.Idle();
	Walk(viewer, {
		{ kDown, (fTree.alpha / "p.png").string() },
		{ kDown, (fTree.alpha / "p.png").string() },
		{ kUp, Pic("d.png") },
		{ kUp, (fTree.zeta / "z.png").string() },
		{ kUp, (fTree.zeta / "z.png").string() },
	});
}

TEST_F(ViewNavigation, FirstListedChildIsTaken)
{
	fs::path parent = fHome.Root() / "parent";
	for (const char* name : { "m", "b", "x", "c" })
		WritePng(parent / name / "only.png", 8, 8, {1, 2, 3});
	std::string first = ListedFolders(parent).front();

	ViewerWindow viewer(RefFor(parent));
	// parent has no image, so the window starts in its first child already.
	EXPECT_EQ(viewer.Title(), (parent / first / "only.png").string());
	viewer.Key(kUp, B_CONTROL_KEY);
	EXPECT_EQ(viewer.Title(), ImageTree::NoImage(parent));
	viewer.Key(kDown, B_CONTROL_KEY);
	EXPECT_EQ(viewer.Title(), (parent / first / "only.png").string());
}

TEST_F(ViewNavigation, RenamedFolderIsNoLongerAmongItsSiblings)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	fs::rename(fTree.pics, fTree.tree / "pics-renamed");
	viewer.Key(kDown);
	EXPECT_EQ(viewer.Title(), (fTree.alpha / "p.png").string());
}

// Without a window: the results, and the root where there is nowhere to go.
TEST_F(ViewNavigation, ResultsOfTheOperations)
{
	GraphicView view(BRect(0, 0, 99, 99), "view", RefFor(fTree.pics));
	EXPECT_EQ(view.NextImage(), B_OK);
	EXPECT_EQ(view.LastImage(), B_OK);
	EXPECT_EQ(view.NextImage(), B_ERROR);
	EXPECT_EQ(view.FirstImage(), B_OK);
	EXPECT_EQ(view.PreviousImage(), B_ERROR);

	// Direction 0 moves forward like 1.
	EXPECT_EQ(view.ChangeDirectory(0), B_OK);
	EXPECT_EQ(view.Collector()->GetDirectory(), RefFor(fTree.zeta));
	EXPECT_EQ(view.ChangeDirectory(1), B_ERROR);
	EXPECT_EQ(view.ChangeDirectory(-1), B_OK);
	EXPECT_EQ(view.Collector()->GetDirectory(), RefFor(fTree.pics));

	// Into a folder without images: the switch works, the image step fails.
	EXPECT_EQ(view.ShowParentDirectory(), B_ERROR);
	EXPECT_EQ(view.Collector()->GetDirectory(), RefFor(fTree.tree));
	EXPECT_EQ(view.ShowChildDirectory(), B_OK);

	view.Reset(RefFor(fTree.inner));
	EXPECT_EQ(view.ChildDirectory(), B_ERROR);
	EXPECT_EQ(view.ShowChildDirectory(), B_ERROR);
	EXPECT_EQ(view.Collector()->GetDirectory(), RefFor(fTree.inner));

	entry_ref root = RefFor("/");
	view.Reset(root);
	for (auto step : { &GraphicView::ShowNextDirectory, &GraphicView::ShowPreviousDirectory,
			&GraphicView::ShowParentDirectory, &GraphicView::ParentDirectory }) {
		EXPECT_NE((view.*step)(), B_OK);
		EXPECT_EQ(view.Collector()->GetDirectory(), root);
	}
}

TEST_F(ViewNavigation, AttachFallsBackToTheFirstChildThenTheFolder)
{
	fs::path base = fHome.Root() / "cases";
	// Images of its own.
	WritePng(base / "own" / "k.png", 8, 8, {1, 1, 1});
	WritePng(base / "own" / "sub" / "j.png", 8, 8, {1, 1, 1});
	// None of its own, one in its only child.
	WritePng(base / "child" / "sub" / "j.png", 8, 8, {1, 1, 1});
	// None at all, a child without images.
	fs::create_directories(base / "none" / "sub");
	WriteText(base / "none" / "sub" / "a.txt", "text");
	// Nothing inside.
	fs::create_directories(base / "empty");
	// Only a grandchild has an image: just one level is tried.
	WritePng(base / "deep" / "sub" / "subsub" / "j.png", 8, 8, {1, 1, 1});

	struct Row {
		const char* folder;
		std::string title;
	};
	const Row rows[] = {
		{ "own", (base / "own" / "k.png").string() },
		{ "child", (base / "child" / "sub" / "j.png").string() },
		{ "none", ImageTree::NoImage(base / "none") },
		{ "empty", ImageTree::NoImage(base / "empty") },
		{ "deep", ImageTree::NoImage(base / "deep") },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.folder);
		ViewerWindow viewer(RefFor(base / row.folder));
		EXPECT_EQ(viewer.Title(), row.title);
		bool hasImage = viewer.WithView([](GraphicView* view) {
			return view->Bitmap() != nullptr;
		});
		EXPECT_EQ(hasImage, row.title.find(" -- No Image") == std::string::npos);
	}
}

} // namespace
