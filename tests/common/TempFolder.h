#ifndef _TEST_TEMP_FOLDER_H
#define _TEST_TEMP_FOLDER_H

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

// A folder of its own for one test, removed with everything in it afterwards. It is made
// under $VIMB_TEST_TMPDIR when set, else under the first of /tmp, /var/tmp and the build
// folder whose file system keeps user extended attributes.
class TempFolder {
public:
	TempFolder()
	{
		std::string pattern = Base() + "/vimb-test-XXXXXX";
		if (mkdtemp(pattern.data()) != nullptr)
			fPath = pattern;
	}

	~TempFolder()
	{
		if (fPath.empty())
			return;
		// Give back every permission a test took away, so that all of it can be removed.
		std::error_code error;
		for (auto it = std::filesystem::recursive_directory_iterator(fPath,
				std::filesystem::directory_options::skip_permission_denied, error);
			!error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
			if (it->is_directory(error) && !it->is_symlink(error))
				chmod(it->path().c_str(), 0700);
		}
		chmod(fPath.c_str(), 0700);
		std::filesystem::remove_all(fPath, error);
	}

	TempFolder(const TempFolder&) = delete;
	TempFolder& operator=(const TempFolder&) = delete;

	bool IsValid() const { return !fPath.empty(); }
	const std::string& Path() const { return fPath; }
	std::string operator/(const std::string& name) const { return fPath + "/" + name; }

	// Makes a file with the given contents; the path.
	std::string WriteFile(const std::string& name, const std::string& contents = "") const
	{
		std::string path = *this / name;
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		EXPECT_GE(fd, 0) << path;
		if (fd >= 0) {
			EXPECT_EQ(write(fd, contents.data(), contents.size()),
				static_cast<ssize_t>(contents.size()));
			close(fd);
		}
		return path;
	}

	// Makes the folder and any missing folders above it; the path.
	std::string MakeFolder(const std::string& name) const
	{
		std::string path = *this / name;
		std::error_code error;
		std::filesystem::create_directories(path, error);
		EXPECT_TRUE(std::filesystem::is_directory(path)) << path << ": " << error.message();
		return path;
	}

	std::string MakeLink(const std::string& name, const std::string& target) const
	{
		std::string path = *this / name;
		EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
		return path;
	}

	static bool KeepsAttributes(const std::string& folder)
	{
		std::string probe = folder + "/vimb-xattr-probe-" + std::to_string(getpid());
		int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
		if (fd < 0)
			return false;
		bool keeps = fsetxattr(fd, "user.probe", "1", 1, 0) == 0;
		close(fd);
		unlink(probe.c_str());
		return keeps;
	}

	static const std::string& Base()
	{
		static const std::string base = [] {
			const char* chosen = getenv("VIMB_TEST_TMPDIR");
			if (chosen != nullptr && chosen[0] != '\0')
				return std::string(chosen);
			for (const char* candidate : {"/tmp", "/var/tmp", VIMB_BINARY_DIR}) {
				if (KeepsAttributes(candidate))
					return std::string(candidate);
			}
			return std::string("/tmp");
		}();
		return base;
	}

	static bool BaseKeepsAttributes()
	{
		static const bool keeps = KeepsAttributes(Base());
		return keeps;
	}

private:
	std::string fPath;
};

#define SKIP_WITHOUT_ATTRIBUTES() \
	do { \
		if (!TempFolder::BaseKeepsAttributes()) \
			GTEST_SKIP() << "no user extended attributes under " << TempFolder::Base() \
				<< "; set VIMB_TEST_TMPDIR to a folder on a file system that keeps them"; \
	} while (false)

#endif
