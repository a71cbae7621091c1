// The folder the add-on opens for a selection, on real folders, files and links.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AddOn.h"
#include "AppDefs.h"
#include "Message.h"
#include "Refs.h"

namespace {

// Builds one shown folder holding files, folders and links of each kind, so that a test only has
// to pick names from it.
class AddOnTargetTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_FALSE(fRoot.Path().empty());
		fShown = fRoot.MakeFolder("shown");
		fRoot.WriteFile("shown/a.png", "x");
		fRoot.WriteFile("shown/b.jpg", "x");
		fRoot.MakeFolder("shown/first");
		fRoot.MakeFolder("shown/second");
		// The target lies outside the shown folder, so an answer that followed the link would have
		// a visibly different path.
		fRoot.MakeFolder("elsewhere/target");
		fRoot.MakeLink("shown/to-folder", fRoot / "elsewhere/target");
		// Relative link targets resolve from the link's own folder: "a.png" is the file made
		// above, and "missing" is never made.
		fRoot.MakeLink("shown/to-file", "a.png");
		fRoot.MakeLink("shown/dangling", "missing");
	}

	// Passes the names as references in the given order and returns the path of the folder chosen.
	// RefFor must succeed for "dangling" too, since the reference is to the link itself.
	std::string Opened(const std::vector<std::string>& selection)
	{
		BMessage message(B_REFS_RECEIVED);
		for (const std::string& name : selection) {
			entry_ref ref = RefFor(fShown + "/" + name);
			message.AddRef("refs", &ref);
		}
		return PathOf(AddOnTarget(RefFor(fShown), &message));
	}

	TempFolder fRoot;
	std::string fShown;
};

TEST_F(AddOnTargetTest, OpensFirstSelectedFolderOrTheShownOne)
{
	struct Case {
		const char* what;
		std::vector<std::string> selection;
		std::string opened;	// relative to the shown folder, "" for the shown folder itself
	};
	// Selecting "second" before "first" shows that the order of the message decides, not the order
	// of names or of creation.
	const Case cases[] = {
		{"nothing selected", {}, ""},
		{"only files", {"a.png", "b.jpg"}, ""},
		{"a file, then a folder", {"a.png", "second"}, "second"},
		{"two folders", {"second", "first"}, "second"},
		{"a link to a folder keeps its own reference", {"to-folder"}, "to-folder"},
		{"links to files and dangling links are passed over",
			{"to-file", "dangling", "first"}, "first"},
		{"only links that lead to no folder", {"to-file", "dangling"}, ""},
	};
	for (const Case& row : cases) {
		SCOPED_TRACE(row.what);
		EXPECT_EQ(Opened(row.selection), row.opened.empty() ? fShown : fShown + "/" + row.opened);
	}
}

TEST_F(AddOnTargetTest, EntryRemovedAfterSelectingIsPassedOver)
{
	BMessage message(B_REFS_RECEIVED);
	// The reference has to be taken while the folder exists. It goes first in the message, so the
	// result is "first" only if the removed entry is skipped.
	entry_ref gone = RefFor(fRoot.MakeFolder("shown/gone"));
	entry_ref kept = RefFor(fShown + "/first");
	message.AddRef("refs", &gone);
	message.AddRef("refs", &kept);
	std::filesystem::remove(fShown + "/gone");

	EXPECT_EQ(PathOf(AddOnTarget(RefFor(fShown), &message)), fShown + "/first");
}

TEST_F(AddOnTargetTest, NoMessageOrNoRefsFieldMeansTheShownFolder)
{
	entry_ref shown = RefFor(fShown);
	EXPECT_EQ(PathOf(AddOnTarget(shown, nullptr)), fShown);

	// A folder under another name is not the selection.
	BMessage message(B_REFS_RECEIVED);
	entry_ref folder = RefFor(fShown + "/first");
	message.AddRef("ref", &folder);
	EXPECT_EQ(PathOf(AddOnTarget(shown, &message)), fShown);
}

}	// namespace
