// The menu tree as the viewer builds and uses it: marks, look-ups, positions and ownership.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Menu.h"
#include "MenuItem.h"
#include "Message.h"
#include "PopUpMenu.h"
#include "SeparatorItem.h"
#include "ViewerMenu.h"

namespace {

// An item that counts its own destruction, to see the whole tree go.
struct CountedItem : BMenuItem {
	// The message made here is handed to BMenuItem. The int behind deaths has to outlive the item,
	// since the destructor writes through the pointer.
	CountedItem(const char* label, uint32 what, int* deaths)
		: BMenuItem(label, new BMessage(what)), fDeaths(deaths) {}
	// Overrides a virtual destructor, so a delete through a BMenuItem pointer is counted too.
	~CountedItem() override { ++*fDeaths; }
	int* fDeaths;
};

// Counts menus apart from items, so a failed ownership test shows which of the two was leaked.
struct CountedMenu : BMenu {
	CountedMenu(const char* name, int* deaths) : BMenu(name), fDeaths(deaths) {}
	~CountedMenu() override { ++*fDeaths; }
	int* fDeaths;
};

// Both lists are in menu order and are compared whole, so an extra, missing or moved item fails as
// well as a wrong label.
const std::vector<std::string> kModeLabels = {"Original Size", "Scale"};
const std::vector<std::string> kSortLabels
	= {"Name", "Size", "Creation Time", "Modification Time", "Access Time"};

// The viewer's pop-up menu as its view makes it: two submenus, one of them in radio mode, a
// separator, two items.
class MenuTree : public ::testing::Test {
protected:
	void SetUp() override
	{
		// fViewer owns the tree and the three raw pointers only borrow from it. A failed ASSERT
		// here makes gtest skip the test body, so the tests may use fMode and fSort without
		// checking them.
		fViewer = std::make_unique<ViewerMenu>();
		fPopUp = fViewer->Menu();
		fMode = fViewer->Mode();
		fSort = fViewer->SortBy();
		ASSERT_NE(fMode, nullptr);
		ASSERT_NE(fSort, nullptr);
	}

	void TearDown() override { fViewer.reset(); }

	// Asks each item instead of stopping at the first mark, so two marks come back as {0, 1} and a
	// menu without marks gives an empty list.
	static std::vector<int32> MarkedIndexes(const BMenu* menu)
	{
		std::vector<int32> marked;
		for (int32 i = 0; i < menu->CountItems(); i++) {
			if (menu->ItemAt(i)->IsMarked())
				marked.push_back(i);
		}
		return marked;
	}

	// Each label becomes a std::string, so no item may have a null label; the separator's is
	// expected to be empty.
	static std::vector<std::string> Labels(const BMenu* menu)
	{
		std::vector<std::string> labels;
		for (int32 i = 0; i < menu->CountItems(); i++)
			labels.push_back(menu->ItemAt(i)->Label());
		return labels;
	}

