/*
 * Checks path building, MIME type names, standard directory lookup and directory creation against
 * their expected results and error codes. The path, type and lookup tests run tables of inputs,
 * each row traced so that a failure names it. Work on real files stays inside a TempFolder, and
 * Environment puts changed variables back. Null results go through Text, so that they can be
 * compared like strings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Entry.h"
#include "FindDirectory.h"
#include "MimeType.h"
#include "Path.h"
#include "TempFolder.h"

namespace {

std::string
Text(const char* text)
{
	return text != nullptr ? text : "(null)";
}

TEST(PathTest, SetToAppendAndParentDoNotNormalize)
{
	// Given a null buffer, getcwd allocates one itself, which has to be freed after the copy.
	char* cwd = getcwd(nullptr, 0);
	std::string current = cwd;
	free(cwd);

	struct Row {
		const char* dir;
		const char* leaf;
		status_t status;
		const char* path;
	};
	// Doubled and trailing slashes go but dots stay: "/a//b/" with "c//d/" gives "/a/b/c/d", while
	// "/a/../b/./c" is unchanged. An absolute leaf, or a null or empty directory, is refused and
	// leaves no path.
	const Row rows[] = {
		{"/home/user", nullptr, B_OK, "/home/user"},
		{"/home/user/", "settings", B_OK, "/home/user/settings"},
		{"/a//b/", "c//d/", B_OK, "/a/b/c/d"},
		{"/a/../b/./c", nullptr, B_OK, "/a/../b/./c"},
		{"/", nullptr, B_OK, "/"},
		{"/", "etc", B_OK, "/etc"},
		{"/a", "/b", B_BAD_VALUE, nullptr},
		{nullptr, "b", B_BAD_VALUE, nullptr},
		{"", nullptr, B_BAD_VALUE, nullptr},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(Text(row.dir) + " + " + Text(row.leaf));
		BPath path;
		EXPECT_EQ(path.SetTo(row.dir, row.leaf), row.status);
		EXPECT_EQ(Text(path.Path()), Text(row.path));
	}

	BPath relative("some/where");
	EXPECT_EQ(Text(relative.Path()), current + "/some/where");

	BPath path("/home/user");
	EXPECT_EQ(path.Append("dorvakin/Vimb"), B_OK);
	EXPECT_STREQ(path.Path(), "/home/user/dorvakin/Vimb");
	EXPECT_STREQ(path.Leaf(), "Vimb");
	// A refused Append must keep the path built so far.
	EXPECT_EQ(path.Append("/absolute"), B_BAD_VALUE);
	EXPECT_STREQ(path.Path(), "/home/user/dorvakin/Vimb");

	BPath parent;
	ASSERT_EQ(path.GetParent(&parent), B_OK);
	EXPECT_STREQ(parent.Path(), "/home/user/dorvakin");
	BPath top("/home");
	ASSERT_EQ(top.GetParent(&parent), B_OK);
	EXPECT_STREQ(parent.Path(), "/");
	EXPECT_STREQ(parent.Leaf(), "");
	// The root has no parent. Source and target are the same object here.
	EXPECT_EQ(parent.GetParent(&parent), B_ENTRY_NOT_FOUND);

	path.Unset();
	EXPECT_EQ(path.Path(), nullptr);
	EXPECT_EQ(path.Leaf(), nullptr);
	// An unset path stays unusable: Append reports an error instead of starting a new path.
	EXPECT_NE(path.InitCheck(), B_OK);
	EXPECT_NE(path.Append("x"), B_OK);
	EXPECT_NE(path.GetParent(&parent), B_OK);
	BPath never;
	EXPECT_EQ(never.Path(), nullptr);
}

TEST(PathTest, NormalizingResolvesLinksAndDots)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string sub = folder.MakeFolder("sub");
	folder.MakeLink("via", sub);
	// "via/.." leads from sub back to the folder, then "via/." enters sub again. The leaf is never
	// created, so normalizing must accept a missing last part.
	BPath path((folder / "via/../via/.").c_str(), "leaf", true);
	ASSERT_EQ(path.InitCheck(), B_OK);
	EXPECT_EQ(Text(path.Path()), sub + "/leaf");

	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(sub.c_str(), &ref), B_OK);
	EXPECT_EQ(Text(BPath(&ref).Path()), sub);
}

TEST(MimeTypeTest, ValidityAndSupertypes)
{
	struct Row {
		const char* type;
		bool valid;
		const char* supertype;
	};
	// A supertype alone is valid but has no supertype itself. Letter case is kept, while
	// parameters, spaces, empty halves, a second slash and non-ASCII bytes are refused.
	const Row rows[] = {
		{"image/png", true, "image"},
		{"IMAGE/JPEG", true, "IMAGE"},
		{"application/x-vnd.Be-directory", true, "application"},
		{"image/svg+xml", true, "image"},
		{"image", true, nullptr},
		{"", false, nullptr},
		{nullptr, false, nullptr},
		{"/png", false, nullptr},
		{"image/", false, nullptr},
		{"image/png/extra", false, nullptr},
		{"image/p ng", false, nullptr},
		{"image/png;q=1", false, nullptr},
		{"imag\xc3\xa9/png", false, nullptr},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(Text(row.type));
		BMimeType type(row.type);
		EXPECT_EQ(type.IsValid(), row.valid);
		EXPECT_EQ(BMimeType::IsValid(row.type), row.valid);
		EXPECT_EQ(Text(type.Type()), row.valid ? Text(row.type) : "(null)");
		// Fresh for each row, so a failed GetSupertype must leave it without a type.
		BMimeType supertype;
		EXPECT_EQ(type.GetSupertype(&supertype) == B_OK, row.supertype != nullptr);
		EXPECT_EQ(Text(supertype.Type()), Text(row.supertype));
	}
	EXPECT_FALSE(BMimeType::IsValid(std::string(300, 'a').c_str()));
	// Comparison ignores case, although the table shows that the stored text keeps it.
	EXPECT_TRUE(BMimeType("Image/PNG") == "image/png");
}

// Sets or clears environment variables for one test and puts them back afterwards.
class Environment {
public:
	void Set(const char* name, const char* value)
	{
		// Only the first Set of a name saves its value; a later one would save what the test
		// itself had set.
		if (fSaved.find(name) == fSaved.end()) {
			const char* old = getenv(name);
			// Copied because setenv may invalidate what getenv returned. No value means the
			// variable was absent, which differs from empty.
			fSaved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
		}
		if (value != nullptr)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}

	// As a destructor this also runs when a failed ASSERT leaves the test early.
	~Environment()
	{
		for (const auto& [name, value] : fSaved) {
			if (value)
				setenv(name.c_str(), value->c_str(), 1);
			else
				unsetenv(name.c_str());
		}
	}

private:
	std::map<std::string, std::optional<std::string>> fSaved;
};

TEST(FindDirectoryTest, SettingsAndHomeFollowTheEnvironment)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string home = folder.MakeFolder("home");

	struct Row {
		const char* configHome;
		std::string settings;
	};
	// Only an absolute XDG_CONFIG_HOME counts; unset, empty and relative values fall back to
	// .config under HOME.
	const Row rows[] = {
		{nullptr, home + "/.config"},
		{"", home + "/.config"},
		{"relative/config", home + "/.config"},
		{"/elsewhere/config", "/elsewhere/config"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(Text(row.configHome));
		// Made anew in each pass, so every row starts from the original variables.
		Environment environment;
		environment.Set("HOME", home.c_str());
		environment.Set("XDG_CONFIG_HOME", row.configHome);
		BPath path;
		ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
		EXPECT_EQ(Text(path.Path()), row.settings);
		ASSERT_EQ(find_directory(B_USER_DIRECTORY, &path), B_OK);
		EXPECT_EQ(Text(path.Path()), home);
		char buffer[B_PATH_NAME_LENGTH];
		ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, -1, false, buffer, sizeof(buffer)),
			B_OK);
		EXPECT_EQ(std::string(buffer), row.settings);
		// Four bytes cannot hold the path, which must give an error and not a shortened result.
		EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, -1, false, buffer, 4),
			B_NAME_TOO_LONG);
	}

	// Nothing is made unless asked for.
	Environment environment;
	environment.Set("HOME", home.c_str());
	// Cleared so that the directory created below lands in the temporary home, not in the real
	// settings.
	environment.Set("XDG_CONFIG_HOME", nullptr);
	BPath path;
	ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
	EXPECT_FALSE(BEntry(path.Path()).Exists());
	ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
	EXPECT_TRUE(BEntry(path.Path()).IsDirectory());

	// Without a usable $HOME the password database's home is used.
	environment.Set("HOME", nullptr);
	ASSERT_EQ(find_directory(B_USER_DIRECTORY, &path), B_OK);
	ASSERT_NE(path.Path(), nullptr);
	// The actual home depends on the account, so only its being absolute is checked.
	EXPECT_EQ(path.Path()[0], '/');
}

TEST(CreateDirectoryTest, MakesEveryMissingLevel)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string deep = folder / "a/b/c";
	// The mask would take bits off the requested mode: 077 turns 0750 into 0700. It belongs to the
	// whole process, so it is restored right after the call.
	mode_t oldMask = umask(0);
	EXPECT_EQ(create_directory(deep.c_str(), 0750), B_OK);
	umask(oldMask);
	struct stat st;
	ASSERT_EQ(stat(deep.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(st.st_mode & 0777, 0750u);
	// Levels made on the way get the same mode as the last one.
	ASSERT_EQ(stat((folder / "a").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0750u);

	// An existing directory counts as success, with or without a trailing slash.
	EXPECT_EQ(create_directory(deep.c_str(), 0777), B_OK);
	EXPECT_EQ(create_directory((deep + "/").c_str(), 0777), B_OK);
	folder.WriteFile("file");
	// A plain file is refused both as the last part and in the middle of the path.
	EXPECT_EQ(create_directory((folder / "file").c_str(), 0777), B_NOT_A_DIRECTORY);
	EXPECT_EQ(create_directory((folder / "file/below").c_str(), 0777), B_NOT_A_DIRECTORY);
	EXPECT_EQ(create_directory(nullptr, 0777), B_BAD_VALUE);
}

} // namespace
