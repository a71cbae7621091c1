/*
 * Gives a test its own folder on disk to fill with folders, files and links, and converts between
 * paths and entry references. The folder lives as long as its TempFolder, so paths below it must
 * not be needed afterwards.
 */
#ifndef _ADD_ON_TEMP_FOLDER_H
#define _ADD_ON_TEMP_FOLDER_H

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Entry.h"

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
	TempFolder()
	{
		// mkdtemp replaces the X's in place, so pattern then holds the real path. On failure fPath
		// stays empty, which callers check.
		std::string pattern = (std::filesystem::temp_directory_path() / "vimb-addon-XXXXXX");
		if (mkdtemp(pattern.data()) != nullptr)
			fPath = pattern;
	}
	~TempFolder()
	{
		// With an error code, a failed removal does not throw out of the destructor.
		std::error_code ignored;
		if (!fPath.empty())
			std::filesystem::remove_all(fPath, ignored);
	}
	// A copy would remove the same folder while the other object still uses it.
	TempFolder(const TempFolder&) = delete;
	TempFolder& operator=(const TempFolder&) = delete;

	const std::string& Path() const { return fPath; }
	std::string operator/(const std::string& name) const { return fPath + "/" + name; }

	std::string MakeFolder(const std::string& name) const
	{
		std::filesystem::create_directories(*this / name);
		return *this / name;
	}
	std::string MakeFile(const std::string& name) const
	{
		std::ofstream(*this / name) << "x";
		return *this / name;
	}
	std::string MakeLink(const std::string& name, const std::string& target) const
	{
		// The target is stored as given and need not exist.
		std::filesystem::create_symlink(target, *this / name);
		return *this / name;
	}

private:
	std::string fPath;
};

inline entry_ref
RefFor(const std::string& path)
{
	entry_ref ref;
	EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
	return ref;
}

inline std::string
PathOf(const entry_ref& ref)
{
	char buffer[4096];
	if (!ref.GetPath(buffer, sizeof(buffer)))
		return "<unresolved>";
	return buffer;
}

#endif