	// Owner of everything the pointers below lead to; once TearDown() has reset it they dangle.
	std::unique_ptr<ViewerMenu> fViewer;
	BPopUpMenu* fPopUp = nullptr;
	BMenu* fMode = nullptr;
	BMenu* fSort = nullptr;
};

TEST_F(MenuTree, ItemsKeepTheirOrderAndLabels)
{
	// The separator takes a position of its own, index 2, which puts Help at 3 and Quit at 4.
	EXPECT_EQ(Labels(fPopUp), (std::vector<std::string>{"Mode", "Sort By", "", "Help", "Quit"}));
	EXPECT_EQ(Labels(fMode), kModeLabels);
	EXPECT_EQ(Labels(fSort), kSortLabels);
	// An empty label alone would not prove a separator, so the type is checked too.
	EXPECT_NE(dynamic_cast<BSeparatorItem*>(fPopUp->ItemAt(2)), nullptr);
	EXPECT_STREQ(fPopUp->Name(), "PopUpMenu");
	EXPECT_EQ(fPopUp->Layout(), B_ITEMS_IN_COLUMN);
	EXPECT_FALSE(fPopUp->IsRadioMode());
	EXPECT_FALSE(fPopUp->IsLabelFromMarked());
	for (int32 i = 0; i < fSort->CountItems(); i++) {
		// Starts at 1 so that reading 0 afterwards proves Shortcut() wrote it.
		uint32 modifiers = 1;
		EXPECT_EQ(fSort->ItemAt(i)->Shortcut(&modifiers), 0);
		EXPECT_EQ(modifiers, 0u);
		EXPECT_TRUE(fSort->ItemAt(i)->IsEnabled());
	}
	// A first start marks the first item of each submenu.
	EXPECT_EQ(MarkedIndexes(fSort), std::vector<int32>{0});
	// This submenu is not in radio mode, so radio mode is not what gives it a mark.
	EXPECT_EQ(MarkedIndexes(fMode), std::vector<int32>{0});
	EXPECT_EQ(MarkedIndexes(fPopUp), std::vector<int32>{});
}

TEST_F(MenuTree, SubmenuItemIsLinkedBothWays)
{
	BMenuItem* modeItem = fPopUp->ItemAt(0);
	EXPECT_EQ(modeItem->Submenu(), fMode);
	EXPECT_EQ(modeItem->Menu(), fPopUp);
	// An item that only opens a submenu carries no message, hence the null.
	EXPECT_EQ(modeItem->Message(), nullptr);
	EXPECT_EQ(fMode->Superitem(), modeItem);
	EXPECT_EQ(fMode->Supermenu(), fPopUp);
	EXPECT_EQ(fPopUp->Supermenu(), nullptr);
	EXPECT_EQ(fPopUp->SubmenuAt(1), fSort);
	// Index 3 is Help, an item without a submenu, and 9 is past the five items; both answer null,
	// so the caller can't tell them apart.
	EXPECT_EQ(fPopUp->SubmenuAt(3), nullptr);
	EXPECT_EQ(fPopUp->SubmenuAt(9), nullptr);
	EXPECT_EQ(fMode->ItemAt(1)->Menu(), fMode);
	EXPECT_EQ(fPopUp->FindItem("Quit")->Menu(), fPopUp);
}

TEST_F(MenuTree, FindItemSearchesTheWholeTree)
{
	struct Row {
		const char* label;
		const char* menu;	// name of the menu that holds it, or null when not found
		int32 index;
		// 0 for an item without a message, as for the two that open submenus; Command() then gives
		// 0 as well.
		uint32 what;
	};
	const Row rows[] = {
		{"Mode", "PopUpMenu", 0, 0},
		{"Sort By", "PopUpMenu", 1, 0},
		{"Scale", "Mode", 1, 'modf'},
		{"Original Size", "Mode", 0, 'mode'},
		{"Modification Time", "Sort By", 3, 'key3'},
		{"Access Time", "Sort By", 4, 'key4'},
		{"Quit", "PopUpMenu", 4, '_QRQ'},
		{"scale", nullptr, -1, 0},
		{"Scale ", nullptr, -1, 0},
		{"", nullptr, -1, 0},
		{"PopUpMenu", nullptr, -1, 0},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.label);
		// The rows without a menu show that labels match exactly: case and a trailing space count,
		// an empty label does not find the separator, and the root's own name is not a label.
		BMenuItem* item = fPopUp->FindItem(row.label);
		if (row.menu == nullptr) {
			EXPECT_EQ(item, nullptr);
			continue;
		}
		ASSERT_NE(item, nullptr);
		EXPECT_STREQ(item->Label(), row.label);
		EXPECT_STREQ(item->Menu()->Name(), row.menu);
		EXPECT_EQ(item->Menu()->IndexOf(item), row.index);
		EXPECT_EQ(item->Command(), row.what);
		if (row.what != 0) {
			ASSERT_NE(item->Message(), nullptr);
			EXPECT_EQ(item->Message()->what, row.what);
			// The look-up by command must lead to the very same item as the look-up by label.
			EXPECT_EQ(fPopUp->FindItem(row.what), item);
		}
	}
	EXPECT_EQ(fPopUp->FindItem(static_cast<const char*>(nullptr)), nullptr);
	// A submenu searches only below itself.
	EXPECT_EQ(fSort->FindItem("Scale"), nullptr);
}

