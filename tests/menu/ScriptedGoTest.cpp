// Go on a headless display: pop-up menus and alerts take their answers from the test's script.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Alert.h"
#include "Display.h"
#include "HeadlessHooks.h"
#include "Menu.h"
#include "MenuItem.h"
#include "Message.h"
#include "PopUpMenu.h"
#include "ViewerMenu.h"

using namespace BPrivate;

namespace {

class ScriptedGo : public ::testing::Test {
protected:
	void SetUp() override
	{
		UseHeadlessDisplay();
		Headless::ClearScripts();
		// The viewer's menu, with a disabled item added.
		fViewer = std::make_unique<ViewerMenu>();
		fPopUp = fViewer->Menu();
		auto* off = new BMenuItem("Off", new BMessage('off_'));
		off->SetEnabled(false);
		fPopUp->AddItem(off);
	}

	void TearDown() override
	{
		fViewer.reset();
		Headless::ClearScripts();
	}

	BMenuItem* Go(BPoint where = BPoint(10, 20))
	{
		return fPopUp->Go(where, false, true, BRect(0, 0, 10, 10), false);
	}

	std::unique_ptr<ViewerMenu> fViewer;
	BPopUpMenu* fPopUp = nullptr;
};

TEST_F(ScriptedGo, APathOfLabelsChoosesThatItem)
{
	struct Row {
		std::vector<std::string> path;
		const char* chosen;		// null: no choice
	};
	const std::vector<Row> rows = {
		{{"Mode", "Scale"}, "Scale"},
		{{"Sort By", "Access Time"}, "Access Time"},
		{{"Help"}, "Help"},
		{{}, nullptr},
		{{"Mode"}, nullptr},			// a submenu is no choice
		{{"Scale"}, nullptr},			// not at the top
		{{"Mode", "Name"}, nullptr},	// another submenu's item
		{{"Help", "More"}, nullptr},	// past a leaf
		{{"Off"}, nullptr},				// disabled
		{{""}, nullptr},				// the separator
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(testing::PrintToString(row.path));
		Headless::QueuePopUpAnswer(row.path);
		BMenuItem* item = Go();
		if (row.chosen == nullptr) {
			EXPECT_EQ(item, nullptr);
		} else {
			ASSERT_NE(item, nullptr);
			EXPECT_STREQ(item->Label(), row.chosen);
			EXPECT_EQ(fPopUp->FindItem(row.chosen), item);
		}
	}
}

TEST_F(ScriptedGo, AnswersAreTakenInOrderAndWhereIsRecorded)
{
	int32 before = Headless::PopUpGoCount();
	Headless::QueuePopUpAnswer({"Mode", "Original Size"});
	Headless::QueuePopUpAnswer({"Help"});
	EXPECT_STREQ(Go(BPoint(99, 199))->Label(), "Original Size");
	EXPECT_EQ(Headless::LastPopUpWhere(), BPoint(99, 199));
	EXPECT_STREQ(Go(BPoint(5, 6))->Label(), "Help");
	EXPECT_EQ(Headless::LastPopUpWhere(), BPoint(5, 6));
	// Nothing scripted: no choice, and no waiting.
	EXPECT_EQ(Go(), nullptr);
	EXPECT_EQ(Headless::PopUpGoCount(), before + 3);
	// Choosing marks nothing by itself: the mark stays where the view put it.
	EXPECT_STREQ(fPopUp->SubmenuAt(0)->FindMarked()->Label(), "Original Size");
	EXPECT_EQ(fPopUp->SubmenuAt(0)->ItemAt(1)->IsMarked(), false);
}

TEST_F(ScriptedGo, AlertAnswersWithTheScriptedButtonAndDeletesItself)
{
	struct Row {
		const char* name;
		std::optional<int32> answer;
		int32 buttons;
		int32 expected;
	};
	const Row rows[] = {
		{"one button, scripted", 0, 1, 0},
		{"one button, nothing scripted", std::nullopt, 1, 0},
		{"three buttons, the last", 2, 3, 2},
		{"three buttons, the middle", 1, 3, 1},
		{"an answer past the buttons", 5, 2, 0},
		{"a negative answer", -1, 2, 0},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		Headless::ClearScripts();
		if (row.answer.has_value())
			Headless::QueueAlertAnswer(*row.answer);
		int32 before = Headless::AlertCount();
		const char* labels[3] = {"One", row.buttons > 1 ? "Two" : nullptr,
			row.buttons > 2 ? "Three" : nullptr};
		auto* alert = new BAlert("Vimb", "First line\nSecond line", labels[0], labels[1],
			labels[2], B_WIDTH_AS_USUAL, B_INFO_ALERT);
		EXPECT_EQ(alert->CountButtons(), row.buttons);
		// Go deletes the alert; the sanitizer build sees a leak or a double delete.
		EXPECT_EQ(alert->Go(), row.expected);
		EXPECT_EQ(Headless::AlertCount(), before + 1);
		EXPECT_EQ(Headless::LastAlertText(), BString("First line\nSecond line"));
	}
}

TEST(Alert, ButtonsAreTheLabelsUpToTheFirstMissingOne)
{
	struct Row {
		const char* labels[3];
		int32 count;
	};
	const Row rows[] = {
		{{"OK", nullptr, nullptr}, 1},
		{{"Cancel", "OK", nullptr}, 2},
		{{"A", "B", "C"}, 3},
		{{"A", nullptr, "C"}, 1},
		{{"A", "", "C"}, 1},
		{{nullptr, nullptr, nullptr}, 1},	// still one button to close it with
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.count);
		BAlert alert("t", "x", row.labels[0], row.labels[1], row.labels[2]);
		EXPECT_EQ(alert.CountButtons(), row.count);
		for (int32 i = 0; i < row.count; i++)
			EXPECT_NE(alert.ButtonLabel(i), nullptr);
		EXPECT_EQ(alert.ButtonLabel(row.count), nullptr);
		EXPECT_EQ(alert.ButtonLabel(-1), nullptr);
	}
	BAlert alert("Vimb", "text", "OK", nullptr, nullptr, B_WIDTH_FROM_WIDEST, B_STOP_ALERT);
	EXPECT_STREQ(alert.Title(), "Vimb");
	EXPECT_STREQ(alert.Text(), "text");
	EXPECT_EQ(alert.Type(), B_STOP_ALERT);
	EXPECT_EQ(alert.ButtonWidth(), B_WIDTH_FROM_WIDEST);
}

} // namespace
