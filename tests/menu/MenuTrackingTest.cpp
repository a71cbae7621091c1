// The rules of choosing from an open pop-up menu, driven by display events on a headless
// connection, and where menus are placed on the screen.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "Display.h"
#include "InterfaceDefs.h"
#include "Menu.h"
#include "MenuItem.h"
#include "MenuWindow.h"
#include "MenuWindowSet.h"
#include "Message.h"
#include "OS.h"
#include "PopUpMenu.h"
#include "ViewerMenu.h"

using namespace BPrivate;

namespace {

// Both edges belong to the screen, so it is 1280 by 800 pixels.
const BRect kScreen(0, 0, 1279, 799);

// Feeds hand-made events to a MenuWindowSet and keeps the time itself. Tests push fNow forward
// instead of sleeping, so a pointer can rest without real waiting.
class MenuTracking : public ::testing::Test {
protected:
	void SetUp() override
	{
		UseHeadlessDisplay();
		status_t status = B_OK;
		fConnection = CurrentDisplay().Connect(&status);
		ASSERT_NE(fConnection, nullptr) << status;

		fViewer = std::make_unique<ViewerMenu>();
		fPopUp = fViewer->Menu();
		fSet = std::make_unique<MenuWindowSet>(*fConnection, std::vector<BRect>{kScreen});
		fNow = system_time();
	}

	void TearDown() override
	{
		// The set works on the connection and on the viewer's menu, so it goes first and the
		// connection last.
		fSet.reset();
		fViewer.reset();
		fConnection.reset();
	}

	// Opens at (100, 100) as the view does: the pointer one pixel inside the corner.
	void Open(bool buttonDown, std::optional<BRect> clickToOpen = std::nullopt,
		BMenu* menu = nullptr)
	{
		ASSERT_TRUE(fSet->Open(menu != nullptr ? *menu : *fPopUp, BPoint(100, 100), buttonDown,
			clickToOpen, fNow, BPoint(101, 101)));
	}

	// In screen coordinates, as events need them. The level must be open already, since its window
	// is asked for the item's frame.
	BPoint Centre(int32 level, int32 index)
	{
		BRect frame = fSet->LevelAt(level)->ItemFrame(index);
		return BPoint(frame.left + frame.Width() / 2, frame.top + frame.Height() / 2);
	}

	// Time moves on before the event, and HandleTime follows with the same time, so anything due
	// by then happens too. Every type but the release reports a pressed button.
	void Send(DisplayEventType type, BPoint where, bigtime_t later = 0)
	{
		fNow += later;
		DisplayEvent event;
		event.type = type;
		event.screenWhere = where;
		event.buttons = type == DisplayEventType::kMouseUp ? 0 : 1;
		fSet->HandleEvent(event, fNow);
		fSet->HandleTime(fNow);
	}
	void Move(BPoint where, bigtime_t later = 20000) { Send(DisplayEventType::kMouseMoved, where, later); }
	void Down(BPoint where, bigtime_t later = 20000) { Send(DisplayEventType::kMouseDown, where, later); }
	void Up(BPoint where, bigtime_t later = 20000) { Send(DisplayEventType::kMouseUp, where, later); }
	void Click(BPoint where) { Down(where); Up(where); }
	// Lets exactly the rest delay pass without an event, as if the pointer stood still.
	void Rest() { fNow += MenuWindowSet::kRestDelay; fSet->HandleTime(fNow); }

	void Key(char byte)
	{
		DisplayEvent event;
		event.type = DisplayEventType::kKeyDown;
		event.bytes[0] = byte;
		fSet->HandleEvent(event, fNow);
	}

	int32 Highlighted(int32 level) { return fSet->LevelAt(level)->Highlighted(); }
	const char* Chosen() { return fSet->Chosen() != nullptr ? fSet->Chosen()->Label() : "(none)"; }