TEST_F(MenuTree, IndexOfAndItemAtRoundTrip)
{
	// The cast gives the braced list one element type; fPopUp is a BPopUpMenu pointer and the
	// others are BMenu pointers.
	for (const BMenu* menu : {static_cast<BMenu*>(fPopUp), fMode, fSort}) {
		SCOPED_TRACE(menu->Name());
		for (int32 i = 0; i < menu->CountItems(); i++)
			EXPECT_EQ(menu->IndexOf(menu->ItemAt(i)), i);
		EXPECT_EQ(menu->ItemAt(-1), nullptr);
		EXPECT_EQ(menu->ItemAt(menu->CountItems()), nullptr);
	}
	// An item of another menu has no position here.
	EXPECT_EQ(fPopUp->IndexOf(fSort->ItemAt(0)), -1);
	// The cast picks between the item and the submenu overload of IndexOf(), which a bare nullptr
	// would leave ambiguous.
	EXPECT_EQ(fPopUp->IndexOf(static_cast<BMenuItem*>(nullptr)), -1);
	// The view's restore step: label, then position, then submenu at that position.
	BMenuItem* sortItem = fPopUp->FindItem("Sort By");
	// Here the steps give the "Sort By" item, then 1, then fSort.
	EXPECT_EQ(fPopUp->SubmenuAt(fPopUp->IndexOf(sortItem)), fSort);
	EXPECT_EQ(fPopUp->IndexOf(fSort), 1);
	EXPECT_EQ(fPopUp->IndexOf(static_cast<BMenu*>(nullptr)), -1);
}

TEST_F(MenuTree, RadioModeKeepsOneMarkAndPlainModeDoesNot)
{
	// Item 0 is marked from the start, and marking item 2 clears it. Unmarking item 2 then leaves
	// no mark at all: radio mode means at most one mark, not exactly one.
	fSort->ItemAt(0)->SetMarked(true);
	fSort->ItemAt(2)->SetMarked(true);
	EXPECT_EQ(MarkedIndexes(fSort), std::vector<int32>{2});
	fSort->ItemAt(2)->SetMarked(false);
	EXPECT_EQ(MarkedIndexes(fSort), std::vector<int32>{});

	// The same calls on the plain submenu leave both marks, so code that wants a single choice
	// here has to clear the old one itself.
	fMode->ItemAt(0)->SetMarked(true);
	fMode->ItemAt(1)->SetMarked(true);
	EXPECT_EQ(MarkedIndexes(fMode), (std::vector<int32>{0, 1}));
	// A separator can't be marked or enabled.
	fPopUp->ItemAt(2)->SetMarked(true);
	fPopUp->ItemAt(2)->SetEnabled(true);
	EXPECT_FALSE(fPopUp->ItemAt(2)->IsMarked());
	EXPECT_FALSE(fPopUp->ItemAt(2)->IsEnabled());
}

TEST_F(MenuTree, LabelFromMarkedRelabelsTheSuperitem)
{
	fSort->SetLabelFromMarked(true);
	// Item 3 of the sort list is "Modification Time", which takes the place of "Sort By" on the
	// superitem.
	fSort->ItemAt(3)->SetMarked(true);
	EXPECT_STREQ(fPopUp->ItemAt(1)->Label(), "Modification Time");
	// Without it the superitem keeps the submenu's name.
	fMode->ItemAt(1)->SetMarked(true);
	EXPECT_STREQ(fPopUp->ItemAt(0)->Label(), "Mode");
}

TEST_F(MenuTree, DisablingAMenuDisablesWhatIsBelowIt)
{
	// Only the superitem is switched off. The items of fMode report it because of what is above
	// them, while fSort, a sibling, is untouched until the pop-up itself is disabled.
	fPopUp->ItemAt(0)->SetEnabled(false);
	EXPECT_FALSE(fMode->IsEnabled());
	EXPECT_FALSE(fMode->ItemAt(0)->IsEnabled());
	EXPECT_TRUE(fSort->ItemAt(0)->IsEnabled());
	fPopUp->SetEnabled(false);
	EXPECT_FALSE(fSort->ItemAt(0)->IsEnabled());
	EXPECT_FALSE(fPopUp->FindItem("Quit")->IsEnabled());
}

TEST(MenuOwnership, DeletingThePopUpDeletesTheWholeTree)
{
	int items = 0;
	int menus = 0;
	auto* popUp = new BPopUpMenu("PopUpMenu", false, false);
	auto* sub = new CountedMenu("Sub", &menus);
	sub->AddItem(new CountedItem("a", 'aaaa', &items));
	sub->AddItem(new CountedItem("b", 'bbbb', &items));
	auto* subsub = new CountedMenu("SubSub", &menus);
	subsub->AddItem(new CountedItem("c", 'cccc', &items));
	sub->AddItem(subsub);
	popUp->AddItem(sub);
	popUp->AddSeparatorItem();
	popUp->AddItem(new CountedItem("d", 'dddd', &items));
	delete popUp;
	// The items are a, b, c and d, the menus Sub and SubSub. The separator and the items that
	// carry the submenus are not counted types.
	EXPECT_EQ(items, 4);
	EXPECT_EQ(menus, 2);
}

