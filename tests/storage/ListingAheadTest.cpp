#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "Directory.h"
#include "ListingAhead.h"
#include "TempFolder.h"

using BPrivate::ListingAhead;

namespace {

std::multiset<std::string>
Listing(const std::string& path)
{
	std::multiset<std::string> names;
	BDirectory directory(path.c_str());
	EXPECT_EQ(directory.InitCheck(), B_OK) << path;
	entry_ref ref;
	while (directory.GetNextRef(&ref) == B_OK)
		names.insert(ref.name);
	return names;
}

struct stat
StatusOf(const std::string& path)
{
	struct stat st {};
	EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
	return st;
}

// Long names, so that the folder's records pass what is read ahead and the listing reads on
// from where the reading stopped.
std::multiset<std::string>
FillPastTheReadingsEnd(const TempFolder& folder)
{
	std::multiset<std::string> names;
	const std::string padding(200, 'n');
	for (size_t bytes = 0; bytes < ListingAhead::kMaxBytes + ListingAhead::kChunkSize;) {
		std::string name = std::to_string(names.size()) + padding;
		int fd = open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
		EXPECT_GE(fd, 0);
		close(fd);
		names.insert(name);
		bytes += name.size() + 24;
	}
	return names;
}

TEST(ListingAhead, TheFolderReadAheadListsAsAFreshListingDoes)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::multiset<std::string> names = FillPastTheReadingsEnd(folder);
	const std::string first = folder / *names.begin();

	// The reading stops at its bound, short of the end.
	ListingAhead::StartForEntry(first);
	std::unique_ptr<ListingAhead::Listed> listed = ListingAhead::Take(StatusOf(folder.Path()));
	ASSERT_NE(listed, nullptr);
	EXPECT_FALSE(listed->ended);
	size_t read = 0;
	for (size_t length : listed->lengths)
		read += length;
	EXPECT_LE(read, ListingAhead::kMaxBytes);
	EXPECT_GT(read, 0u);
	listed.reset();

	// The listing takes it over and reads on: every entry once.
	ListingAhead::StartForEntry(first);
	EXPECT_EQ(Listing(folder.Path()), names);
	// Taken once: the next listing is a plain one.
	EXPECT_EQ(ListingAhead::Take(StatusOf(folder.Path())), nullptr);
	EXPECT_EQ(Listing(folder.Path()), names);

	// Read whole (a small folder), then listed from the start again after a rewind.
	TempFolder small;
	ASSERT_TRUE(small.IsValid());
	small.WriteFile("a");
	small.WriteFile("b");
	ListingAhead::StartForEntry(small / "a");
	BDirectory directory(small.Path().c_str());
	entry_ref ref;
	ASSERT_EQ(directory.GetNextRef(&ref), B_OK);
	ASSERT_EQ(directory.Rewind(), B_OK);
	std::multiset<std::string> again;
	while (directory.GetNextRef(&ref) == B_OK)
		again.insert(ref.name);
	EXPECT_EQ(again, (std::multiset<std::string>{"a", "b"}));
}

TEST(ListingAhead, AFolderChangedSinceItWasReadIsListedAfresh)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	folder.WriteFile("kept");
	folder.WriteFile("removed");
	ListingAhead::StartForEntry(folder / "kept");
	ListingAhead::WaitUntilRead();
	folder.WriteFile("added");
	ASSERT_EQ(unlink((folder / "removed").c_str()), 0);
	EXPECT_EQ(Listing(folder.Path()), (std::multiset<std::string>{"added", "kept"}));
}

TEST(ListingAhead, OnlyThatFolderTakesIt)
{
	TempFolder folder;
	TempFolder other;
	ASSERT_TRUE(folder.IsValid());
	ASSERT_TRUE(other.IsValid());
	folder.WriteFile("mine");
	other.WriteFile("theirs");
	// Through a link, the folder is the link's target's.
	other.MakeLink("link", folder / "mine");
	ListingAhead::StartForEntry(other / "link");
	EXPECT_EQ(Listing(other.Path()), (std::multiset<std::string>{"link", "theirs"}));
	EXPECT_NE(ListingAhead::Take(StatusOf(folder.Path())), nullptr);

	// Nothing for an entry that is not there.
	ListingAhead::StartForEntry(folder / "missing");
	EXPECT_EQ(ListingAhead::Take(StatusOf(folder.Path())), nullptr);
}

} // namespace
