/*
 * Checks how a FileCollector lists a folder, steps through it, sorts it and is aimed at another.
 * Each test fills a temporary folder, makes a collector from a reference to it and compares what
 * comes out with a listing or a written-out list. Names walks the collector from the start and
 * leaves it on the last entry, so a test that cares about the position sets it afterwards. The
 * stepping rules are held in a table of short step strings that RunSteps plays against a
 * collector.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Collection.h"
#include "Directory.h"
#include "TempFolder.h"
#include "Unprivileged.h"

namespace {

const char kFolderType[] = "application/x-vnd.Be-directory";

// A folder of count images named "1.png", "2.png" ... and a collector on it sorted by name.
class CollectorFixture : public ::testing::Test {
protected:
	// The assertion returns from Fill only; a test that calls it runs on even when the folder is
	// not valid.
	void Fill(int count)
	{
		ASSERT_TRUE(fFolder.IsValid());
		for (int i = 1; i <= count; i++)
			fFolder.WriteFile(std::to_string(i) + ".png");
	}

	TempFolder fFolder;
};

// Steps: N GetNextRef, P GetPrevRef, R ResetPosition, S<k> SetPosition on k.png, O SetPosition
// on the same name in another folder, X SetPosition on a name not listed.
std::string
RunSteps(FileCollector& collector, const std::string& steps, const std::string& otherFolder)
{
	std::string last;
	for (size_t i = 0; i < steps.size(); i++) {
		// Made anew for each step, so a name left by an earlier success cannot hide a failing step
		// that writes to the reference.
		entry_ref ref(1, 1, "untouched", "/");
		status_t status = B_OK;
		switch (steps[i]) {
			case 'N': status = collector.GetNextRef(&ref); break;
			case 'P': status = collector.GetPrevRef(&ref); break;
			// Here continue goes on with the loop over the steps, past the check of status below,
			// so moving the position leaves the last result as it was.
			case 'R': collector.ResetPosition(); continue;
			case 'S': {
				entry_ref folder = collector.GetDirectory();
				// Takes the digit after S and moves i past it: in "S3N" the name becomes "3.png"
				// and the next turn of the loop reads N. The number can only be one digit long.
				std::string name = std::string(1, steps[++i]) + ".png";
				collector.SetPosition(RefFor(std::string(folder.directory_path) + "/"
					+ folder.name + "/" + name));
				continue;
			}
			// The name is listed here too, but the folder differs. A collector that compared names
			// alone would stand on 3.png and answer "ON" with 4.png instead of 1.png.
			case 'O': collector.SetPosition(RefFor(otherFolder + "/3.png")); continue;
			case 'X': collector.SetPosition(entry_ref(1, 1, "none.png", "/nowhere")); continue;
		}
		if (status == B_OK) {
			last = ref.name;
		} else {
			// A later success replaces an error, so a row shows its final step only. In "NPN" the
			// P fails on 1.png, and the 2.png that follows shows that the failure did not move the
			// position.
			last = status == B_ERROR ? "B_ERROR" : "other error";
			// A failing step leaves the reference as it was.
			if (strcmp(ref.name, "untouched") != 0)
				last += " (reference changed)";
		}
	}
	return last;
}

TEST_F(CollectorFixture, StepsInEveryState)
{
	TempFolder other;
	ASSERT_TRUE(other.IsValid());
	other.WriteFile("3.png");

	struct Row {
		int count;
		const char* steps;
		const char* last;
	};
	// Adjacent literals join, so "NNNR" "N" is the five steps NNNRN. In "NNNNNNP" the sixth N
	// fails and stays on 5.png, hence 4.png for the P.
	const Row rows[] = {
		// Rewound.
		{5, "N", "1.png"},
		{5, "P", "5.png"},
		{5, "NNNR" "N", "1.png"},
		{5, "NNNR" "P", "5.png"},
		// On an entry that is not the last.
		{5, "NN", "2.png"},
		{5, "NNNP", "2.png"},
		{5, "NP", "B_ERROR"},
		{5, "NPN", "2.png"},
		{5, "NPP", "B_ERROR"},
		// On the last entry.
		{5, "NNNNNN", "B_ERROR"},
		{5, "NNNNNNN", "B_ERROR"},
		{5, "NNNNNNP", "4.png"},
		{5, "PN", "B_ERROR"},
		{5, "PNP", "4.png"},
		{5, "PP", "4.png"},
		// One entry.
		{1, "N", "1.png"},
		{1, "NN", "B_ERROR"},
		{1, "NNP", "B_ERROR"},
		{1, "P", "1.png"},
		{1, "PP", "B_ERROR"},
		{1, "PN", "B_ERROR"},
		// SetPosition on a listed entry: its neighbours, never itself.
		{5, "S3N", "4.png"},
		{5, "S3P", "2.png"},
		{5, "S1P", "B_ERROR"},
		{5, "S5N", "B_ERROR"},
		{5, "S5NP", "4.png"},
		// The end position, after SetPosition on an unlisted reference.
		{5, "XN", "1.png"},
		{5, "XP", "5.png"},
		{5, "XNN", "2.png"},
		{5, "ON", "1.png"},
		{5, "OP", "5.png"},
		// Empty list.
		{0, "N", "B_ERROR"},
		{0, "P", "B_ERROR"},
		{0, "NN", "B_ERROR"},
		{0, "NP", "B_ERROR"},
		{0, "PN", "B_ERROR"},
		{0, "XN", "B_ERROR"},
		{0, "XP", "B_ERROR"},
	};
	for (int count : {0, 1, 5}) {
		TempFolder folder;
		ASSERT_TRUE(folder.IsValid());
		for (int i = 1; i <= count; i++)
			folder.WriteFile(std::to_string(i) + ".png");
		for (const Row& row : rows) {
			if (row.count != count)
				continue;
			SCOPED_TRACE(std::to_string(count) + " entries, steps " + row.steps);
			// A new collector for each row, so no position carries over from the row before.
			FileCollector collector(RefFor(folder.Path()), "image");
			collector.SortBy(SORT_BY_NAME, false);
			ASSERT_EQ(collector.Count(), count);
			EXPECT_EQ(RunSteps(collector, row.steps, other.Path()), row.last);
		}
	}
}

TEST_F(CollectorFixture, StartsInTheFolderListingOrder)
{
	Fill(6);
	fFolder.MakeFolder("sub");
	fFolder.WriteFile("notes.txt", "text");
	BDirectory directory(fFolder.Path().c_str());
	std::vector<std::string> listed;
	entry_ref ref;
	while (directory.GetNextRef(&ref) == B_OK) {
		std::string name = ref.name;
		// The name's ending stands in for the type test, dropping "sub" and "notes.txt" from the
		// expected list.
		if (name.size() > 4 && name.substr(name.size() - 4) == ".png")
			listed.push_back(name);
	}

	// Left unsorted on purpose of the comparison: a SortBy here would replace the listing's order.
	FileCollector collector(RefFor(fFolder.Path()), "image");
	EXPECT_EQ(Names(collector), listed);
	entry_ref folder = RefFor(fFolder.Path());
	EXPECT_EQ(collector.GetDirectory(), folder);
}

// Links count as what they lead to: link.png is an image, "folder link" a folder, and
// dangling.png, which leads to nothing, is in neither list.
TEST_F(CollectorFixture, CollectsWhatTheTypeTestPasses)
{
	Fill(2);
	fFolder.MakeFolder("sub");
	fFolder.MakeFolder("other sub");
	fFolder.WriteFile("notes.txt", "text");
	fFolder.MakeLink("link.png", "1.png");
	fFolder.MakeLink("dangling.png", "nothing");
	fFolder.MakeLink("folder link", "sub");

	FileCollector images(RefFor(fFolder.Path()), "image");
	images.SortBy(SORT_BY_NAME, false);
	EXPECT_EQ(Names(images), (std::vector<std::string>{"1.png", "2.png", "link.png"}));

	FileCollector folders(RefFor(fFolder.Path()), kFolderType);
	folders.SortBy(SORT_BY_NAME, false);
	EXPECT_EQ(Names(folders), (std::vector<std::string>{"folder link", "other sub", "sub"}));

	TempFolder empty;
	FileCollector none(RefFor(empty.Path()), "image");
	EXPECT_EQ(none.Count(), 0);
	FileCollector noFolders(RefFor((fFolder / "sub")), kFolderType);
	EXPECT_EQ(noFolders.Count(), 0);
}

TEST_F(CollectorFixture, ResetToPicksUpNewEntriesAndKeepsTheOrder)
{
	Fill(3);
	FileCollector collector(RefFor(fFolder.Path()), "image");
	collector.SortBy(SORT_BY_NAME, true);
	fFolder.WriteFile("4.png");
	fFolder.WriteFile("0.png");
	entry_ref ignored;
	// Moves off the start, so that the step after ResetTo can tell a rewound collector from one
	// that kept its position.
	collector.GetNextRef(&ignored);

	collector.ResetTo(RefFor(fFolder.Path()), "image");
	EXPECT_EQ(collector.Count(), 5);
	// Rewound, and still by name from the highest.
	entry_ref first;
	ASSERT_EQ(collector.GetNextRef(&first), B_OK);
	EXPECT_STREQ(first.name, "4.png");
	EXPECT_EQ(Names(collector), (std::vector<std::string>{"4.png", "3.png", "2.png", "1.png",
		"0.png"}));

	TempFolder other;
	other.WriteFile("z.png");
	collector.ResetTo(RefFor(other.Path()), "image");
	EXPECT_EQ(Names(collector), (std::vector<std::string>{"z.png"}));
	entry_ref otherFolder = RefFor(other.Path());
	EXPECT_EQ(collector.GetDirectory(), otherFolder);
}

TEST_F(CollectorFixture, AddTypeAppendsUnsortedAndKeepsThePosition)
{
	Fill(3);
	fFolder.MakeFolder("sub");
	FileCollector collector(RefFor(fFolder.Path()), "image");
	collector.SortBy(SORT_BY_NAME, true);
	std::vector<std::string> sorted = Names(collector);
	// Must come after Names, which leaves the position on the last entry. In descending order the
	// neighbour after 2.png is 1.png.
	collector.SetPosition(RefFor(fFolder / "2.png"));

	// A second collector that is not sorted gives the listing's order, in which the added images
	// are expected.
	FileCollector unsorted(RefFor(fFolder.Path()), "image");
	std::vector<std::string> listing = Names(unsorted);

	collector.AddType("image");
	collector.AddType(kFolderType);
	// Three sorted images, the same three again from the added type, and one folder; AddType does
	// not drop duplicates.
	EXPECT_EQ(collector.Count(), 7);
	// The position stayed on 2.png.
	entry_ref ref;
	ASSERT_EQ(collector.GetNextRef(&ref), B_OK);
	EXPECT_STREQ(ref.name, "1.png");

	std::vector<std::string> expected = sorted;
	expected.insert(expected.end(), listing.begin(), listing.end());
	expected.push_back("sub");
	EXPECT_EQ(Names(collector), expected);

	// SetPosition finds the first of two equal entries.
	collector.SetPosition(RefFor(fFolder / "3.png"));
	// 3.png is at index 0 and once more among the appended images. Only the first has nothing
	// before it, so the error shows which one was chosen.
	ASSERT_EQ(collector.GetPrevRef(&ref), B_ERROR);
}

TEST_F(CollectorFixture, FoldersThatCannotBeListedGiveAnEmptyList)
{
	Fill(1);
	std::string locked = fFolder.MakeFolder("locked");
	// Written before the mode is cleared, since without permissions on the folder an ordinary user
	// could no longer create a file in it.
	fFolder.WriteFile("locked/inside.png");
	chmod(locked.c_str(), 0);

	struct Row {
		const char* what;
		entry_ref folder;
		bool onlyWithoutPrivileges;
	};
	const Row rows[] = {
		{"a file", RefFor(fFolder / "1.png"), false},
		{"a missing folder", entry_ref(1, 1, "missing", fFolder.Path().c_str()), false},
		{"an empty reference", entry_ref(), false},
		{"a folder without read permission", RefFor(locked), true},
	};
	// Root may list any folder: the locked one is listed by a user without privileges, who
	// may reach it.
	ASSERT_EQ(chmod(fFolder.Path().c_str(), 0711), 0);
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		auto check = [&] {
			FileCollector collector(row.folder, "image");
			EXPECT_EQ(collector.Count(), 0);
			entry_ref ref;
			EXPECT_EQ(collector.GetNextRef(&ref), B_ERROR);
			EXPECT_EQ(collector.GetPrevRef(&ref), B_ERROR);
			// Sorting an empty list must leave it empty, with steps still failing.
			collector.SortBy(SORT_BY_SIZE, false);
			EXPECT_EQ(collector.GetPrevRef(&ref), B_ERROR);
		};
		if (row.onlyWithoutPrivileges)
			RunUnprivileged(check);
		else
			check();
	}
}

TEST(CollectorTest, AFolderThatVanishesBetweenListingAndSorting)
{
	TempFolder base;
	ASSERT_TRUE(base.IsValid());
	std::string folder = base.MakeFolder("going");
	for (const char* name : {"c.png", "a.png", "b.png"})
		base.WriteFile(std::string("going/") + name, "x");
	FileCollector collector(RefFor(folder), "image");
	collector.SortBy(SORT_BY_NAME, false);
	// Listed on first use.
	ASSERT_EQ(collector.Count(), 3);
	// Count has to come first: it makes the collector list the folder while the files exist. The
	// ResetTo at the end lists again and finds nothing.
	std::filesystem::remove_all(folder);

	// The listed entries stay, in their earlier order, whatever the sort.
	for (uint32 code : {SORT_BY_SIZE, SORT_BY_CREATION_TIME, SORT_BY_MODIFICATION_TIME,
			SORT_BY_ACCESS_TIME, SORT_BY_NAME}) {
		collector.SortBy(code, false);
		EXPECT_EQ(Names(collector), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
	}
	collector.ResetTo(collector.GetDirectory(), "image");
	EXPECT_EQ(collector.Count(), 0);
	entry_ref ref;
	EXPECT_EQ(collector.GetNextRef(&ref), B_ERROR);
}

} // namespace
