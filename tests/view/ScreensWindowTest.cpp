/*
 * Drives viewer windows over a made-up set of monitors and checks the frames they take. The
 * fixture sets the screens before a window exists, and each case clears or rewrites the settings
 * file first, since a window reads its stored frames from there when it is made. One test toggles
 * full screen and back; the other two store frames and compare what the new window takes as its
 * frame and as its normal position. Rectangles include their last pixel, so 0 to 1279 is 1280
 * pixels wide.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Constants.h"
#include "HeadlessHooks.h"
#include "SettingsFile.h"

#include "TestTree.h"
#include "ViewerWindow.h"

using namespace vimb_test;

namespace {

// Two monitors side by side, the left one the main screen, and a smaller one below them.
const BRect kLeft(0, 0, 1279, 799);
const BRect kRight(1280, 0, 3199, 1079);
const BRect kBelow(0, 800, 799, 1399);

class WindowOnScreens : public ::testing::Test {
protected:
	WindowOnScreens() : fTree(fHome.Root()) { Headless::SetScreens({ kLeft, kRight, kBelow }); }
	~WindowOnScreens() override { Headless::SetScreens({ kLeft }); }

	// A frame left out stays absent from the file, which is how the rows reach the window's
	// default. A failed save ends this helper but not the test that called it.
	void StoreFrames(std::optional<BRect> position, std::optional<BRect> normal)
	{
		fs::remove(fHome.SettingsPath());
		SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
		if (position)
			settings.SetRect(kPosition, *position);
		if (normal)
			settings.SetRect(kNormalPosition, *normal);
		ASSERT_EQ(settings.Save(), B_OK);
	}

	// A toggle: the first call fills a monitor, the next one brings the old frame back. Posting
	// doesn't wait for the window, so Idle() has to come before the frame is read.
	void FullScreen(ViewerWindow& viewer)
	{
		viewer.Window()->PostMessage(FULL_SCREEN);
		viewer.Idle();
	}

	// Declared before fTree, which is built inside its root.
	FreshHome fHome;
	ImageTree fTree;
};

TEST_F(WindowOnScreens, FullScreenCoversTheMonitorHoldingMostOfTheWindow)
{
	struct Row {
		const char* name;
		BRect frame;
		BRect screen;
	};
	// The share of the width decides: 1200 to 1499 has 80 columns on the left monitor and 220 on
	// the right one, 1100 to 1399 has 180 and 120.
	const Row rows[] = {
		{ "on the main screen", BRect(100, 100, 400, 400), kLeft },
		{ "on the right monitor", BRect(1500, 200, 1800, 500), kRight },
		{ "across, mostly on the right", BRect(1200, 100, 1499, 400), kRight },
		{ "across, mostly on the left", BRect(1100, 100, 1399, 400), kLeft },
		{ "on the one below", BRect(50, 900, 350, 1200), kBelow },
		{ "on no screen: the main screen", BRect(5000, 5000, 5300, 5300), kLeft },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// The window starts where it is made, not where the last row's window ended.
		fs::remove(fHome.SettingsPath());
		ViewerWindow viewer(RefFor(fTree.pics), row.frame);
		ASSERT_EQ(viewer.Frame(), row.frame);
		FullScreen(viewer);
		EXPECT_EQ(viewer.Frame(), row.screen);
		EXPECT_EQ(viewer.Window()->NormalPosition(), row.frame);
		FullScreen(viewer);
		EXPECT_EQ(viewer.Frame(), row.frame);
	}
}

// The settings file is outside input: a frame from it is bounded by the screens.
TEST_F(WindowOnScreens, RestoredFramesAreBoundedByTheScreens)
{
	struct Row {
		const char* name;
		std::optional<BRect> position;
		std::optional<BRect> normal;
		BRect frame;
		BRect normalFrame;
	};
	const BRect kDefaultNormal(100, 100, 400, 400);
	// Size and place are bounded separately. A width of 30000 is cut to the largest screen's 1920
	// with the corner kept, so 100 becomes 100 to 2019; only a corner off every screen moves the
	// window.
	const Row rows[] = {
		{ "a frame on the right monitor stays", BRect(1500, 100, 1899, 399), std::nullopt,
			BRect(1500, 100, 1899, 399), kDefaultNormal },
		{ "30000 x 30000: the largest screen's size", BRect(100, 100, 30099, 30099),
			BRect(200, 200, 30199, 30199), BRect(100, 100, 2019, 1179),
			BRect(200, 200, 2119, 1279) },
		{ "wider than any screen, not taller", BRect(1300, 10, 9299, 309), std::nullopt,
			BRect(1300, 10, 3219, 309), kDefaultNormal },
		{ "the largest screen exactly stays", kRight, std::nullopt, kRight, kDefaultNormal },
		{ "the corner on the left, most of it on the right: stays",
			BRect(1200, 100, 1799, 400), std::nullopt, BRect(1200, 100, 1799, 400),
			kDefaultNormal },
		{ "off every screen: the origin", BRect(5000, 5000, 5299, 5299),
			BRect(-4000, 6000, -3700, 6300), BRect(0, 0, 299, 299), BRect(0, 0, 300, 300) },
		{ "off every screen and huge", BRect(-9000, -9000, 20999, 20999), std::nullopt,
			BRect(0, 0, 1919, 1079), kDefaultNormal },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		StoreFrames(row.position, row.normal);
		ViewerWindow viewer(RefFor(fTree.pics));
		EXPECT_EQ(viewer.Frame(), row.frame);
		EXPECT_EQ(viewer.Window()->NormalPosition(), row.normalFrame);
	}
}

// Where the origin is on no screen, a window whose corner is off every screen goes to the main
// screen's corner.
TEST_F(WindowOnScreens, WithoutAScreenAtTheOriginTheMainScreensCorner)
{
	// Replaces the fixture's screens before the window is made. The stored sizes survive the move:
	// 300 pixels from 100 end at 399, 301 at 400.
	Headless::SetScreens({ BRect(100, 50, 1379, 849), BRect(1380, 50, 2659, 849) });
	StoreFrames(BRect(-500, -500, -201, -201), BRect(9000, 0, 9300, 300));
	ViewerWindow viewer(RefFor(fTree.pics));
	EXPECT_EQ(viewer.Frame(), BRect(100, 50, 399, 349));
	EXPECT_EQ(viewer.Window()->NormalPosition(), BRect(100, 50, 400, 350));
}

} // namespace
