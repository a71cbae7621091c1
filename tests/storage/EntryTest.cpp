/*
 * Checks entries, folder listings and entry references against real files that the tests build in
 * temporary folders. A name goes in through get_ref_for_path, BEntry or BDirectory and comes back
 * out as a path or a leaf name, which must match what folder / name gives. PathOf does that last
 * step for the tests that compare whole paths. One test changes the current folder of the process
 * and has to restore it before it ends, since later tests in the same process share it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Directory.h"
#include "Entry.h"
#include "Path.h"
#include "TempFolder.h"

namespace {

// Folds an error from GetPath and a null path into one empty string, so that a row expecting no
// path can compare with "" and no null pointer reaches std::string.
std::string
PathOf(const BEntry& entry)
{
	BPath path;
	if (entry.GetPath(&path) != B_OK || path.Path() == nullptr)
		return "";
	return path.Path();
}

TEST(EntryTest, LinksWithTraversalOnAndOff)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	// The target is 1000 bytes long so that its size cannot be taken for that of the link, which
	// is checked at the end.
	std::string file = folder.WriteFile("image.png", std::string(1000, 'x'));
	std::string sub = folder.MakeFolder("sub");
	folder.MakeLink("to-file", "image.png");
	folder.MakeLink("to-folder", sub);
	folder.MakeLink("dangling", folder / "missing");
	folder.MakeLink("chain", "to-file");

	struct Row {
		const char* name;
		bool traverse;
		status_t init;
		bool directory;
		bool symLink;
		std::string path;
	};
	// Names repeat with traversal off and on: "to-folder" must be a link at its own path first,
	// then a directory at the path of "sub". "chain" takes two steps, by way of "to-file", to
	// reach the image.
	const Row rows[] = {
		{"to-file", false, B_OK, false, true, folder / "to-file"},
		{"to-file", true, B_OK, false, false, file},
		{"chain", true, B_OK, false, false, file},
		{"to-folder", false, B_OK, false, true, folder / "to-folder"},
		{"to-folder", true, B_OK, true, false, sub},
		{"dangling", false, B_OK, false, true, folder / "dangling"},
		{"dangling", true, B_ENTRY_NOT_FOUND, false, false, ""},
		{"image.png", true, B_OK, false, false, file},
		{"sub", false, B_OK, true, false, sub},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(std::string(row.name) + (row.traverse ? " traversed" : " not traversed"));
		entry_ref ref;
		// The reference does not depend on the traversal flag and exists even for "dangling", so a
		// failure further down belongs to SetTo.
		ASSERT_EQ(get_ref_for_path((folder / row.name).c_str(), &ref), B_OK);
		for (int byPath = 0; byPath < 2; byPath++) {
			BEntry entry;
			if (byPath)
				entry.SetTo((folder / row.name).c_str(), row.traverse);
			else
				entry.SetTo(&ref, row.traverse);
			EXPECT_EQ(entry.InitCheck(), row.init);
			EXPECT_EQ(entry.IsDirectory(), row.directory);
			EXPECT_EQ(entry.IsSymLink(), row.symLink);
			// An entry that failed to initialize must also deny existing: "dangling" with
			// traversal expects false here and an empty path below.
			EXPECT_EQ(entry.Exists(), row.init == B_OK);
			EXPECT_EQ(PathOf(entry), row.path);
		}
	}

	// A link's own status is its own, not its target's.
	BEntry link((folder / "to-file").c_str());
	struct stat st;
	ASSERT_EQ(link.GetStat(&st), B_OK);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	// The size of a link is the length of its target text, here 9 bytes.
	EXPECT_EQ(st.st_size, static_cast<off_t>(strlen("image.png")));
}

TEST(EntryTest, StrangeNamesSurviveListingAndPaths)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	// A file name may hold any byte but '/' and null. These hold line breaks, lone spaces and
	// bytes that are not valid UTF-8, so trimming, escaping or converting a name anywhere on the
	// way would fail a check.
	const std::string names[] = {
		"with space.png",
		"new\nline.png",
		"latin1 \xe9\xff\xfe.png",
		"-leading-dash",
		" ",
		"tab\there",
		"\xc3\xa9t\xc3\xa9.jpg",
	};
	for (const std::string& name : names)
		folder.WriteFile(name);

	BDirectory directory(folder.Path().c_str());
	ASSERT_EQ(directory.InitCheck(), B_OK);
	// A plain set is enough because insert reports a repeated name with second == false, which
	// fails at once.
	std::set<std::string> listed;
	entry_ref ref;
	while (directory.GetNextRef(&ref) == B_OK) {
		EXPECT_TRUE(listed.insert(ref.name).second) << "listed twice: " << ref.name;
		BEntry entry(&ref);
		EXPECT_EQ(PathOf(entry), folder / ref.name);
		EXPECT_TRUE(entry.Exists());
	}
	EXPECT_EQ(listed, std::set<std::string>(std::begin(names), std::end(names)));

	for (const std::string& name : names) {
		SCOPED_TRACE(name);
		entry_ref byPath;
		ASSERT_EQ(get_ref_for_path((folder / name).c_str(), &byPath), B_OK);
		// Here the name is cut from a path instead of read from a listing; both sources must keep
		// the same bytes.
		EXPECT_STREQ(byPath.name, name.c_str());
		char leaf[B_FILE_NAME_LENGTH];
		ASSERT_EQ(BEntry(&byPath).GetName(leaf), B_OK);
		EXPECT_EQ(std::string(leaf), name);
	}
}

TEST(EntryTest, FolderListsEachEntryOnceAndNeverDots)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	folder.WriteFile(".hidden");
	folder.WriteFile("a");
	folder.MakeFolder("sub");
	folder.MakeLink("link", "a");

	BDirectory directory(folder.Path().c_str());
	ASSERT_EQ(directory.InitCheck(), B_OK);
	// Counting comes before the first read, so the full listing below also shows that it does not
	// use up the position.
	EXPECT_EQ(directory.CountEntries(), 4);
	// A multiset keeps repeats, so an entry returned twice makes the comparison fail.
	std::multiset<std::string> listed;
	entry_ref ref;
	status_t status;
	while ((status = directory.GetNextRef(&ref)) == B_OK)
		listed.insert(ref.name);
	EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
	EXPECT_EQ(listed, (std::multiset<std::string>{".hidden", "a", "link", "sub"}));
	// The end is lasting: a further call reports it again and does not start over. Only Rewind
	// brings the entries back.
	EXPECT_EQ(directory.GetNextRef(&ref), B_ENTRY_NOT_FOUND);

	ASSERT_EQ(directory.Rewind(), B_OK);
	EXPECT_EQ(directory.GetNextRef(&ref), B_OK);

	struct Row {
		const char* what;
		std::string path;
	};
	const Row failures[] = {
		{"a file", folder / "a"},
		{"a missing folder", folder / "missing"},
		{"a link to a file", folder / "link"},
	};
	for (const Row& row : failures) {
		SCOPED_TRACE(row.what);
		BDirectory bad(row.path.c_str());
		EXPECT_NE(bad.InitCheck(), B_OK);
		EXPECT_NE(bad.GetNextRef(&ref), B_OK);
	}
	entry_ref empty;
	BDirectory fromEmpty(&empty);
	EXPECT_NE(fromEmpty.InitCheck(), B_OK);
	EXPECT_NE(fromEmpty.GetNextRef(&ref), B_OK);
}

TEST(EntryTest, ReferencesOfPaths)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	folder.WriteFile("file");
	std::string sub = folder.MakeFolder("sub");
	folder.MakeLink("via", sub);
	folder.MakeLink("dangling", "nowhere");
	folder.WriteFile("sub/inner");

	entry_ref ref;
	EXPECT_EQ(get_ref_for_path((folder / "missing").c_str(), &ref), B_ENTRY_NOT_FOUND);
	// A folder missing on the way gives the same error as a missing last part.
	EXPECT_EQ(get_ref_for_path((folder / "missing/deeper").c_str(), &ref), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(get_ref_for_path(nullptr, &ref), B_BAD_VALUE);
	EXPECT_EQ(get_ref_for_path("", &ref), B_BAD_VALUE);
	// A dangling link is an entry of its own.
	EXPECT_EQ(get_ref_for_path((folder / "dangling").c_str(), &ref), B_OK);
	EXPECT_STREQ(ref.name, "dangling");

	// Three spellings of one file. The link and the dots lie in the folder part, which is
	// resolved, so each must end as the folder "sub" with the name "inner".
	entry_ref direct, throughLink, dotted, trailing;
	ASSERT_EQ(get_ref_for_path((folder / "sub/inner").c_str(), &direct), B_OK);
	ASSERT_EQ(get_ref_for_path((folder / "via/inner").c_str(), &throughLink), B_OK);
	ASSERT_EQ(get_ref_for_path((folder / "sub/../sub/./inner").c_str(), &dotted), B_OK);
	EXPECT_EQ(direct, throughLink);
	EXPECT_EQ(direct, dotted);
	EXPECT_EQ(std::string(throughLink.directory_path), sub);

	ASSERT_EQ(get_ref_for_path((folder / "sub/").c_str(), &trailing), B_OK);
	EXPECT_STREQ(trailing.name, "sub");
	entry_ref parentByDots;
	// A final ".." cannot stay as the name. It has to resolve to the folder meant, with the same
	// reference that the folder's own path gives.
	ASSERT_EQ(get_ref_for_path((folder / "sub/..").c_str(), &parentByDots), B_OK);
	entry_ref folderRef;
	ASSERT_EQ(get_ref_for_path(folder.Path().c_str(), &folderRef), B_OK);
	EXPECT_EQ(parentByDots, folderRef);

	// Relative to the current folder.
	char* cwd = getcwd(nullptr, 0);
	ASSERT_EQ(chdir(sub.c_str()), 0);
	entry_ref relative;
	// This must not be an ASSERT: it would leave the test at once, before the chdir back.
	EXPECT_EQ(get_ref_for_path("inner", &relative), B_OK);
	EXPECT_EQ(relative, direct);
	ASSERT_EQ(chdir(cwd), 0);
	// Given a null buffer, getcwd allocates the string, and the caller has to free it.
	free(cwd);

	// Equal references are entries of the same folder with the same name, whatever path.
	entry_ref other;
	ASSERT_EQ(get_ref_for_path((folder / "file").c_str(), &other), B_OK);
	EXPECT_NE(direct, other);
	entry_ref copy = direct;
	EXPECT_EQ(copy, direct);
}

TEST(EntryTest, ParentsUpToTheRoot)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string file = folder.WriteFile("file");

	BEntry entry(file.c_str());
	BEntry parent;
	ASSERT_EQ(entry.GetParent(&parent), B_OK);
	EXPECT_EQ(PathOf(parent), folder.Path());
	BDirectory parentFolder;
	ASSERT_EQ(entry.GetParent(&parentFolder), B_OK);
	EXPECT_TRUE(parentFolder.Contains("file"));

	// Walk up: every step succeeds until the root, whose parent fails.
	BEntry step = entry;
	int steps = 0;
	// A failed call leaves step at the last entry that had a parent to give or was one, so after
	// the loop it is the root.
	while (step.GetParent(&parent) == B_OK) {
		step = parent;
		// The bound turns a parent that keeps returning itself into a failure instead of an
		// endless loop.
		ASSERT_LT(++steps, 100);
	}
	EXPECT_EQ(PathOf(step), "/");
	EXPECT_EQ(step.GetParent(&parent), B_ENTRY_NOT_FOUND);
	// Both overloads of GetParent, for an entry and for a folder, must refuse at the root.
	EXPECT_EQ(step.GetParent(&parentFolder), B_ENTRY_NOT_FOUND);

	// The root's reference is a usable folder reference.
	entry_ref root;
	ASSERT_EQ(step.GetRef(&root), B_OK);
	entry_ref rootByPath;
	ASSERT_EQ(get_ref_for_path("/", &rootByPath), B_OK);
	EXPECT_EQ(root, rootByPath);
	BEntry rootEntry(&root);
	EXPECT_EQ(rootEntry.InitCheck(), B_OK);
	EXPECT_TRUE(rootEntry.IsDirectory());
	EXPECT_EQ(PathOf(rootEntry), "/");
	EXPECT_EQ(rootEntry.GetParent(&parent), B_ENTRY_NOT_FOUND);
	BDirectory rootFolder(&root);
	ASSERT_EQ(rootFolder.InitCheck(), B_OK);
	EXPECT_TRUE(rootFolder.IsRootDirectory());
	entry_ref child;
	// This relies on the root folder having at least one entry, as it does on a running system.
	ASSERT_EQ(rootFolder.GetNextRef(&child), B_OK);
	EXPECT_TRUE(BEntry(&child).Exists());

	// A top-level folder's parent is the root.
	BEntry top("/tmp");
	ASSERT_EQ(top.GetParent(&parent), B_OK);
	entry_ref topParent;
	ASSERT_EQ(parent.GetRef(&topParent), B_OK);
	EXPECT_EQ(topParent, root);
}

} // namespace
