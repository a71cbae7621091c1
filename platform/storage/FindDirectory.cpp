/*
 * Maps a directory_which to a path taken from environment variables, with fallbacks under the home
 * folder or at "/tmp". Both find_directory forms go through folder_path, and the buffer form wraps
 * the BPath one. The environment is read anew on each call, so a changed variable takes effect at
 * once.
 */
#include "FindDirectory.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "Entry.h"
#include "Path.h"

namespace {

bool
is_absolute(const char* path)
{
	return path != nullptr && path[0] == '/';
}

status_t
home_folder(std::string* home)
{
	const char* variable = getenv("HOME");
	if (is_absolute(variable)) {
		*home = variable;
		return B_OK;
	}
	long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
	// sysconf gives -1 when it knows no limit, and 16384 bytes are used then. The strings of the
	// password entry lie in this buffer, so pw_dir is copied out before it goes away.
	std::string buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384, '\0');
	struct passwd entry;
	struct passwd* result = nullptr;
	// A user without an entry gives a return value of 0 with a null result, so both are tested.
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0
		|| result == nullptr || !is_absolute(result->pw_dir)) {
		return B_ENTRY_NOT_FOUND;
	}
	*home = result->pw_dir;
	return B_OK;
}

// An XDG base folder: the variable when set and absolute, else the fallback under home.
status_t
xdg_folder(const char* variable, const char* fallback, std::string* path)
{
	const char* value = getenv(variable);
	if (is_absolute(value)) {
		*path = value;
		return B_OK;
	}
	// Home is looked up only when needed, so a set variable works even where no home can be found.
	// With home "/home/u" and ".config" the result is "/home/u/.config".
	std::string home;
	status_t status = home_folder(&home);
	if (status != B_OK)
		return status;
	*path = home + "/" + fallback;
	return B_OK;
}

status_t
folder_path(directory_which which, std::string* path)
{
	switch (which) {
		case B_USER_DIRECTORY:
			return home_folder(path);
		case B_USER_SETTINGS_DIRECTORY:
		case B_USER_CONFIG_DIRECTORY:
			return xdg_folder("XDG_CONFIG_HOME", ".config", path);
		case B_USER_DATA_DIRECTORY:
			return xdg_folder("XDG_DATA_HOME", ".local/share", path);
		case B_USER_CACHE_DIRECTORY:
			return xdg_folder("XDG_CACHE_HOME", ".cache", path);
		case B_SYSTEM_TEMP_DIRECTORY: {
			const char* tmp = getenv("TMPDIR");
			*path = is_absolute(tmp) ? tmp : "/tmp";
			return B_OK;
		}
	}
	// Reached by a value that is none of the cases, such as a number cast to the enum.
	return B_BAD_VALUE;
}

} // namespace

status_t
find_directory(directory_which which, BPath* path, bool create, BVolume*)
{
	if (path == nullptr)
		return B_BAD_VALUE;
	std::string folder;
	status_t status = folder_path(which, &folder);
	if (status == B_OK && create)
		status = create_directory(folder.c_str(), 0700);
	// A folder that was found but could not be made also leaves path unset.
	if (status != B_OK) {
		path->Unset();
		return status;
	}
	return path->SetTo(folder.c_str());
}

status_t
find_directory(directory_which which, dev_t, bool create, char* path, int32 length)
{
	if (path == nullptr || length <= 0)
		return B_BAD_VALUE;
	BPath found;
	status_t status = find_directory(which, &found, create);
	if (status != B_OK)
		return status;
	size_t size = strlen(found.Path());
	// The final zero needs room too: "/tmp" has size 4 and fits only from length 5 on. When it
	// does not fit, the buffer is untouched, but with create the folder has been made already.
	if (size >= static_cast<size_t>(length))
		return B_NAME_TOO_LONG;
	memcpy(path, found.Path(), size + 1);
	return B_OK;
}
