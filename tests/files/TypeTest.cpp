/*
 * Checks which files and folders MFileUtils::IsThisType accepts for a requested type. The first
 * test records types in the user.mime_type attribute and walks a table of entries and requests,
 * including links, folders and missing names. The second leaves the attribute out, so the answer
 * has to come from a file's contents or name.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/xattr.h>

#include "Entry.h"
#include "MFileUtils.h"
#include "TempFolder.h"

namespace {

const char kFolderType[] = "application/x-vnd.Be-directory";
// The length is given because the data holds zero bytes; without it the string would end after the
// first eight of its 16 bytes.
const std::string kPngHead("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Stores the type without its terminating zero, so a reader has to go by the attribute's length.
void
Record(const std::string& path, const char* type)
{
	ASSERT_EQ(setxattr(path.c_str(), "user.mime_type", type, strlen(type), 0), 0) << path;
}

TEST(TypeTest, DecidesFromTheRecordedTypeAndFolders)
{
	SKIP_WITHOUT_ATTRIBUTES();
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	Record(folder.WriteFile("jpeg"), "image/jpeg");
	Record(folder.WriteFile("supertype only"), "image");
	Record(folder.WriteFile("upper"), "IMAGE/PNG");
	Record(folder.WriteFile("no supertype"), "imagery");
	Record(folder.WriteFile("fake folder"), kFolderType);
	folder.MakeFolder("folder");
	Record(folder.MakeFolder("typed folder"), kFolderType);
	Record(folder.MakeFolder("image-typed folder"), "image/png");
	folder.MakeLink("link to folder", "folder");
	folder.MakeLink("link to image", "jpeg");
	folder.MakeLink("dangling", "nothing here");

	struct Row {
		const char* name;
		const char* type;
		bool passes;
	};
	// A request without a slash has to equal the whole part before the slash: "image" accepts
	// image/jpeg, while "imag" and "image/" don't, and "imagery" is no "image". Case is ignored on
	// both sides. A real folder is only ever a folder, whatever type it carries, but a plain file
	// passes as one if its recorded type says so. Links answer for their target, and a dangling
	// one matches none of the requests.
	const Row rows[] = {
		{"jpeg", "image", true},
		{"jpeg", "IMAGE", true},
		{"jpeg", "image/jpeg", true},
		{"jpeg", "Image/JPEG", true},
		{"jpeg", "image/png", false},
		{"jpeg", "application", false},
		{"jpeg", "imag", false},
		{"jpeg", "image/", false},
		{"jpeg", kFolderType, false},
		{"jpeg", nullptr, false},
		{"supertype only", "image", true},
		{"supertype only", "image/png", false},
		{"upper", "image", true},
		{"upper", "image/png", true},
		{"no supertype", "imagery", true},
		{"no supertype", "image", false},
		{"fake folder", kFolderType, true},
		{"fake folder", "application", true},
		{"folder", kFolderType, true},
		{"folder", "APPLICATION/X-VND.BE-DIRECTORY", true},
		{"folder", "image", false},
		{"typed folder", kFolderType, true},
		{"typed folder", "image", false},
		{"image-typed folder", kFolderType, true},
		{"image-typed folder", "image", false},
		{"link to folder", kFolderType, true},
		{"link to folder", "image", false},
		{"link to image", "image", true},
		{"link to image", kFolderType, false},
		{"dangling", "image", false},
		{"dangling", kFolderType, false},
		{"dangling", "inode/symlink", false},
		{"missing", "image", false},
		{"missing", kFolderType, false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(std::string(row.name) + " as " + (row.type ? row.type : "(null)"));
		// Built from name and path directly, which also gives a reference to the entry that
		// doesn't exist.
		entry_ref ref(0, 0, row.name, folder.Path().c_str());
		EXPECT_EQ(MFileUtils::IsThisType(&ref, row.type), row.passes);
	}
	EXPECT_FALSE(MFileUtils::IsThisType(nullptr, "image"));
	entry_ref empty;
	EXPECT_FALSE(MFileUtils::IsThisType(&empty, "image"));
	EXPECT_FALSE(MFileUtils::IsThisType(&empty, kFolderType));
}

// The type recorded for a file without user.mime_type is the shared MIME database's; a file
// of no known type is no image whatever it is called.
TEST(TypeTest, FilesWithoutARecordedType)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	folder.WriteFile("by content", kPngHead);
	folder.WriteFile("by name.png");
	folder.WriteFile("noise.img", std::string("\x01\x02\x03\x04\xfe\xfd", 6));

	struct Row {
		const char* name;
		bool image;
	};
	// The first file has telling contents and no extension, the second is empty and has only its
	// name to go by.
	const Row rows[] = {
		{"by content", true},
		{"by name.png", true},
		{"noise.img", false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		entry_ref ref;
		ASSERT_EQ(get_ref_for_path((folder / row.name).c_str(), &ref), B_OK);
		EXPECT_EQ(MFileUtils::IsThisType(&ref, "image"), row.image);
	}
}

} // namespace
