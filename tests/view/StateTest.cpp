/*
 * Checks what a viewer takes from the settings file when it starts and what it leaves there when
 * it closes. Most tests follow one path: WriteSettings() prepares the file, a ViewerWindow is made
 * and perhaps driven by keys, messages or menu answers, and its title, frame and menu marks are
 * compared. Where the saved state matters, a StoredSettings is made after the window has closed,
 * because closing writes the file. Tests that run several rows remove the file before each, so
 * that no row sees what the last window saved.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Constants.h"
#include "FileCollector.h"
#include "GraphicView.h"
#include "HeadlessHooks.h"
#include "Menu.h"
#include "MenuItem.h"
#include "PopUpMenu.h"
#include "SettingsFile.h"
#include "StoredSettings.h"

#include "TestTree.h"
#include "ViewerWindow.h"

using namespace vimb_test;

namespace {

// Changes the file in place: keys already stored are loaded first and saved again with the new
// ones. The result of Load() is left unchecked because there may be no file yet.
void
WriteSettings(const std::function<void(SettingsFile&)>& change)
{
	SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
	ASSERT_EQ(settings.InitCheck(), B_OK);
	settings.Load();
	change(settings);
	ASSERT_EQ(settings.Save(), B_OK);
}

// Gives the label as a string of its own, so nothing of the menu is used once WithView() returns.
// With no item marked it gives "(none)", which fails a comparison readably. The submenu has to be
// one the pop-up menu holds, such as kMode or kSortBy.
std::string
MarkedLabel(ViewerWindow& viewer, const char* submenu)
{
	return viewer.WithView([&](GraphicView* view) {
		BMenuItem* holder = view->PopUpMenu()->FindItem(submenu);
		BMenuItem* marked = holder->Submenu()->FindMarked();
		return std::string(marked != nullptr ? marked->Label() : "(none)");
	});
}

class ViewState : public ::testing::Test {
protected:
	ViewState() : fTree(fHome.Root()) { Headless::SetScreens({ BRect(0, 0, 1279, 799) }); }

	std::string Pic(const char* name) const { return (fTree.pics / name).string(); }

	// Has to stay above fTree, whose constructor needs the root folder made here.
	FreshHome fHome;
	ImageTree fTree;
};

TEST_F(ViewState, FirstStartShowsHomeAndWritesEveryKey)
{
	WritePng(fHome.Home() / "h1.png", 10, 10, {1, 2, 3});
	WritePng(fHome.Home() / "h2.png", 10, 10, {1, 2, 3});

	// An empty entry_ref stands for a start without a folder; with no path stored either, the home
	// folder is shown.
	ViewerWindow viewer{entry_ref()};
	EXPECT_EQ(viewer.Title(), (fHome.Home() / "h1.png").string());
	EXPECT_EQ(MarkedLabel(viewer, kMode), kOriginalSize);
	EXPECT_EQ(MarkedLabel(viewer, kSortBy), kName);
	// Taken while the window is open, to compare with the position stored by the close.
	BRect frame = viewer.Frame();
	EXPECT_EQ(frame, StandardFrame());
	viewer.Close();

	StoredSettings stored;
	ASSERT_EQ(stored.loaded, B_OK);
	EXPECT_EQ(stored.Path(), fHome.Home().string());
	EXPECT_EQ(stored.Int(kModeSetting), 0);
	EXPECT_EQ(stored.Int(kSortSetting), 0);
	EXPECT_EQ(stored.Rect(kPosition), frame);
	EXPECT_EQ(stored.Rect(kNormalPosition), BRect(100, 100, 400, 400));
}

TEST_F(ViewState, StoredValuesAreRestored)
{
	// Modification times against the names: e is the oldest.
	time_t now = time(nullptr);
	int age = 0;
	// Each name is 100 seconds older than the one before: a.png gets now - 600, e.png now - 1000.
	// The oldest comes first, so this order starts at e.png where the name order starts at a.png.
	for (const char* name : { "a.png", "b.png", "c.png", "d.png", "e.png" })
		SetTimes(fTree.pics / name, now - 1000 + 100 * (4 - age++));

	struct Row {
		const char* name;
		std::function<void(SettingsFile&)> store;
		const char* mode;
		const char* sort;
		std::string title;
	};
	// A value out of range or of another type counts as not stored, and the default is used. In
	// the last row the size order starts at a.png just as the name order does, so there only the
	// marked label shows that the sort was restored.
	const Row rows[] = {
		{ "nothing stored", [](SettingsFile&) {}, kOriginalSize, kName, Pic("a.png") },
		{ "scale", [](SettingsFile& s) { s.SetInt32(kModeSetting, 1); }, kScale, kName,
			Pic("a.png") },
		{ "modification time",
			[](SettingsFile& s) { s.SetInt32(kSortSetting, 3); }, kOriginalSize,
			kModificationTime, Pic("e.png") },
		{ "mode past the end", [](SettingsFile& s) { s.SetInt32(kModeSetting, 5); },
			kOriginalSize, kName, Pic("a.png") },
		{ "negative mode", [](SettingsFile& s) { s.SetInt32(kModeSetting, -1); },
			kOriginalSize, kName, Pic("a.png") },
		{ "sort past the end", [](SettingsFile& s) { s.SetInt32(kSortSetting, 5); },
			kOriginalSize, kName, Pic("a.png") },
		{ "mode of the wrong type", [](SettingsFile& s) { s.SetString(kModeSetting, "1"); },
			kOriginalSize, kName, Pic("a.png") },
		{ "both",
			[](SettingsFile& s) { s.SetInt32(kModeSetting, 1); s.SetInt32(kSortSetting, 1); },
			kScale, kSize, Pic("a.png") },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		fs::remove(fHome.SettingsPath());
		WriteSettings(row.store);
		ViewerWindow viewer(RefFor(fTree.pics));
		EXPECT_EQ(MarkedLabel(viewer, kMode), row.mode);
		EXPECT_EQ(MarkedLabel(viewer, kSortBy), row.sort);
		// The view keeps the mode as the message constant, not as the stored 0 or 1, and it is
		// checked apart from the menu mark: either could be right without the other.
		uint32 mode = viewer.WithView([](GraphicView* view) { return view->Mode(); });
		EXPECT_EQ(mode, std::string(row.mode) == kScale ? SCALE : ORIGINAL_SIZE);
		EXPECT_EQ(viewer.Title(), row.title);
	}
}

TEST_F(ViewState, StoredPathIsUsedOnlyWithoutAFolder)
{
	WritePng(fHome.Home() / "home.png", 10, 10, {1, 2, 3});
	struct Row {
		const char* name;
		std::string path;
		bool givenFolder;
		std::string title;
	};
	// The order of preference is a given folder, then the stored one if it exists, then home.
	const Row rows[] = {
		{ "a stored folder", fTree.zeta.string(), false, (fTree.zeta / "y.png").string() },
		{ "a folder that is gone", (fHome.Root() / "gone").string(), false,
			(fHome.Home() / "home.png").string() },
		{ "an empty path", "", false, (fHome.Home() / "home.png").string() },
		{ "a given folder wins", fTree.zeta.string(), true, Pic("a.png") },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		fs::remove(fHome.SettingsPath());
		WriteSettings([&](SettingsFile& s) { s.SetString(kPath, row.path.c_str()); });
		ViewerWindow viewer(row.givenFolder ? RefFor(fTree.pics) : entry_ref());
		EXPECT_EQ(viewer.Title(), row.title);
	}

	// A file given instead of a folder counts as no folder.
	fs::remove(fHome.SettingsPath());
	WriteSettings([&](SettingsFile& s) { s.SetString(kPath, fTree.alpha.c_str()); });
	// The stored folder is not the one holding a.png, so the title tells which of the two was
	// used.
	ViewerWindow viewer(RefFor(fTree.pics / "a.png"));
	EXPECT_EQ(viewer.Title(), (fTree.alpha / "p.png").string());
}

TEST_F(ViewState, ChoicesAreSavedBesideTheWindowsKeys)
{
	// A key the viewer doesn't know, to see that saving adds to the file instead of replacing it.
	WriteSettings([](SettingsFile& s) { s.SetString("someone else", "kept"); });
	ViewerWindow viewer(RefFor(fTree.pics));
	// The answer must be queued before the mouse goes down, since that click opens the menu which
	// takes it. Idle() lets the choice be carried out before the next one.
	Headless::QueuePopUpAnswer({ kMode, kScale });
	Headless::SendMouseDown(viewer.Window(), BPoint(5, 5));
	viewer.Idle();
	Headless::QueuePopUpAnswer({ kSortBy, kSize });
	Headless::SendMouseDown(viewer.Window(), BPoint(5, 5));
	viewer.Idle();
	// Control with the down arrow goes into a subfolder, so the path saved is that of fTree.inner
	// and not the folder given at the start.
	viewer.Key("\x1f", B_CONTROL_KEY);
	BRect frame = viewer.Frame();
	viewer.Close();

	StoredSettings stored;
	EXPECT_EQ(stored.Int(kModeSetting), 1);
	EXPECT_EQ(stored.Int(kSortSetting), 1);
	EXPECT_EQ(stored.Path(), fTree.inner.string());
	EXPECT_EQ(stored.Rect(kPosition), frame);
	EXPECT_EQ(stored.Rect(kNormalPosition), BRect(100, 100, 400, 400));
	const char* other = nullptr;
	EXPECT_EQ(stored.settings.FindString("someone else", &other), B_OK);
	EXPECT_STREQ(other, "kept");
}

// Keyboard commands change neither mode nor sort order.
TEST_F(ViewState, KeysLeaveTheStoredChoices)
{
	WriteSettings([](SettingsFile& s) {
		s.SetInt32(kModeSetting, 1);
		s.SetInt32(kSortSetting, 2);
	});
	{
		ViewerWindow viewer(RefFor(fTree.pics));
		viewer.Key("\x1d");
		viewer.Key("\x1e", B_CONTROL_KEY);
		// Sent straight to the window, without the menu. The stored sort stays 2; choosing size in
		// the menu would have saved 1.
		viewer.Post(SORT_BY_SIZE);
	}
	StoredSettings stored;
	EXPECT_EQ(stored.Int(kModeSetting), 1);
	EXPECT_EQ(stored.Int(kSortSetting), 2);
	EXPECT_EQ(stored.Path(), fTree.tree.string());
}

// A folder whose path can't be had leaves the stored path alone.
TEST_F(ViewState, UnreachableFolderKeepsTheStoredPath)
{
	const std::string gone = (fHome.Root() / "gone").string();
	WriteSettings([&](SettingsFile& s) { s.SetString(kPath, gone.c_str()); });
	// Home is the fallback for a stored folder that is gone, so it must be missing too, or its
	// path would be saved over the old one.
	setenv("HOME", (fHome.Root() / "no" / "home").c_str(), 1);
	{
		ViewerWindow viewer{entry_ref()};
	}
	StoredSettings stored;
	EXPECT_EQ(stored.Path(), gone);
	// Neither key was in the file before, so the window did save; only the path was left out.
	EXPECT_EQ(stored.Int(kModeSetting), 0);
	EXPECT_EQ(stored.Int(kSortSetting), 0);
}

TEST_F(ViewState, SavedFrameIsRestoredOnTheScreen)
{
	struct Row {
		const char* name;
		bool store;
		BRect stored;
		BRect expected;
	};
	// Only the left top corner decides. At 1200, 700 it is on the screen and the frame stays
	// though most of it hangs over the edge; at 100, -50 it is not, and the 400 by 300 window
	// moves to the origin. A frame that is no usable rectangle is dropped for the standard one.
	const Row rows[] = {
		{ "nothing stored", false, BRect(), StandardFrame() },
		{ "on the screen", true, BRect(300, 200, 699, 499), BRect(300, 200, 699, 499) },
		{ "corner on the screen, rest beyond it", true, BRect(1200, 700, 1599, 999),
			BRect(1200, 700, 1599, 999) },
		{ "corner right of the screen", true, BRect(2000, 100, 2399, 399),
			BRect(0, 0, 399, 299) },
		{ "corner above the screen", true, BRect(100, -50, 499, 249), BRect(0, 0, 399, 299) },
		{ "the whole screen", true, BRect(0, 0, 1279, 799), BRect(0, 0, 1279, 799) },
		{ "upside down", true, BRect(300, 200, 100, 100), StandardFrame() },
		{ "absurdly large", true, BRect(0, 0, 1e9, 1e9), StandardFrame() },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		fs::remove(fHome.SettingsPath());
		if (row.store)
			WriteSettings([&](SettingsFile& s) { s.SetRect(kPosition, row.stored); });
		ViewerWindow viewer(RefFor(fTree.pics));
		EXPECT_EQ(viewer.Frame(), row.expected);
		// The same frame must be seen from the view's side. Width() is right minus left, 399 for
		// 400 pixels, which makes it the right edge of the view's bounds.
		EXPECT_EQ(viewer.WithView([](GraphicView* view) { return view->Window()->Frame(); }),
			row.expected);
		// The view fills the window as restored.
		EXPECT_EQ(viewer.WithView([](GraphicView* view) { return view->Bounds(); }),
			BRect(0, 0, row.expected.Width(), row.expected.Height()));
	}
}

TEST_F(ViewState, DamagedFileGivesDefaultsAndIsRewritten)
{
	// Not readable as settings, so Load() can succeed below only if the close wrote a new file.
	WriteText(fHome.SettingsPath(), "\x01\x02garbage that is no message");
	{
		ViewerWindow viewer{entry_ref()};
		EXPECT_EQ(viewer.Frame(), StandardFrame());
		EXPECT_EQ(MarkedLabel(viewer, kMode), kOriginalSize);
	}
	StoredSettings stored;
	EXPECT_EQ(stored.loaded, B_OK);
	EXPECT_EQ(stored.Rect(kPosition), StandardFrame());
	EXPECT_EQ(stored.Rect(kNormalPosition), BRect(100, 100, 400, 400));
	EXPECT_EQ(stored.Path(), fHome.Home().string());
}

// A settings folder that can't be made: the viewer works and saves nothing.
TEST_F(ViewState, UnwritableSettingsChangeNothing)
{
	// A plain file holds the folder's name, so the folder can't be created. It must still be a
	// plain file at the end.
	WriteText(fHome.Config() / kSettingDir, "a file where the folder should be");
	{
		ViewerWindow viewer(RefFor(fTree.pics));
		EXPECT_EQ(viewer.Frame(), StandardFrame());
		viewer.Key("\x1d");
		EXPECT_EQ(viewer.Title(), Pic("b.png"));
	}
	EXPECT_TRUE(fs::is_regular_file(fHome.Config() / kSettingDir));
}

TEST_F(ViewState, WindowClosedLastDecides)
{
	{
		ViewerWindow first(RefFor(fTree.alpha), BRect(10, 20, 309, 219));
		ViewerWindow second(RefFor(fTree.zeta), BRect(400, 300, 599, 499));
		Headless::QueuePopUpAnswer({ kMode, kScale });
		Headless::SendMouseDown(first.Window(), BPoint(5, 5));
		first.Idle();
		// Both windows save to the same file. The second one's frame and path are written here and
		// then replaced by the first one's, though the first was opened earlier.
		second.Close();
		first.Close();
	}
	StoredSettings stored;
	EXPECT_EQ(stored.Rect(kPosition), BRect(10, 20, 309, 219));
	EXPECT_EQ(stored.Path(), fTree.alpha.string());
	EXPECT_EQ(stored.Int(kModeSetting), 1);
}

} // namespace
