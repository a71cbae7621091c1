/*
 * Sorts real files from a temporary folder through FileCollector and checks the resulting name
 * order, along with the plain comparison functions for the same keys. Each fixture test writes its
 * files, gives them sizes or times, lists the folder through a collector and then calls SortBy. A
 * sort starts from the order the collector already has, so the sequence of SortBy calls in a test
 * is part of what it expects. Expected orders are ascending unless the reverse flag is set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Collection.h"
#include "Directory.h"
#include "File.h"
#include "TempFolder.h"

namespace {

typedef bool (*Compare)(entry_ref, entry_ref);

struct Order {
	const char* name;
	uint32 code;
	Compare compare;
};

// Pairs each sort code with its comparison function, so that a test can look up the function for a
// code or run the same checks over several orders.
const Order kOrders[] = {
	{"name", SORT_BY_NAME, CompareByName},
	{"size", SORT_BY_SIZE, CompareBySize},
	{"creation time", SORT_BY_CREATION_TIME, CompareByCreationTime},
	{"modification time", SORT_BY_MODIFICATION_TIME, CompareByModificationTime},
	{"access time", SORT_BY_ACCESS_TIME, CompareByAccessTime},
};

// Sets the times of the path itself: a link gets its own times and its target keeps the old ones.
// A failed assertion leaves only this helper, and the calling test runs on.
void
SetTimes(const std::string& path, time_t atime, long atimeNs, time_t mtime, long mtimeNs)
{
	// utimensat takes the access time first and the modification time second.
	struct timespec times[2] = {{atime, atimeNs}, {mtime, mtimeNs}};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(SortTest, NamesCompareAsUnsignedBytes)
{
	struct Row {
		const char* a;
		const char* b;
		bool before;
	};
	// Bytes decide, not letters or numbers: "img10.png" precedes "img2.png" because '1' is below
	// '2', and a name precedes any longer name that begins with it. The rows with bytes from 0x80
	// up would turn round if char were compared as signed: 0xc3 would be -61 and come before 'z'.
	const Row rows[] = {
		{"Zebra.png", "apple.png", true},
		{"apple.png", "Zebra.png", false},
		{"img10.png", "img2.png", true},
		{"img", "img.png", true},
		{"img.png", "img", false},
		{"same", "same", false},
		{"z", "\xc3\xa9", true},
		{"\x7f", "\x80", true},
		{"\xff", "a", false},
		{"B", "a", true},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(std::string(row.a) + " < " + row.b);
		// Only the names count: folders and devices differ here.
		EXPECT_EQ(CompareByName(entry_ref(1, 2, row.a, "/x"), entry_ref(3, 4, row.b, "/y")),
			row.before);
	}
}

// Files whose keys differ in every order, listed in a known order, plus a sort of the same
// references with the comparison functions for the collector to agree with.
class SortFixture : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fFolder.IsValid());
	}

	// Gives the order the comparison function alone produces. The names must come in the order the
	// collector had before its own sort, since that order settles ties.
	std::vector<std::string> ComparedOrder(Compare compare, std::vector<std::string> names)
	{
		std::vector<entry_ref> refs;
		for (const std::string& name : names)
			refs.push_back(RefFor(fFolder / name));
		// A plain std::sort could swap entries with equal keys and disagree with the collector by
		// chance.
		std::stable_sort(refs.begin(), refs.end(), compare);
		std::vector<std::string> sorted;
		for (const entry_ref& ref : refs)
			sorted.emplace_back(ref.name);
		return sorted;
	}

	TempFolder fFolder;
};

TEST_F(SortFixture, EveryOrderSortsSmallestFirstAndKeepsEqualKeysInOrder)
{
	// name      size  atime  mtime   (ctime: all in the same second or so)
	struct File {
		const char* name;
		size_t size;
		time_t atime;
		time_t mtime;
	};
	const File files[] = {
		{"a.png", 30, 5000, 3000},
		{"b.png", 10, 4000, 1000},
		{"c.png", 20, 4000, 2000},
		{"d.png", 10, 6000, 3000},
	};
	for (const File& file : files) {
		fFolder.WriteFile(file.name, std::string(file.size, 'x'));
		// Times are set after the contents, because writing would move the modification time to
		// now.
		SetTimes(fFolder / file.name, file.atime, 0, file.mtime, 0);
	}

	FileCollector collector(RefFor(fFolder.Path()), "image");
	ASSERT_EQ(collector.Count(), 4);

	struct Row {
		uint32 code;
		bool reverse;
		std::vector<std::string> names;
	};
	// All rows run on one collector, so each starts from the result of the row above. By
	// modification time a.png and d.png tie at 3000: after a name sort a.png leads, after the size
	// sort d.png (10 bytes) leads a.png (30). The last two rows show that a code with no order of
	// its own sorts by name, and still obeys the reverse flag.
	const Row rows[] = {
		{SORT_BY_NAME, false, {"a.png", "b.png", "c.png", "d.png"}},
		// Equal sizes keep the name order of the sort before.
		{SORT_BY_SIZE, false, {"b.png", "d.png", "c.png", "a.png"}},
		{SORT_BY_NAME, false, {"a.png", "b.png", "c.png", "d.png"}},
		{SORT_BY_ACCESS_TIME, false, {"b.png", "c.png", "a.png", "d.png"}},
		{SORT_BY_NAME, false, {"a.png", "b.png", "c.png", "d.png"}},
		{SORT_BY_MODIFICATION_TIME, false, {"b.png", "c.png", "a.png", "d.png"}},
		// The previous order decides between equal keys: now a by-size order.
		{SORT_BY_SIZE, false, {"b.png", "d.png", "c.png", "a.png"}},
		{SORT_BY_MODIFICATION_TIME, false, {"b.png", "c.png", "d.png", "a.png"}},
		{SORT_BY_NAME, true, {"d.png", "c.png", "b.png", "a.png"}},
		// Reversed, equal keys stand in the opposite of their earlier order.
		{SORT_BY_SIZE, true, {"a.png", "c.png", "b.png", "d.png"}},
		{'key9', false, {"a.png", "b.png", "c.png", "d.png"}},
		{0, true, {"d.png", "c.png", "b.png", "a.png"}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(std::string("sort code ") + std::to_string(row.code)
			+ (row.reverse ? " reversed" : ""));
		// Must be read before SortBy, as the comparison sort below has to begin from the same
		// order to break ties alike.
		std::vector<std::string> before = Names(collector);
		collector.SortBy(row.code, row.reverse);
		std::vector<std::string> sorted = Names(collector);
		EXPECT_EQ(sorted, row.names);

		// The collector agrees with the comparison functions.
		for (const Order& order : kOrders) {
			// The functions describe ascending order only, so reversed rows are checked against
			// their listed names alone.
			if (order.code != row.code || row.reverse)
				continue;
			EXPECT_EQ(ComparedOrder(order.compare, before), sorted);
		}
	}
}

TEST_F(SortFixture, SizesBeyondFourGigabytes)
{
	struct File {
		const char* name;
		off_t size;
	};
	// Cut to 32 bits, four GiB would become 0 and five GiB would become one GiB, putting both
	// ahead of the two GiB file.
	const File files[] = {
		{"five-gib.png", 5LL << 30},
		{"four-gib-and-one.png", (4LL << 30) + 1},
		{"four-gib.png", 4LL << 30},
		{"one.png", 1},
		{"two-gib.png", 2LL << 30},
	};
	for (const File& file : files) {
		BFile sparse((fFolder / file.name).c_str(), B_READ_WRITE | B_CREATE_FILE);
		ASSERT_EQ(sparse.InitCheck(), B_OK);
		// Setting the size writes no data, so the files take little room where sparse files work;
		// elsewhere the test is skipped.
		if (sparse.SetSize(file.size) != B_OK)
			GTEST_SKIP() << "no sparse files under " << fFolder.Path();
	}
	FileCollector collector(RefFor(fFolder.Path()), "image");
	collector.SortBy(SORT_BY_SIZE, false);
	EXPECT_EQ(Names(collector), (std::vector<std::string>{"one.png", "two-gib.png",
		"four-gib.png", "four-gib-and-one.png", "five-gib.png"}));
	EXPECT_TRUE(CompareBySize(RefFor(fFolder / "four-gib.png"),
		RefFor(fFolder / "four-gib-and-one.png")));
	EXPECT_FALSE(CompareBySize(RefFor(fFolder / "five-gib.png"), RefFor(fFolder / "one.png")));
}

TEST_F(SortFixture, TimesInTheSameSecondCompareEqual)
{
	fFolder.WriteFile("early.png");
	fFolder.WriteFile("late.png");
	// Both files share the seconds and differ by almost a full second in nanoseconds, which the
	// comparison has to ignore.
	SetTimes(fFolder / "early.png", 1000, 100, 2000, 100);
	SetTimes(fFolder / "late.png", 1000, 999999000, 2000, 999999000);
	entry_ref early = RefFor(fFolder / "early.png");
	entry_ref late = RefFor(fFolder / "late.png");
	for (Compare compare : {CompareByModificationTime, CompareByAccessTime}) {
		EXPECT_FALSE(compare(early, late));
		EXPECT_FALSE(compare(late, early));
	}
	// So a sort keeps them in the order it found them, either way round.
	FileCollector collector(RefFor(fFolder.Path()), "image");
	// Puts late.png first. If nanoseconds counted, the next sort would move early.png ahead of it.
	collector.SortBy(SORT_BY_NAME, true);
	collector.SortBy(SORT_BY_MODIFICATION_TIME, false);
	EXPECT_EQ(Names(collector), (std::vector<std::string>{"late.png", "early.png"}));
}

TEST_F(SortFixture, ALinkSortsByItsOwnStatus)
{
	fFolder.WriteFile("big.png", std::string(10000, 'x'));
	fFolder.WriteFile("middle.png", std::string(100, 'x'));
	fFolder.MakeLink("link.png", "big.png");
	SetTimes(fFolder / "big.png", 3000, 0, 3000, 0);
	SetTimes(fFolder / "middle.png", 2000, 0, 2000, 0);
	// The link is older than both files, and its own size is just the length of its target path.
	// Followed to big.png, it would tie with that file at 10000 bytes and 3000 seconds and no
	// longer come first.
	SetTimes(fFolder / "link.png", 1000, 0, 1000, 0);

	FileCollector collector(RefFor(fFolder.Path()), "image");
	ASSERT_EQ(collector.Count(), 3);
	collector.SortBy(SORT_BY_SIZE, false);
	EXPECT_EQ(Names(collector), (std::vector<std::string>{"link.png", "middle.png", "big.png"}));
	collector.SortBy(SORT_BY_MODIFICATION_TIME, false);
	EXPECT_EQ(Names(collector), (std::vector<std::string>{"link.png", "middle.png", "big.png"}));
	EXPECT_TRUE(CompareBySize(RefFor(fFolder / "link.png"), RefFor(fFolder / "middle.png")));
}

TEST_F(SortFixture, CreationTimeFollowsTheStatusChange)
{
	fFolder.WriteFile("first.png");
	fFolder.WriteFile("second.png");
	// The status change time is compared in whole seconds: changed until it is a later one.
	struct stat first, second;
	ASSERT_EQ(stat((fFolder / "second.png").c_str(), &second), 0);
	// The status change time can't be set directly, so chmod renews it until the clock has reached
	// a later second. The loop gives up after 300 tries of 10 ms, about three seconds, and the
	// assertion after it catches that.
	for (int i = 0; i < 300; i++) {
		ASSERT_EQ(chmod((fFolder / "first.png").c_str(), i % 2 == 0 ? 0600 : 0644), 0);
		ASSERT_EQ(stat((fFolder / "first.png").c_str(), &first), 0);
		if (first.st_ctime > second.st_ctime)
			break;
		usleep(10000);
	}
	ASSERT_GT(first.st_ctime, second.st_ctime);

	EXPECT_TRUE(CompareByCreationTime(RefFor(fFolder / "second.png"),
		RefFor(fFolder / "first.png")));
	FileCollector collector(RefFor(fFolder.Path()), "image");
	collector.SortBy(SORT_BY_CREATION_TIME, false);
	EXPECT_EQ(Names(collector), (std::vector<std::string>{"second.png", "first.png"}));
}

// An entry whose status cannot be read sorts after every readable one, in every stat order,
// and such entries keep their earlier order among themselves.
TEST_F(SortFixture, EntriesThatVanishSortLast)
{
	const char* names[] = {"a.png", "b.png", "c.png", "d.png", "e.png"};
	size_t size = 50;
	// The size drops before each write: 40, 30, 20, 10 and 0 bytes from a.png to e.png.
	for (const char* name : names)
		fFolder.WriteFile(name, std::string(size -= 10, 'x'));

	entry_ref kept = RefFor(fFolder / "e.png");
	entry_ref gone = RefFor(fFolder / "b.png");
	entry_ref alsoGone = RefFor(fFolder / "d.png");
	FileCollector collector(RefFor(fFolder.Path()), "image");
	collector.SortBy(SORT_BY_NAME, false);
	// Listed on first use.
	ASSERT_EQ(collector.Count(), 5);
	// Only now may the files go: the collector has listed them, and keeps entries whose files no
	// longer exist.
	ASSERT_EQ(unlink((fFolder / "b.png").c_str()), 0);
	ASSERT_EQ(unlink((fFolder / "d.png").c_str()), 0);

	for (const Order& order : kOrders) {
		if (order.code == SORT_BY_NAME)
			continue;
		SCOPED_TRACE(order.name);
		EXPECT_TRUE(order.compare(kept, gone));
		EXPECT_FALSE(order.compare(gone, kept));
		// Two unreadable entries must count as equal both ways, and an entry never precedes
		// itself; sorting algorithms rely on this.
		EXPECT_FALSE(order.compare(gone, alsoGone));
		EXPECT_FALSE(order.compare(alsoGone, gone));
		EXPECT_FALSE(order.compare(gone, gone));

		// Restores b.png before d.png, so that the order of the two missing files at the end is
		// known for each key.
		collector.SortBy(SORT_BY_NAME, false);
		collector.SortBy(order.code, false);
		std::vector<std::string> sorted = Names(collector);
		ASSERT_EQ(sorted.size(), 5u);
		EXPECT_EQ(std::vector<std::string>(sorted.end() - 2, sorted.end()),
			(std::vector<std::string>{"b.png", "d.png"}));
	}
	collector.SortBy(SORT_BY_SIZE, false);
	EXPECT_EQ(Names(collector), (std::vector<std::string>{"e.png", "c.png", "a.png", "b.png",
		"d.png"}));
}

} // namespace
