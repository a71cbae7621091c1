/*
 * Checks how BNodeInfo finds the type of a node from its kind, its recorded user.mime_type
 * attribute, its name or its contents. Types are recorded with setxattr and read through TypeOf,
 * while the SetType test writes through BNodeInfo and also looks at the raw attribute. Tests that
 * record types first skip where attributes are not supported.
 */
#include <gtest/gtest.h>

#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "Entry.h"
#include "Node.h"
#include "NodeInfo.h"
#include "TempFolder.h"

namespace {

// The lengths are given because both heads contain null bytes, at which a string built from the
// literal alone would stop.
const std::string kPngHead("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 29);
const std::string kJpegHead("\xff\xd8\xff\xe0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20);

// "(none)" has no slash and so cannot be mistaken for a type; a failure becomes a value that rows
// can expect.
std::string
TypeOf(BNode& node)
{
	BNodeInfo info(&node);
	char type[B_MIME_TYPE_LENGTH];
	return info.GetType(type) == B_OK ? type : "(none)";
}

// Stores the text without an ending null. An ASSERT in a helper leaves only the helper, so after a
// failure here the calling test still goes on.
void
SetRecordedType(const std::string& path, const std::string& type)
{
	ASSERT_EQ(setxattr(path.c_str(), "user.mime_type", type.data(), type.size(), 0), 0);
}

TEST(NodeInfoTest, TypeFromFolderAttributeNameAndContents)
{
	SKIP_WITHOUT_ATTRIBUTES();
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());

	folder.MakeFolder("folder");
	// A folder stays a folder type even when a record says otherwise.
	SetRecordedType(folder.MakeFolder("typed folder"), "image/png");
	folder.WriteFile("photo.png");
	folder.WriteFile("photo.JPG");
	folder.WriteFile("png without name", kPngHead);
	folder.WriteFile("jpeg without name", kJpegHead);
	SetRecordedType(folder.WriteFile("recorded", "plain words"), "image/x-recorded");
	// The record disagrees with the name and must win over it.
	SetRecordedType(folder.WriteFile("recorded.png"), "application/x-custom");
	SetRecordedType(folder.WriteFile("recorded with line end"), "image/gif\n");
	// A record without a slash is no type, so the name decides instead.
	SetRecordedType(folder.WriteFile("bad record.png"), "not a type");
	// This record is valid but generic. It is not returned, and as neither name nor contents tell
	// more, the result is "(none)".
	SetRecordedType(folder.WriteFile("octet record", "\x01\x02\x03\x04\xfe"),
		"application/octet-stream");
	folder.WriteFile("noise", std::string("\x01\x02\x03\x04\xfe\xfd\x00\x99", 8));
	folder.WriteFile("notes.txt", "some text");
	folder.MakeLink("link.png", "png without name");
	ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);

	struct Row {
		const char* name;
		const char* type;
	};
	const Row rows[] = {
		{"folder", "application/x-vnd.Be-directory"},
		{"typed folder", "application/x-vnd.Be-directory"},
		{"photo.png", "image/png"},
		{"photo.JPG", "image/jpeg"},
		{"png without name", "image/png"},
		{"jpeg without name", "image/jpeg"},
		{"recorded", "image/x-recorded"},
		{"recorded.png", "application/x-custom"},
		{"recorded with line end", "image/gif"},
		{"bad record.png", "image/png"},
		{"octet record", "(none)"},
		{"noise", "(none)"},
		{"notes.txt", "text/plain"},
		// A node reached through a link is its target's.
		{"link.png", "image/png"},
		// A pipe is never read, whatever its name.
		{"pipe.png", "inode/fifo"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		BNode node((folder / row.name).c_str());
		ASSERT_EQ(node.InitCheck(), B_OK);
		EXPECT_EQ(TypeOf(node), row.type);
	}

	// The link itself, not followed.
	BEntry linkItself((folder / "link.png").c_str(), false);
	BNode linkNode(&linkItself);
	EXPECT_EQ(TypeOf(linkNode), "inode/symlink");

	BNode unset;
	BNodeInfo noNode(&unset);
	char type[B_MIME_TYPE_LENGTH];
	EXPECT_NE(noNode.GetType(type), B_OK);
}

// Listing a folder must not disturb the access time order.
TEST(NodeInfoTest, LookingAtContentsKeepsTheAccessTime)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string path = folder.WriteFile("no name", kPngHead);
	// An access time older than the modification time is one a plain read would update.
	struct timespec times[2] = {{1000, 0}, {2000, 0}};
	// The first time is the access time, 1000, and the second the modification time, 2000.
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

	BNode node(path.c_str());
	// The name has no extension, so this type shows that the contents were really read.
	EXPECT_EQ(TypeOf(node), "image/png");
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_atime, 1000);
}

TEST(NodeInfoTest, SetTypeRecordsPlainText)
{
	SKIP_WITHOUT_ATTRIBUTES();
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	// Neither the name nor these bytes give a type, so what TypeOf finds below comes from the
	// record.
	std::string path = folder.WriteFile("untyped", std::string("\x01\x02\x03\x04\xfe", 5));

	BNode node(path.c_str());
	BNodeInfo info(&node);
	ASSERT_EQ(info.SetType("image/webp"), B_OK);
	char raw[64];
	ssize_t length = getxattr(path.c_str(), "user.mime_type", raw, sizeof(raw));
	EXPECT_EQ(std::string(raw, length > 0 ? length : 0), "image/webp");
	EXPECT_EQ(TypeOf(node), "image/webp");
	EXPECT_EQ(info.SetType("no type"), B_BAD_VALUE);
	// A null type removes the record, which leaves nothing to tell the type from.
	ASSERT_EQ(info.SetType(nullptr), B_OK);
	EXPECT_EQ(TypeOf(node), "(none)");
}

} // namespace