TEST(MenuOwnership, RejectedItemsStayWithTheCaller)
{
	BMenu menu("Menu");
	BMenu other("Other");
	auto* item = new BMenuItem("x", new BMessage('xxxx'));
	EXPECT_FALSE(menu.AddItem(static_cast<BMenuItem*>(nullptr)));
	// The menu is empty, so 0 is the only valid index. After each refusal the item is still free,
	// which is why other can take it.
	EXPECT_FALSE(menu.AddItem(item, 1));
	EXPECT_FALSE(menu.AddItem(item, -1));
	ASSERT_TRUE(other.AddItem(item));
	// Already held by another menu.
	EXPECT_FALSE(menu.AddItem(item));
	EXPECT_EQ(menu.CountItems(), 0);

	auto* sub = new BMenu("Sub");
	EXPECT_FALSE(menu.AddItem(sub, 5));
	ASSERT_TRUE(menu.AddItem(sub));
	EXPECT_FALSE(other.AddItem(sub));
	// No menu may hold itself, however deep.
	auto* subsub = new BMenu("SubSub");
	ASSERT_TRUE(sub->AddItem(subsub));
	// Accepting this would close the ring Menu, Sub, SubSub, Menu, and a walk down the tree would
	// not end.
	EXPECT_FALSE(subsub->AddItem(&menu));
	EXPECT_FALSE(subsub->AddItem(subsub));
	EXPECT_EQ(subsub->CountItems(), 0);
}

TEST(MenuOwnership, RemovedItemsBelongToTheCaller)
{
	BMenu menu("Menu");
	menu.AddItem(new BMenuItem("a", new BMessage('aaaa')));
	menu.AddItem(new BMenuItem("b", new BMessage('bbbb')));
	// Index 0 puts c before a and b. With Sub then inserted at 1, the order is c, Sub, a, b.
	menu.AddItem(new BMenuItem("c", new BMessage('cccc')), 0);
	auto* sub = new BMenu("Sub");
	sub->AddItem(new BMenuItem("s", new BMessage('ssss')));
	menu.AddItem(sub, 1);
	EXPECT_STREQ(menu.ItemAt(0)->Label(), "c");
	EXPECT_STREQ(menu.ItemAt(1)->Label(), "Sub");

	// Index 2 is a, which now has no menu and must be deleted by the test.
	BMenuItem* a = menu.RemoveItem(2);
	ASSERT_NE(a, nullptr);
	EXPECT_STREQ(a->Label(), "a");
	EXPECT_EQ(a->Menu(), nullptr);
	EXPECT_EQ(menu.RemoveItem(7), nullptr);
	// The item is no longer in this menu, so there is nothing to remove.
	EXPECT_FALSE(menu.RemoveItem(a));
	delete a;

	// Taking the submenu back deletes its item but not the submenu.
	EXPECT_TRUE(menu.RemoveItem(sub));
	EXPECT_EQ(sub->Superitem(), nullptr);
	EXPECT_EQ(menu.CountItems(), 2);
	// The submenu keeps its own items when it is taken out.
	EXPECT_NE(sub->FindItem("s"), nullptr);
	delete sub;

	// An item deleted by hand leaves its menu.
	delete menu.FindItem("b");
	// The menu held c and b after Sub went, so c alone remains.
	EXPECT_EQ(menu.CountItems(), 1);
	EXPECT_STREQ(menu.ItemAt(0)->Label(), "c");
}

TEST(Invoker, OwnsAndReplacesItsMessage)
{
	BMenuItem item("x", new BMessage('one_'));
	EXPECT_EQ(item.Command(), uint32('one_'));
	item.SetMessage(new BMessage('two_'));
	EXPECT_EQ(item.Message()->what, uint32('two_'));
	// Setting the message it already has must keep it; deleting the old one first would leave the
	// item with a dangling pointer.
	item.SetMessage(item.Message());
	EXPECT_EQ(item.Command(), uint32('two_'));
	item.SetMessage(nullptr);
	EXPECT_EQ(item.Command(), 0u);
	// Nothing to post to: an error, not a crash.
	item.SetMessage(new BMessage('thr_'));
	// The item is in no menu and has no target. Which error comes back is left open here, unlike
	// for an item without a message below.
	EXPECT_NE(item.Invoke(), B_OK);
	BMenuItem empty("y", nullptr);
	EXPECT_EQ(empty.Invoke(), B_BAD_VALUE);
}

} // namespace
