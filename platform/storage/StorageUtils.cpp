/*
 * Turns paths and entry references into absolute or resolved text. Cleaning, splitting and joining
 * work on the text alone, while resolve_all asks the file system through realpath and so needs an
 * existing target. resolve_folder combines the two: it resolves the folder and puts the leaf back
 * unfollowed, so a link can itself be named. Failed system calls are reported through
 * errno_status.
 */
#include "StorageUtils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "EntryRef.h"

namespace BPrivate {

std::string
absolute_path(const char* path)
{
	std::string result;
	if (path == nullptr || path[0] == '\0')
		return result;
	if (path[0] != '/') {
		char* cwd = getcwd(nullptr, 0);
		if (cwd == nullptr)
			return result;
		result = cwd;
		free(cwd);
		result += '/';
	}
	result += path;

	std::string clean;
	clean.reserve(result.size());
	for (char c : result) {
		// Runs of slashes shrink to one: "/a//b/" leaves this loop as "/a/b/" and loses its last
		// slash below.
		if (c == '/' && !clean.empty() && clean.back() == '/')
			continue;
		clean += c;
	}
	// The size test keeps the root, which is nothing but a slash.
	while (clean.size() > 1 && clean.back() == '/')
		clean.pop_back();
	return clean;
}

void
split_path(const std::string& path, std::string* folder, std::string* leaf)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos) {
		*folder = ".";
		*leaf = path;
	} else if (slash == 0) {
		*folder = "/";
		*leaf = path.substr(1);
	} else {
		*folder = path.substr(0, slash);
		*leaf = path.substr(slash + 1);
	}
}

std::string
join_path(const std::string& folder, std::string_view leaf)
{
	std::string result = folder;
	if (result.empty() || result.back() != '/')
		result += '/';
	result += leaf;
	return result;
}

status_t
resolve_all(const std::string& absolute, std::string* resolved)
{
	char* real = realpath(absolute.c_str(), nullptr);
	if (real == nullptr)
		return errno_status();
	*resolved = real;
	free(real);
	return B_OK;
}

status_t
resolve_folder(const std::string& absolute, std::string* resolved)
{
	if (absolute.empty() || absolute[0] != '/')
		return B_BAD_VALUE;
	if (absolute == "/") {
		*resolved = absolute;
		return B_OK;
	}
	std::string folder, leaf;
	split_path(absolute, &folder, &leaf);
	// These two name a folder by its relation to another, so they cannot be kept as a plain leaf
	// and the whole path is resolved.
	if (leaf == "." || leaf == "..")
		return resolve_all(absolute, resolved);

	std::string realFolder;
	status_t status = resolve_all(folder, &realFolder);
	if (status != B_OK)
		return status;
	*resolved = join_path(realFolder, leaf);
	return B_OK;
}

status_t
path_of_ref(const entry_ref& ref, std::string* path)
{
	if (ref.name == nullptr || ref.name[0] == '\0')
		return B_BAD_VALUE;
	if (ref.directory_path == nullptr || ref.directory_path[0] == '\0') {
		// The root has no folder above it, so its reference is a name of "/" without a directory
		// path.
		if (strcmp(ref.name, "/") != 0)
			return B_BAD_VALUE;
		*path = "/";
		return B_OK;
	}
	if (ref.directory_path[0] != '/' || strchr(ref.name, '/') != nullptr)
		return B_BAD_VALUE;
	*path = join_path(ref.directory_path, ref.name);
	return B_OK;
}

status_t
errno_status()
{
	// An errno of 0 is turned into EIO, so that a caller already on its failure path does not get
	// B_OK.
	int error = errno;
	status_t status = status_from_errno(error != 0 ? error : EIO);
	return status != B_OK ? status : B_ERROR;
}

} // namespace BPrivate
