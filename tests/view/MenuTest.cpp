/*
 * Checks the view's pop-up menu: its structure, where it opens, and what a choice does to marks,
 * mode and image. Choices go the way a user's would: the answer is queued, a mouse-down opens the
 * menu, and the menu takes the answer. Describe turns the menu into lines of text, so that whole
 * trees can be compared before and after an action. The queued answers are shared state outside
 * the fixture, which is why it clears them on both sides of a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppDefs.h"
#include "Constants.h"
#include "GraphicView.h"
#include "HeadlessHooks.h"
#include "Menu.h"
#include "MenuItem.h"
#include "Message.h"
#include "PopUpMenu.h"
#include "SeparatorItem.h"

#include "TestTree.h"
#include "ViewerWindow.h"

using namespace vimb_test;

namespace {

// One line per item: indent, label, command code, marks and flags, so that a failure shows
// the whole tree.
void
Describe(const BMenu* menu, const std::string& indent, std::vector<std::string>* lines)
{
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		std::string line = indent;
		// Separators are settled first, by type, so that none of the item properties below are
		// read from them.
		if (dynamic_cast<BSeparatorItem*>(item) != nullptr) {
			lines->push_back(line + "---");
			continue;
		}
		line += item->Label();
		if (item->Message() != nullptr) {
			uint32 what = item->Message()->what;
			line += " '";
			// Unpacks the four-character code from the highest byte down: 'mode' is 0x6d6f6465, so
			// shift 24 gives 'm' and shift 0 gives 'e'.
			for (int shift = 24; shift >= 0; shift -= 8)
				line += char((what >> shift) & 0xff);
			line += "'";
			if (!item->Message()->IsEmpty())
				line += " with fields";
		}
		uint32 modifiers = 0;
		// A key without modifiers or modifiers without a key is reported too, so a half-set
		// shortcut also shows up as a difference.
		if (item->Shortcut(&modifiers) != 0 || modifiers != 0)
			line += " shortcut";
		if (!item->IsEnabled())
			line += " disabled";
		if (item->IsMarked())
			line += " *";
		if (BMenu* submenu = item->Submenu()) {
			if (submenu->IsRadioMode())
				line += " (radio)";
			// Pushed before the recursion, so that the submenu's own line stands above its items,
			// which are indented two spaces further.
			lines->push_back(line);
			Describe(submenu, indent + "  ", lines);
		} else
			lines->push_back(line);
	}
}

std::vector<std::string>
MenuTree(ViewerWindow& viewer)
{
	// The text is built while inside the view and returned by value, so the comparison afterwards
	// no longer touches the menu.
	return viewer.WithView([](GraphicView* view) {
		std::vector<std::string> lines;
		Describe(view->PopUpMenu(), "", &lines);
		return lines;
	});
}

class ViewMenu : public ::testing::Test {
protected:
	ViewMenu() : fTree(fHome.Root()) { Headless::ClearScripts(); }
	~ViewMenu() override { Headless::ClearScripts(); }

	std::string Pic(const char* name) const { return (fTree.pics / name).string(); }

	// Clicks into the view with the menu's answer queued.
	void Choose(ViewerWindow& viewer, const std::vector<std::string>& path, int32 buttons = 1)
	{
		// Has to come before the mouse-down, because the menu takes its answer when it opens. The
		// path runs from the top menu to the item, such as { kMode, kScale }; an empty path closes
		// the menu without a choice.
		Headless::QueuePopUpAnswer(path);
		Headless::SendMouseDown(viewer.Window(), BPoint(50, 60), buttons);
		viewer.Idle();
	}

	FreshHome fHome;
	ImageTree fTree;
};

TEST_F(ViewMenu, TreeAfterConstruction)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	// Only "Sort By" is a radio menu. The single mark under "Mode" therefore does not come from
	// radio mode.
	const std::vector<std::string> expected = {
		"Mode",
		"  Original Size 'mode' *",
		"  Scale 'modf'",
		"Sort By (radio)",
		"  Name 'key0' *",
		"  Size 'key1'",
		"  Creation Time 'key2'",
		"  Modification Time 'key3'",
		"  Access Time 'key4'",
		"---",
		"Help 'help'",
		"Quit '_QRQ'",
	};
	EXPECT_EQ(MenuTree(viewer), expected);
	viewer.WithView([](GraphicView* view) {
		// These are the properties that Describe does not print. The top menu must hold no mark
		// itself, since the marks belong to the items inside the two submenus.
		BPopUpMenu* menu = view->PopUpMenu();
		EXPECT_STREQ(menu->Name(), kPopUpMenu);
		EXPECT_FALSE(menu->IsRadioMode());
		EXPECT_FALSE(menu->IsLabelFromMarked());
		EXPECT_EQ(menu->Layout(), B_ITEMS_IN_COLUMN);
		EXPECT_EQ(menu->SubmenuAt(0)->Layout(), B_ITEMS_IN_COLUMN);
		EXPECT_EQ(menu->SubmenuAt(1)->Layout(), B_ITEMS_IN_COLUMN);
		EXPECT_EQ(menu->FindMarked(), nullptr);
	});
}

TEST_F(ViewMenu, ChoiceMovesTheMarkAndRunsTheCommand)
{
	time_t now = time(nullptr);
	int age = 0;
	// By modification time the order is e, d, c, b, a.
	for (const char* name : { "a.png", "b.png", "c.png", "d.png", "e.png" })
		SetTimes(fTree.pics / name, now - 1000 + 100 * (4 - age++));

	struct Row {
		const char* name;
		std::vector<std::string> choice;
		// Expected marks in menu order: the one under "Mode" first, then the one under "Sort By".
		std::vector<std::string> marks;
		uint32 mode;
		std::string title;
	};
	const Row rows[] = {
		{ "scale", { kMode, kScale }, { "Scale", "Name" }, SCALE, Pic("e.png") },
		{ "original size again", { kMode, kOriginalSize }, { "Original Size", "Name" },
			ORIGINAL_SIZE, Pic("e.png") },
		{ "a sort order shows the first image of the new order",
			{ kSortBy, kModificationTime }, { "Original Size", "Modification Time" },
			ORIGINAL_SIZE, Pic("e.png") },
		{ "the marked sort order again starts over", { kSortBy, kName },
			{ "Original Size", "Name" }, ORIGINAL_SIZE, Pic("a.png") },
		{ "size", { kSortBy, kSize }, { "Original Size", "Size" }, ORIGINAL_SIZE,
			Pic("a.png") },
		{ "no choice", {}, { "Original Size", "Name" }, ORIGINAL_SIZE, Pic("e.png") },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// A closing window saves its settings. Without this removal, a row could start with the
		// mode or sort order chosen in the row before.
		fs::remove(fHome.SettingsPath());
		ViewerWindow viewer(RefFor(fTree.pics));
		// This is the End key. Starting from the last image shows the difference between a mode
		// choice, which stays on e.png, and sorting by name, which goes back to a.png.
		viewer.Key("\x04");
		ASSERT_EQ(viewer.Title(), Pic("e.png"));
		Choose(viewer, row.choice);

		// Collects each marked item rather than asking for the first one, so that an old mark left
		// behind makes the comparison fail.
		std::vector<std::string> marks = viewer.WithView([](GraphicView* view) {
			std::vector<std::string> found;
			for (int32 i : { 0, 1 }) {
				BMenu* submenu = view->PopUpMenu()->SubmenuAt(i);
				for (int32 j = 0; j < submenu->CountItems(); j++) {
					if (submenu->ItemAt(j)->IsMarked())
						found.push_back(submenu->ItemAt(j)->Label());
				}
			}
			return found;
		});
		EXPECT_EQ(marks, row.marks);
		EXPECT_EQ(viewer.WithView([](GraphicView* view) { return view->Mode(); }), row.mode);
		EXPECT_EQ(viewer.Title(), row.title);
	}
}

// Choices in turn, each through the view: the mark moves to the item chosen, and stays the
// only one in its submenu, radio or not.
TEST_F(ViewMenu, EachChoiceMovesTheOneMarkInsideItsSubmenu)
{
	struct Row {
		const char* name;
		const char* submenu;
		std::vector<const char*> choices;
	};
	// Some choices come twice in a row: choosing the marked item again must neither clear its mark
	// nor add another.
	const Row rows[] = {
		{ "mode, not radio", kMode, { kScale, kScale, kOriginalSize } },
		{ "sort, radio", kSortBy, { kModificationTime, kSize, kSize, kAccessTime, kName } },
	};
	// One window serves all the choices, since each has to move the mark away from where the
	// previous one left it.
	ViewerWindow viewer(RefFor(fTree.pics));
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		for (const char* choice : row.choices) {
			SCOPED_TRACE(choice);
			Choose(viewer, { row.submenu, choice });
			viewer.WithView([&](GraphicView* view) {
				BPopUpMenu* menu = view->PopUpMenu();
				BMenu* submenu = menu->SubmenuAt(menu->IndexOf(menu->FindItem(row.submenu)));
				// Leaves only the lambda on failure, not the test, but that is enough to keep the
				// null pointer from being used below.
				ASSERT_NE(submenu, nullptr);
				int32 chosen = submenu->IndexOf(submenu->FindItem(choice));
				std::vector<int32> marked;
				for (int32 i = 0; i < submenu->CountItems(); i++) {
					if (submenu->ItemAt(i)->IsMarked())
						marked.push_back(i);
				}
				EXPECT_EQ(marked, std::vector<int32>{ chosen });
				EXPECT_EQ(submenu->FindMarkedIndex(), chosen);
				EXPECT_EQ(menu->FindMarked(), nullptr);
			});
		}
	}
}

TEST_F(ViewMenu, AnyButtonOpensTheMenuAtThePointer)
{
	// The window's corner is at (200, 150), so a click at (50, 60) is at (250, 210) on the screen,
	// and one pixel up and left of that is (249, 209).
	ViewerWindow viewer(RefFor(fTree.pics), BRect(200, 150, 499, 449));
	for (int32 buttons : { 1, 2, 4 }) {
		SCOPED_TRACE(testing::Message() << "buttons " << buttons);
		// The counter runs on across openings, so only the difference from before the click is
		// compared.
		int32 before = Headless::PopUpGoCount();
		Choose(viewer, {}, buttons);
		EXPECT_EQ(Headless::PopUpGoCount(), before + 1);
		// One pixel up and left of the click at (50, 60) in the window.
		EXPECT_EQ(Headless::LastPopUpWhere(), BPoint(249, 209));
		EXPECT_EQ(viewer.Title(), Pic("a.png"));
	}
}

TEST_F(ViewMenu, HelpAndQuitMarkNothing)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	std::vector<std::string> before = MenuTree(viewer);
	int32 alerts = Headless::AlertCount();
	Headless::QueueAlertAnswer(0);
	Choose(viewer, { kHelp });
	EXPECT_EQ(Headless::AlertCount(), alerts + 1);
	// Comparing the whole tree would reveal a mark on "Help" itself as well as one moved inside a
	// submenu.
	EXPECT_EQ(MenuTree(viewer), before);

	Choose(viewer, { kQuit });
	// Quit closes the window by itself, so the wrapper lets go of it; the settings file then shows
	// that the window is gone.
	viewer.Forget();
	EXPECT_TRUE(WaitFor([&] { return fs::exists(fHome.SettingsPath()); }));
}

} // namespace
