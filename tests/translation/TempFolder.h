#ifndef _TRANSLATION_TEMP_FOLDER_H
#define _TRANSLATION_TEMP_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fixtures {

// A folder of its own for one test, removed with everything in it at the end.
class TempFolder {
public:
	TempFolder()
	{
		std::string pattern = (std::filesystem::temp_directory_path() / "vimb-translation-XXXXXX");
		if (mkdtemp(pattern.data()) != nullptr)
			fPath = pattern;
	}

	~TempFolder()
	{
		std::error_code error;
		if (!fPath.empty())
			std::filesystem::remove_all(fPath, error);
	}

	TempFolder(const TempFolder&) = delete;
	TempFolder& operator=(const TempFolder&) = delete;

	const std::filesystem::path& Path() const { return fPath; }
	std::filesystem::path operator/(const std::string& name) const { return fPath / name; }

private:
	std::filesystem::path fPath;
};

} // namespace fixtures

#endif
