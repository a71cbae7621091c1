/*
 * Checks which frame a viewer window opens in, and how the full-screen command swaps the screen's
 * frame for a normal one. The fixture gives a test its own home folder, with images and room for a
 * settings file, and a headless screen of 1280 by 800. Saved frames come from StoreFrames or from
 * a window closed before, and the next window opened takes them up. The window handles messages in
 * its own thread, so the tests wait for it to be idle before they read its frame.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Constants.h"
#include "GraphicView.h"
#include "HeadlessHooks.h"
#include "SettingsFile.h"
#include "VimbApplication.h"

#include "TestTree.h"
#include "ViewerWindow.h"

using namespace vimb_test;

namespace {

const BRect kScreen(0, 0, 1279, 799);

class ViewerWindowFrames : public ::testing::Test {
protected:
	ViewerWindowFrames() : fTree(fHome.Root()) { Headless::SetScreens({ kScreen }); }
	// The task bar belongs to the display and not to the fixture, so it is cleared for the next
	// test.
	~ViewerWindowFrames() override { Headless::SetDockFrame(std::nullopt); }

	// A frame left out writes no key, which lets a test reach the fallback. The ASSERT ends this
	// helper, not the test that called it.
	void StoreFrames(std::optional<BRect> position, std::optional<BRect> normal)
	{
		SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
		if (position)
			settings.SetRect(kPosition, *position);
		if (normal)
			settings.SetRect(kNormalPosition, *normal);
		ASSERT_EQ(settings.Save(), B_OK);
	}

	void FullScreen(ViewerWindow& viewer)
	{
		viewer.Window()->PostMessage(FULL_SCREEN);
		viewer.Idle();
	}

	// Made before fTree, whose constructor writes its images below fHome.Root().
	FreshHome fHome;
	ImageTree fTree;
};

TEST_F(ViewerWindowFrames, StandardLocationAvoidsTheTaskBar)
{
	struct Row {
		const char* name;
		std::optional<BRect> dock;
		BPoint expected;
	};
	// The point (80, 80) decides, edges included: a bar reaching x = 80 moves the window to 145,
	// one ending at 79 leaves it at 85.
	const Row rows[] = {
		{ "no task bar", std::nullopt, BPoint(85, 104) },
		{ "task bar along the top", BRect(0, 0, 1279, 29), BPoint(85, 104) },
		{ "task bar on the left covering (80, 80)", BRect(0, 0, 80, 799), BPoint(145, 104) },
		{ "task bar just missing (80, 80)", BRect(0, 0, 79, 799), BPoint(85, 104) },
		{ "task bar at the bottom", BRect(0, 770, 1279, 799), BPoint(85, 104) },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		Headless::SetDockFrame(row.dock);
		EXPECT_EQ(StandardWindowLocation(), row.expected);
	}

	Headless::SetDockFrame(BRect(0, 0, 99, 799));
	ViewerWindow viewer(RefFor(fTree.pics));
	EXPECT_EQ(viewer.Frame(), BRect(145, 104, 345, 304));
	EXPECT_EQ(viewer.Window()->Title(), std::string((fTree.pics / "a.png").string()));
}

TEST_F(ViewerWindowFrames, FullScreenOnAndOff)
{
	ViewerWindow viewer(RefFor(fTree.pics), BRect(50, 60, 349, 259));
	FullScreen(viewer);
	EXPECT_EQ(viewer.Frame(), kScreen);
	EXPECT_EQ(viewer.WithView([](GraphicView* view) { return view->Bounds(); }),
		BRect(0, 0, 1279, 799));
	EXPECT_EQ(viewer.Window()->NormalPosition(), BRect(50, 60, 349, 259));
	FullScreen(viewer);
	EXPECT_EQ(viewer.Frame(), BRect(50, 60, 349, 259));

	// Moved by one pixel, a screen-sized window is no longer in full screen.
	FullScreen(viewer);
	// The size is still 1280 by 800 but the left edge is at 1, so the next command enters full
	// screen and keeps this frame as the normal one.
	Headless::SendFrameChange(viewer.Window(), BRect(1, 0, 1280, 799));
	viewer.Idle();
	FullScreen(viewer);
	EXPECT_EQ(viewer.Frame(), kScreen);
	EXPECT_EQ(viewer.Window()->NormalPosition(), BRect(1, 0, 1280, 799));
}

TEST_F(ViewerWindowFrames, ScreenSizedWindowLeavesForTheNormalFrame)
{
	struct Row {
		const char* name;
		std::optional<BRect> normal;
		BRect expected;
	};
	const Row rows[] = {
		{ "saved normal frame", BRect(200, 100, 599, 399), BRect(200, 100, 599, 399) },
		{ "no normal frame saved", std::nullopt, BRect(100, 100, 400, 400) },
		{ "a normal frame that is no frame", BRect(10, 10, 5, 5), BRect(100, 100, 400, 400) },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// A normal frame left in the file by the row before would spoil the row that needs none.
		// On the first row there is no file, which fs::remove does not treat as an error.
		fs::remove(fHome.SettingsPath());
		StoreFrames(kScreen, row.normal);
		ViewerWindow viewer(RefFor(fTree.pics));
		EXPECT_EQ(viewer.Frame(), kScreen);
		FullScreen(viewer);
		EXPECT_EQ(viewer.Frame(), row.expected);
	}
}

TEST_F(ViewerWindowFrames, QuitInFullScreenReopensInFullScreen)
{
	{
		ViewerWindow viewer(RefFor(fTree.pics), BRect(50, 60, 349, 259));
		FullScreen(viewer);
	}
	// The block above has closed the first window, so its settings are saved. The saved position
	// wins over the standard frame passed here.
	ViewerWindow viewer(RefFor(fTree.pics));
	EXPECT_EQ(viewer.Frame(), kScreen);
	FullScreen(viewer);
	EXPECT_EQ(viewer.Frame(), BRect(50, 60, 349, 259));
}

// A window sized by hand to the screen counts as being in full screen.
TEST_F(ViewerWindowFrames, HandSizedToTheScreenCountsAsFullScreen)
{
	StoreFrames(std::nullopt, BRect(300, 300, 500, 500));
	ViewerWindow viewer(RefFor(fTree.pics));
	Headless::SendFrameChange(viewer.Window(), kScreen);
	viewer.Idle();
	FullScreen(viewer);
	EXPECT_EQ(viewer.Frame(), BRect(300, 300, 500, 500));
}

TEST_F(ViewerWindowFrames, OtherMessagesChangeNothing)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	BRect frame = viewer.Frame();
	for (uint32 what : { uint32('abcd'), uint32('imgh') }) {
		viewer.Window()->PostMessage(what);
		viewer.Idle();
	}
	EXPECT_EQ(viewer.Frame(), frame);
	EXPECT_EQ(viewer.Title(), (fTree.pics / "a.png").string());
	EXPECT_EQ(viewer.WithView([](GraphicView* view) { return view->Mode(); }), ORIGINAL_SIZE);
}

} // namespace
