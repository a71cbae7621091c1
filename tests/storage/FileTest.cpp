/*
 * Checks opening, reading, writing, seeking and resizing through BFile on files in temporary
 * folders. The open modes run from a table, and the files it uses are put back before each row
 * because rows erase or create them. Contents opens the path anew, so it shows what reached the
 * file whatever the position or mode of the object under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Entry.h"
#include "File.h"
#include "TempFolder.h"

namespace {

// Reads blocks of up to 256 bytes until Read returns 0 or less. An error ends the loop just as the
// end of the file does, so a failed read looks like a shorter or empty file.
std::string
Contents(const std::string& path)
{
	BFile file(path.c_str(), B_READ_ONLY);
	std::string contents;
	char buffer[256];
	ssize_t count;
	while ((count = file.Read(buffer, sizeof(buffer))) > 0)
		contents.append(buffer, count);
	return contents;
}

TEST(FileTest, OpenModes)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	folder.MakeFolder("sub");
	// A plain blocking open of a pipe for reading waits until a writer comes, so a wrong open
	// would hang this test.
	ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
	folder.MakeLink("link to existing", "existing");

	struct Row {
		const char* what;
		const char* name;
		uint32 mode;
		status_t status;
		const char* contentsAfter;
	};
	// A null contentsAfter skips the contents check, while "" demands an empty file. A missing
	// file gives B_ENTRY_NOT_FOUND, but a missing folder before it gives B_BAD_VALUE.
	const Row rows[] = {
		{"read a missing file", "missing", B_READ_ONLY, B_ENTRY_NOT_FOUND, nullptr},
		{"create in a missing folder", "no/such/file", B_READ_WRITE | B_CREATE_FILE,
			B_BAD_VALUE, nullptr},
		{"read in a missing folder", "no/file", B_READ_ONLY, B_BAD_VALUE, nullptr},
		{"create", "new", B_READ_WRITE | B_CREATE_FILE, B_OK, ""},
		{"open existing", "existing", B_READ_ONLY, B_OK, "old contents"},
		{"erase", "existing", B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE, B_OK, ""},
		{"erase is ignored when reading", "existing", B_READ_ONLY | B_ERASE_FILE, B_OK,
			"old contents"},
		{"fail if exists", "existing", B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS,
			B_FILE_EXISTS, "old contents"},
		{"a folder", "sub", B_READ_ONLY, B_IS_A_DIRECTORY, nullptr},
		{"a pipe, without waiting for a writer", "pipe", B_READ_ONLY, B_BAD_TYPE, nullptr},
		{"through a link", "link to existing", B_READ_ONLY, B_OK, "old contents"},
		{"read through a dangling link", "dangling", B_READ_ONLY, B_ENTRY_NOT_FOUND, nullptr},
		{"create through a dangling link", "dangling", B_READ_WRITE | B_CREATE_FILE, B_OK, ""},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		folder.WriteFile("existing", "old contents");
		// "created" is the target that the last row brings into being. It must be gone for
		// "dangling" to dangle. The unlink results are ignored since there is often nothing to
		// remove.
		unlink((folder / "created").c_str());
		unlink((folder / "dangling").c_str());
		folder.MakeLink("dangling", "created");
		unlink((folder / "new").c_str());
		BFile file((folder / row.name).c_str(), row.mode);
		EXPECT_EQ(file.InitCheck(), row.status);
		file.Unset();
		if (row.contentsAfter != nullptr) {
			EXPECT_EQ(Contents(folder / row.name), row.contentsAfter);
		}
	}
}

TEST(FileTest, ReadsWritesAndPositions)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string path = folder / "data";

	BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(file.InitCheck(), B_OK);
	EXPECT_TRUE(file.IsReadable());
	EXPECT_TRUE(file.IsWritable());
	EXPECT_EQ(file.Write("hello world", 11), 11);
	EXPECT_EQ(file.Position(), 11);
	EXPECT_EQ(file.Seek(6, B_SEEK_SET), 6);
	char buffer[16] = {};
	// From position 6, five of the 11 bytes are left, so asking for 16 returns 5. The zeroed
	// buffer ends the text.
	EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 5);
	EXPECT_STREQ(buffer, "world");
	EXPECT_EQ(file.WriteAt(0, "J", 1), 1);
	EXPECT_EQ(file.ReadAt(0, buffer, 5), 5);
	EXPECT_EQ(std::string(buffer, 5), "Jello");
	// WriteAt replaced a byte without growing the file, so the size is still 11 and five before
	// the end is 6.
	EXPECT_EQ(file.Seek(-5, B_SEEK_END), 6);
	EXPECT_EQ(file.SetSize(5), B_OK);
	off_t size;
	ASSERT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 5);
	EXPECT_LT(file.ReadAt(-1, buffer, 1), 0);

	BFile appending(path.c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
	ASSERT_EQ(appending.InitCheck(), B_OK);
	EXPECT_EQ(appending.Write("!", 1), 1);
	EXPECT_FALSE(appending.IsReadable());
	EXPECT_LT(appending.Read(buffer, 1), 0);
	// SetSize cut the file to "Jello", so the write at the end lands at offset 5.
	EXPECT_EQ(Contents(path), "Jello!");

	BFile readOnly(path.c_str(), B_READ_ONLY);
	EXPECT_LT(readOnly.Write("x", 1), 0);
	EXPECT_LT(readOnly.SetSize(0), 0);

	BFile unset;
	EXPECT_EQ(unset.InitCheck(), B_NO_INIT);
	EXPECT_EQ(unset.Read(buffer, 1), B_NO_INIT);
}

TEST(FileTest, SparseFilesBeyondFourGigabytes)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string path = folder / "sparse";
	// 5368709137 bytes. Held in 32 bits it would shrink to 1073741841.
	const off_t size = (5LL << 30) + 17;

	BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(file.InitCheck(), B_OK);
	if (file.SetSize(size) != B_OK)
		GTEST_SKIP() << "the file system under " << folder.Path() << " has no sparse files";
	// The offset needs more than 32 bits but lies inside the file, so the write must leave the
	// size as it was.
	const off_t far = (4LL << 30) + 1000;
	ASSERT_EQ(file.WriteAt(far, "deep", 4), 4);
	char buffer[4];
	ASSERT_EQ(file.ReadAt(far, buffer, 4), 4);
	EXPECT_EQ(std::string(buffer, 4), "deep");
	EXPECT_EQ(file.Seek(0, B_SEEK_END), size);

	off_t got;
	ASSERT_EQ(file.GetSize(&got), B_OK);
	EXPECT_EQ(got, size);
	ASSERT_EQ(BEntry(path.c_str()).GetSize(&got), B_OK);
	EXPECT_EQ(got, size);
}

} // namespace
