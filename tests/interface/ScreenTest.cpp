/*
 * Checks which frame BScreen reports for the main screen, the next screen and the screen of a
 * window, and that BDeskbar follows the dock frame. The tests change headless state shared by the
 * whole process, so the fixture's TearDown resets it for the next test.
 */
#include <gtest/gtest.h>

#include "Deskbar.h"
#include "Recording.h"
#include "Screen.h"

using namespace BPrivate;

namespace {

// Puts the default desktop back: one 1280x800 screen, no task bar.
class Desktop : public ::testing::Test {
protected:
	void TearDown() override
	{
		Headless::SetScreens({BRect(0, 0, 1279, 799)});
		Headless::SetDockFrame(std::nullopt);
	}
};

} // namespace

TEST_F(Desktop, MainScreenIsTheOneMarkedMain)
{
	EXPECT_EQ(BScreen(B_MAIN_SCREEN_ID).Frame(), BRect(0, 0, 1279, 799));
	EXPECT_FALSE(BScreen(screen_id{1}).IsValid());

	const BRect left(0, 0, 1919, 1079);
	const BRect right(1920, 0, 3199, 1023);
	// The 1 is the index of the main screen, so the walk starts at right, goes on to left and then
	// fails instead of starting over.
	Headless::SetScreens({left, right}, 1);
	BScreen screen;
	EXPECT_TRUE(screen.IsValid());
	EXPECT_EQ(screen.Frame(), right);
	ASSERT_EQ(screen.SetToNext(), B_OK);
	EXPECT_EQ(screen.Frame(), left);
	EXPECT_NE(screen.SetToNext(), B_OK);
}

TEST_F(Desktop, ScreenOfAWindowHoldsMostOfIt)
{
	const BRect left(0, 0, 1919, 1079);
	const BRect right(1920, 0, 3199, 1023);
	Headless::SetScreens({left, right});
	struct Row {
		const char* name;
		BRect frame;
		BRect screen;
	};
	// The second row covers x 1900 to 2300: 20 columns lie on left, 381 on right.
	const Row rows[] = {
		{"inside the left screen", BRect(100, 100, 300, 300), left},
		{"mostly on the right screen", BRect(1900, 100, 2300, 300), right},
		// Off every screen: the main one.
		{"off all screens", BRect(-500, -500, -300, -300), left},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		auto* window = new BWindow(row.frame, "Screen", B_TITLED_WINDOW_LOOK,
			B_NORMAL_WINDOW_FEEL, 0);
		EXPECT_EQ(BScreen(window).Frame(), row.screen);
		window->Quit();
	}
}

TEST_F(Desktop, DeskbarIsTheTaskBarOrNothing)
{
	// Without a dock frame the rectangle is invalid and contains no point.
	BDeskbar none;
	EXPECT_FALSE(none.Frame().IsValid());
	EXPECT_FALSE(none.Frame().Contains(BPoint(80, 80)));

	Headless::SetDockFrame(BRect(0, 0, 1279, 99));
	BDeskbar deskbar;
	EXPECT_EQ(deskbar.Frame(), BRect(0, 0, 1279, 99));
	EXPECT_TRUE(deskbar.Frame().Contains(BPoint(80, 80)));
}
