#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "Collection.h"
#include "MFileUtils.h"
#include "TempFolder.h"
#include "Unprivileged.h"

namespace {

const char kFolderType[] = "application/x-vnd.Be-directory";
const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";

typedef bool (*Compare)(entry_ref, entry_ref);

struct Order {
	uint32 code;
	Compare compare;
};

const Order kOrders[] = {
	{SORT_BY_NAME, CompareByName},
	{SORT_BY_SIZE, CompareBySize},
	{SORT_BY_CREATION_TIME, CompareByCreationTime},
	{SORT_BY_MODIFICATION_TIME, CompareByModificationTime},
	{SORT_BY_ACCESS_TIME, CompareByAccessTime},
};

// A folder large enough that its entries are tested on several threads, with every kind of
// entry among the images: typed by attribute, by name and by content; files of other types;
// folders; links to images, to folders and to nothing; a pipe; a device node when this
// process may make one; files nobody may read.
class LargeFolder : public ::testing::Test {
protected:
	void SetUp() override
	{
		SKIP_WITHOUT_ATTRIBUTES();
		ASSERT_TRUE(fFolder.IsValid());
		fFolder.WriteFile("notes.txt", "plain");
		fFolder.MakeFolder("Folder");
		for (int i = 0; i < 900; i++) {
			std::string stem = std::to_string((i * 7919) % 1000);
			std::string path;
			switch (i % 9) {
				case 0: path = fFolder.WriteFile("IMG_" + stem + ".jpg", std::string(i % 50, 'x')); break;
				case 1: path = fFolder.WriteFile("photo" + stem, std::string(kPng, 16) + stem); break;
				case 2:
					path = fFolder.WriteFile("typed" + stem + ".txt", stem);
					ASSERT_EQ(setxattr(path.c_str(), "user.mime_type", "image/png", 9, 0), 0);
					break;
				case 3: path = fFolder.WriteFile("notes" + stem + ".txt", std::string(i % 7, 'y')); break;
				case 4: path = fFolder.MakeFolder("Folder" + stem); break;
				case 5: path = fFolder.MakeLink("link" + stem + ".png", "IMG_0.jpg"); break;
				case 6: path = fFolder.MakeLink("dangling" + stem + ".png", "missing.png"); break;
				case 7:
					path = fFolder.WriteFile("locked" + stem + ".gif", "GIF89a");
					ASSERT_EQ(chmod(path.c_str(), 0), 0);
					break;
				case 8: path = fFolder.MakeLink("dirlink" + stem, "Folder"); break;
			}
			// Times spread, with ties, so that the time orders differ from the name order.
			struct timespec times[2] = {{1000 + (i * 31) % 97, 0}, {5000 + (i * 17) % 89, 0}};
			ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
		}
		ASSERT_EQ(mkfifo((fFolder / "pipe.png").c_str(), 0644), 0);
		if (mknod((fFolder / "device.png").c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
			fprintf(stderr, "no device node: this process may not make one\n");
		// The tests run as a user without privileges (see RunUnprivileged), for whom the
		// locked files are unreadable.
		ASSERT_EQ(chmod(fFolder.Path().c_str(), 0755), 0);
	}

	// The folder's entries of the type in the order of the listing, tested one at a time.
	std::vector<entry_ref> Reference(const char* type) const
	{
		std::vector<entry_ref> listed;
		entry_ref folder = RefFor(fFolder.Path());
		DIR* dir = opendir(fFolder.Path().c_str());
		EXPECT_NE(dir, nullptr);
		if (dir == nullptr)
			return listed;
		while (struct dirent* entry = readdir(dir)) {
			std::string name = entry->d_name;
			if (name == "." || name == "..")
				continue;
			entry_ref ref = RefFor(fFolder / name);
			if (MFileUtils::IsThisType(&ref, type))
				listed.push_back(ref);
		}
		closedir(dir);
		return listed;
	}

	static std::vector<std::string> NamesOf(const std::vector<entry_ref>& refs)
	{
		std::vector<std::string> names;
		for (const entry_ref& ref : refs)
			names.emplace_back(ref.name);
		return names;
	}

	TempFolder fFolder;
};

TEST_F(LargeFolder, EveryOrderAsTheComparisonFunctionsGiveIt)
{
	RunUnprivileged([&] {
		for (const char* type : {"image", kFolderType}) {
			SCOPED_TRACE(type);
			std::vector<entry_ref> reference = Reference(type);
			ASSERT_GT(reference.size(), 100u);

			// Unsorted, the collector keeps the listing's order.
			FileCollector collector(RefFor(fFolder.Path()), type);
			EXPECT_EQ(collector.Count(), static_cast<int32>(reference.size()));
			EXPECT_EQ(Names(collector), NamesOf(reference));

			std::vector<entry_ref> expected = reference;
			for (bool reverse : {false, true}) {
				for (const Order& order : kOrders) {
					SCOPED_TRACE(std::to_string(order.code - SORT_BY_NAME)
						+ (reverse ? " descending" : " ascending"));
					// Each sort starts from the order the one before it left.
					std::stable_sort(expected.begin(), expected.end(), order.compare);
					if (reverse)
						std::reverse(expected.begin(), expected.end());
					collector.SortBy(order.code, reverse);
					EXPECT_EQ(Names(collector), NamesOf(expected));

					// A fresh collector, sorted before its first use, and one re-aimed.
					FileCollector fresh(RefFor(fFolder.Path()), type);
					fresh.SortBy(order.code, reverse);
					std::vector<entry_ref> fromListing = reference;
					std::stable_sort(fromListing.begin(), fromListing.end(), order.compare);
					if (reverse)
						std::reverse(fromListing.begin(), fromListing.end());
					EXPECT_EQ(Names(fresh), NamesOf(fromListing));
					fresh.ResetTo(RefFor(fFolder.Path()), type);
					EXPECT_EQ(Names(fresh), NamesOf(fromListing));
				}
			}
		}
	});
}

TEST_F(LargeFolder, StepsPassOverWhatIsNoImage)
{
	RunUnprivileged([&] {
		std::vector<std::string> expected = NamesOf(Reference("image"));
		std::sort(expected.begin(), expected.end());
		ASSERT_GT(expected.size(), 100u);

		// Backwards from the end, before anything has counted the entries.
		FileCollector collector(RefFor(fFolder.Path()), "image");
		collector.SortBy(SORT_BY_NAME, false);
		std::vector<std::string> backwards;
		entry_ref ref;
		while (collector.GetPrevRef(&ref) == B_OK)
			backwards.emplace_back(ref.name);
		std::reverse(backwards.begin(), backwards.end());
		EXPECT_EQ(backwards, expected);

		// At the last entry a step forward fails and stays, so a step back gives its neighbour.
		collector.ResetPosition();
		ASSERT_EQ(collector.GetPrevRef(&ref), B_OK);
		EXPECT_EQ(collector.GetNextRef(&ref), B_ERROR);
		ASSERT_EQ(collector.GetPrevRef(&ref), B_OK);
		EXPECT_EQ(ref.name, expected[expected.size() - 2]);

		// On a listed entry that is no image, the position is the end position.
		collector.SetPosition(RefFor(fFolder / "notes.txt"));
		ASSERT_EQ(collector.GetNextRef(&ref), B_OK);
		EXPECT_EQ(ref.name, expected.front());
		collector.SetPosition(RefFor(fFolder / "Folder"));
		ASSERT_EQ(collector.GetPrevRef(&ref), B_OK);
		EXPECT_EQ(ref.name, expected.back());
		collector.SetPosition(RefFor(fFolder / expected[10]));
		ASSERT_EQ(collector.GetNextRef(&ref), B_OK);
		EXPECT_EQ(ref.name, expected[11]);
	});
}

TEST_F(LargeFolder, AnotherTypeIsAppendedUnsorted)
{
	RunUnprivileged([&] {
		std::vector<entry_ref> images = Reference("image");
		std::vector<entry_ref> folders = Reference(kFolderType);
		std::sort(images.begin(), images.end(), CompareByName);
		std::vector<std::string> expected = NamesOf(images);
		for (const std::string& name : NamesOf(folders))
			expected.push_back(name);

		FileCollector collector(RefFor(fFolder.Path()), "image");
		collector.SortBy(SORT_BY_NAME, false);
		entry_ref first;
		ASSERT_EQ(collector.GetNextRef(&first), B_OK);
		collector.AddType(kFolderType);
		// The position stays where it was.
		entry_ref second;
		ASSERT_EQ(collector.GetNextRef(&second), B_OK);
		EXPECT_EQ(std::string(second.name), expected[1]);
		EXPECT_EQ(collector.Count(), static_cast<int32>(expected.size()));
		EXPECT_EQ(Names(collector), expected);
	});
}

TEST_F(LargeFolder, ReaimedWhileTestingIsStillUnderWay)
{
	RunUnprivileged([&] {
		TempFolder small;
		ASSERT_TRUE(small.IsValid());
		small.WriteFile("only.png");
		// Each re-aiming stops the threads still testing the entries it drops.
		FileCollector collector(RefFor(fFolder.Path()), "image");
		for (int i = 0; i < 20; i++) {
			entry_ref ref;
			ASSERT_EQ(collector.GetNextRef(&ref), B_OK);
			collector.ResetTo(RefFor(i % 2 == 1 ? small.Path() : fFolder.Path()), "image");
		}
		EXPECT_EQ(Names(collector), std::vector<std::string>{"only.png"});
	});
}

// Enough entries that the name sort is split over threads and merged: names that share their
// first eight bytes, bytes above 0x7f, names that begin other names. Every reference handed
// out names its folder as one from a plain listing does.
TEST(HugeFolder, TheNameOrderIsTheBytesOrderAtEveryPosition)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::vector<std::string> expected;
	for (int i = 0; i < 40000; i++) {
		std::string stem = std::to_string((i * 7919) % 40000);
		std::string name;
		switch (i % 4) {
			case 0: name = "IMG_" + stem + ".png"; break;
			case 1: name = "shared-prefix-" + stem + ".png"; break;
			case 2: name = "\xc3\xa9t\xc3\xa9-" + stem + ".png"; break;
			case 3: name = "shared-prefix-" + stem + ".png.png"; break;
		}
		int fd = open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
		ASSERT_GE(fd, 0) << name;
		close(fd);
		expected.push_back(name);
	}
	std::sort(expected.begin(), expected.end());

	FileCollector collector(RefFor(folder.Path()), "image");
	collector.SortBy(SORT_BY_NAME, false);
	entry_ref first;
	ASSERT_EQ(collector.GetNextRef(&first), B_OK);
	EXPECT_EQ(first, RefFor(folder / expected.front()));
	EXPECT_EQ(Names(collector), expected);
	collector.SortBy(SORT_BY_NAME, true);
	std::reverse(expected.begin(), expected.end());
	EXPECT_EQ(Names(collector), expected);
	collector.SetPosition(RefFor(folder / expected[1234]));
	entry_ref next;
	ASSERT_EQ(collector.GetNextRef(&next), B_OK);
	EXPECT_EQ(std::string(next.name), expected[1235]);
}

} // namespace