	std::unique_ptr<DisplayConnection> fConnection;
	std::unique_ptr<ViewerMenu> fViewer;
	BPopUpMenu* fPopUp = nullptr;
	std::unique_ptr<MenuWindowSet> fSet;
	bigtime_t fNow = 0;
};

TEST_F(MenuTracking, PressDragAndReleaseOverALeafChoosesIt)
{
	Open(true);
	Move(Centre(0, 0));
	EXPECT_EQ(fSet->CountLevels(), 1) << "a submenu opens only once the pointer rests";
	Rest();
	ASSERT_EQ(fSet->CountLevels(), 2);
	EXPECT_STREQ(fSet->LevelAt(1)->Menu().Name(), "Mode");
	Move(Centre(1, 1));
	EXPECT_EQ(Highlighted(1), 1);
	EXPECT_EQ(Highlighted(0), 0) << "the item of the open submenu stays highlighted";
	Up(Centre(1, 1));
	EXPECT_TRUE(fSet->IsDone());
	EXPECT_STREQ(Chosen(), "Scale");
	// Choosing closes the submenu and the top menu together.
	EXPECT_EQ(fSet->CountLevels(), 0);
}

TEST_F(MenuTracking, TheReleaseOfTheOpeningClickNeverChooses)
{
	// The viewer's menu starts with a submenu item, which a release could not choose anyway;
	// leaves at the top make a wrong choice visible.
	BPopUpMenu leafFirst("Leaves", false, false);
	leafFirst.AddItem(new BMenuItem("Help", new BMessage('help')));
	leafFirst.AddItem(new BMenuItem("Quit", new BMessage('_QRQ')));
	Open(true, std::nullopt, &leafFirst);
	Up(BPoint(101, 101), 50000);
	EXPECT_FALSE(fSet->IsDone());
	EXPECT_TRUE(fSet->IsSticky());
	// A further click chooses.
	Click(Centre(0, 1));
	EXPECT_STREQ(Chosen(), "Quit");
}

TEST_F(MenuTracking, ReleaseRulesWhileTheButtonIsHeld)
{
	struct Row {
		const char* name;
		bool overMenu;		// released over item 1 of the top menu (else far outside)
		bool inClickRect;	// the click-to-open area holds the release point
		bool sticky;		// the menus stay open
		int32 levels;
	};
	// Releasing over a submenu item opens it without a rest, hence two levels. Outside, the menus
	// survive only if the release is in the click-to-open area.
	const Row rows[] = {
		{"over a submenu item", true, false, true, 2},
		{"outside", false, false, false, 0},
		{"outside, inside the click-to-open area", false, true, true, 1},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// A finished set stays finished, so each row starts with a new connection, menu and set.
		TearDown();
		SetUp();
		BPoint far(900, 700);
		std::optional<BRect> area;
		if (row.inClickRect)
			area = BRect(890, 690, 910, 710);
		Open(true, area);
		BPoint release = row.overMenu ? Centre(0, 1) : far;
		Move(release);
		Up(release, 400000);
		EXPECT_EQ(!fSet->IsDone(), row.sticky);
		EXPECT_EQ(fSet->CountLevels(), row.levels);
		EXPECT_EQ(fSet->Chosen(), nullptr);
	}
}

TEST_F(MenuTracking, StickyMenusCloseOnAPressOutsideOrEscape)
{
	for (bool escape : {false, true}) {
		SCOPED_TRACE(escape ? "escape" : "press outside");
		TearDown();
		SetUp();
		// Opened with no button held, the menus are sticky from the start.
		Open(false);
		EXPECT_TRUE(fSet->IsSticky());
		// Opens a submenu first, so that both ways of closing have two levels to take down.
		Click(Centre(0, 1));
		ASSERT_EQ(fSet->CountLevels(), 2);
		if (escape)
			Key(B_ESCAPE);
		else
			Down(BPoint(900, 700));
		EXPECT_TRUE(fSet->IsDone());
		EXPECT_EQ(fSet->Chosen(), nullptr);
		EXPECT_EQ(fSet->CountLevels(), 0);
	}
}

TEST_F(MenuTracking, SeparatorsAndDisabledItemsAreNeverChosen)
{
	// By index the menu holds "Mode", "Sort By", a separator, "Help" and "Quit", so the clicks
	// below hit the separator at 2 and the disabled item at 3.
	fPopUp->FindItem("Help")->SetEnabled(false);
	Open(false);
	Click(Centre(0, 2));
	Click(Centre(0, 3));
	EXPECT_FALSE(fSet->IsDone());
	// -1 means that no item is highlighted.
	EXPECT_EQ(Highlighted(0), -1);
	Click(Centre(0, 4));
	EXPECT_STREQ(Chosen(), "Quit");
}

TEST_F(MenuTracking, RestingOpensASubmenuAndMovingOnClosesIt)
{
	Open(false);
	Move(Centre(0, 0));
	Rest();
	ASSERT_EQ(fSet->CountLevels(), 2);
	// On to "Sort By": the "Mode" submenu closes at once, "Sort By" opens after a rest.
	Move(Centre(0, 1));
	EXPECT_EQ(fSet->CountLevels(), 1);
	Rest();
	ASSERT_EQ(fSet->CountLevels(), 2);
	EXPECT_STREQ(fSet->LevelAt(1)->Menu().Name(), "Sort By");
	// Passing over a submenu item without resting opens nothing.
	Move(Centre(0, 0));
	Move(Centre(0, 3));
	// The rest counts for the item where the pointer stopped, and "Help" has no submenu to open.
	Rest();
	EXPECT_EQ(fSet->CountLevels(), 1);
	EXPECT_EQ(Highlighted(0), 3);
	// Leaving the menus clears the highlight but keeps the menu open.
	Move(BPoint(900, 700));
	EXPECT_EQ(Highlighted(0), -1);
	EXPECT_FALSE(fSet->IsDone());
}

TEST_F(MenuTracking, KeyboardWalksTheMenus)
{
	Open(true);
	struct Step {
		char key;
		int32 levels;
		int32 highlighted;	// in the deepest menu
	};
	// One continuous walk: each step starts where the one before it ended. Right and Enter go into
	// the submenu at its first item, and Left comes back to the item it belongs to.
	const Step steps[] = {
		{B_DOWN_ARROW, 1, 0},
		{B_DOWN_ARROW, 1, 1},
		{B_DOWN_ARROW, 1, 3},	// over the separator
		{B_DOWN_ARROW, 1, 4},
		{B_DOWN_ARROW, 1, 0},	// around
		{B_UP_ARROW, 1, 4},
		{B_UP_ARROW, 1, 3},
		{B_UP_ARROW, 1, 1},
		{B_RIGHT_ARROW, 2, 0},
		{B_DOWN_ARROW, 2, 1},
		{B_LEFT_ARROW, 1, 1},
		{B_ENTER, 2, 0},
		{B_DOWN_ARROW, 2, 1},
		{B_DOWN_ARROW, 2, 2},
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(testing::Message() << "key " << int(step.key));
		Key(step.key);
		ASSERT_EQ(fSet->CountLevels(), step.levels);
		EXPECT_EQ(Highlighted(step.levels - 1), step.highlighted);
	}
	// The menu was opened with the button held; using the keys has made it sticky.
	EXPECT_TRUE(fSet->IsSticky());
	// Enter on a leaf chooses it, here item 2 of "Sort By".
	Key(B_ENTER);
	EXPECT_STREQ(Chosen(), "Creation Time");
}

TEST_F(MenuTracking, KeysStayWithTheParentUntilTheyEnterAPointerOpenedSubmenu)
{
	struct Row {
		const char* name;
		char key;
		int32 levels;
		int32 level;		// where the highlight is looked at
		int32 highlighted;
	};
	// Item 0 of the parent is highlighted when the key comes, so Down goes to 1 and Up wraps to 4.
	// Left changes nothing, as the keys are still in the top menu.
	const Row rows[] = {
		{"down moves in the parent and closes the submenu", B_DOWN_ARROW, 1, 0, 1},
		{"up goes round in the parent", B_UP_ARROW, 1, 0, 4},
		{"right enters the submenu", B_RIGHT_ARROW, 2, 1, 0},
		{"enter enters the submenu", B_ENTER, 2, 1, 0},
		{"left has no menu to leave", B_LEFT_ARROW, 2, 0, 0},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		TearDown();
		SetUp();
		Open(false);
		Move(Centre(0, 0));
		Rest();
		ASSERT_EQ(fSet->CountLevels(), 2);
		// A submenu opened by the pointer starts without a highlight, while one entered by key
		// starts at item 0.
		ASSERT_EQ(Highlighted(1), -1);
		Key(row.key);
		ASSERT_EQ(fSet->CountLevels(), row.levels);
		EXPECT_EQ(Highlighted(row.level), row.highlighted);
	}
}

TEST_F(MenuTracking, SubmenusOpenBesideTheirItem)
{
	Open(false);
	Click(Centre(0, 1));
	ASSERT_EQ(fSet->CountLevels(), 2);
	BRect parent = fSet->LevelAt(0)->Frame();
	BRect child = fSet->LevelAt(1)->Frame();
	EXPECT_EQ(parent.LeftTop(), BPoint(100, 100));
	// Edges are inclusive, so one more than the parent's right edge means touching without
	// overlap.
	EXPECT_EQ(child.left, parent.right + 1);
	// The first item of the submenu lines up with the item that opened it.
	EXPECT_EQ(fSet->LevelAt(1)->ItemFrame(0).top, fSet->LevelAt(0)->ItemFrame(1).top);
}

TEST(MenuPlacement, MenusStayOnTheirScreen)
{
	const std::vector<BRect> screens = {kScreen, BRect(1280, 0, 2559, 1023)};
	struct Row {
		const char* name;
		BPoint where;
		BPoint expected;
	};
	// A menu that would stick out is pushed back just far enough: 150 pixels from x 1250 would end
	// at 1399, so it starts at 1280 - 150 = 1130 and ends at 1279. The limits are those of the
	// screen holding the point, so the second screen's bottom is 1024.
	const Row rows[] = {
		{"room enough", BPoint(100, 100), BPoint(100, 100)},
		{"fractions drop", BPoint(100.7f, 99.2f), BPoint(100, 99)},
		{"near the right edge", BPoint(1250, 100), BPoint(1280 - 150, 100)},
		{"near the bottom edge", BPoint(100, 780), BPoint(100, 800 - 120)},
		{"in the corner", BPoint(1279, 799), BPoint(1280 - 150, 800 - 120)},
		{"above and left of the screen", BPoint(-30, -5), BPoint(0, 0)},
		{"second screen, its bottom edge", BPoint(1300, 1000), BPoint(1300, 1024 - 120)},
		{"no number", BPoint(NAN, 50), BPoint(0, 0)},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		BRect frame = MenuWindow::PlaceAt(row.where, 150, 120, screens);
		EXPECT_EQ(frame.LeftTop(), row.expected);
		// Width is right minus left, one less than the 150 pixels asked for.
		EXPECT_EQ(frame.Width(), 149);
		EXPECT_EQ(frame.Height(), 119);
	}
	// Bigger than the screen: the top left corner stays visible.
	EXPECT_EQ(MenuWindow::PlaceAt(BPoint(50, 50), 2000, 100, {kScreen}).LeftTop(), BPoint(0, 50));
}

TEST(MenuPlacement, SubmenusFlipLeftAtTheRightEdge)
{
	BRect parentMenu(1100, 200, 1249, 400);
	BRect parentItem(1101, 230, 1248, 250);
	// Room on the right: x is 249 + 1 = 250, and y is one pixel above the item, 230 - 1 = 229.
	BRect right = MenuWindow::PlaceBeside(BRect(101, 230, 248, 250), BRect(100, 200, 249, 400),
		100, 60, {kScreen});
	EXPECT_EQ(right.LeftTop(), BPoint(250, 229));
	// On the right it would cover 1250 to 1349, past the edge at 1279, so it ends just before the
	// parent: 1100 - 100 = 1000.
	BRect flipped = MenuWindow::PlaceBeside(parentItem, parentMenu, 100, 60, {kScreen});
	EXPECT_EQ(flipped.LeftTop(), BPoint(1000, 229));
	// Starting at 759 it would end below the screen, so it moves up to 800 - 60 = 740.
	BRect low = MenuWindow::PlaceBeside(BRect(101, 760, 248, 780), BRect(100, 500, 249, 790),
		100, 60, {kScreen});
	EXPECT_EQ(low.LeftTop(), BPoint(250, 740));
}

// The look: a light panel, a darker band under the highlight, a check mark when marked.
TEST_F(MenuTracking, DrawsHighlightAndCheckMark)
{
	fPopUp->FindItem("Help")->SetMarked(true);
	Open(false);
	MenuWindow* menu = fSet->LevelAt(0);
	// Set directly, with no pointer involved: "Quit" is highlighted but not marked, "Help" marked
	// but not highlighted.
	menu->SetHighlighted(4);
	cairo_surface_t* buffer = menu->Native()->BackBuffer();
	ASSERT_NE(buffer, nullptr);
	// Cairo may still hold back drawing; its pixels may be read directly only after a flush.
	cairo_surface_flush(buffer);
	const uint8* data = cairo_image_surface_get_data(buffer);
	int stride = cairo_image_surface_get_stride(buffer);
	// Averages the first three of a pixel's four bytes and leaves out the fourth.
	auto grey = [&](float x, float y) {
		const uint8* p = data + int(y) * stride + int(x) * 4;
		return (p[0] + p[1] + p[2]) / 3;
	};
	// Item frames are in screen coordinates; taking off the opening point (100, 100) gives
	// positions in the buffer.
	BRect help = menu->ItemFrame(3).OffsetByCopy(-100, -100);
	BRect quit = menu->ItemFrame(4).OffsetByCopy(-100, -100);
	// Far right of an item without submenu: nothing drawn there but the background.
	int panel = grey(help.right - 3, help.top + 2);
	int band = grey(quit.right - 3, quit.top + 2);
	EXPECT_GT(panel, 200);
	// The margin of 20 asks for a visible difference and not for exact colours.
	EXPECT_LT(band, panel - 20);
	// The mark's column of "Help" holds dark pixels; the same column of "Quit" does not.
	auto darkest = [&](BRect item) {
		// Starts at the brightest value, so any drawn pixel can lower it.
		int result = 255;
		for (float y = item.top; y <= item.bottom; y++) {
			for (float x = item.left; x < item.left + 20; x++)
				result = std::min(result, grey(x, y));
		}
		return result;
	};
	EXPECT_LT(darkest(help), 100);
	// The band under "Quit" is darker than the panel, so this limit is below the panel's 200 yet
	// well above a mark's 100.
	EXPECT_GT(darkest(quit), 150);
}

} // namespace
