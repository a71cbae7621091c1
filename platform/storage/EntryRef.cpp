/*
 * Manages the two C strings an entry_ref owns, and builds the entry's path from them. Copies
 * duplicate both strings, while moves take them over and leave null behind. The type seen by a
 * listing passes along with a move but is dropped by a copy or by a change of name or folder.
 */
#include "EntryRef.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Null stays null, but null for a non-null text means that memory ran out. The result comes from
// malloc and must be released with free.
char*
copy_text(const char* text)
{
	return text != nullptr ? strdup(text) : nullptr;
}

} // namespace

entry_ref::entry_ref(dev_t device, ino_t directory, const char* name, const char* directoryPath)
	:
	device(device),
	directory(directory),
	name(copy_text(name)),
	directory_path(copy_text(directoryPath))
{
}

entry_ref::entry_ref(const entry_ref& other)
	:
	device(other.device),
	directory(other.directory),
	name(copy_text(other.name)),
	directory_path(copy_text(other.directory_path))
{
}

entry_ref::entry_ref(entry_ref&& other) noexcept
	:
	device(other.device),
	directory(other.directory),
	name(std::exchange(other.name, nullptr)),
	directory_path(std::exchange(other.directory_path, nullptr)),
	listed_type(std::exchange(other.listed_type, 0))
{
}

entry_ref::~entry_ref()
{
	free(name);
	free(directory_path);
}

entry_ref&
entry_ref::operator=(const entry_ref& other)
{
	// Copying first means the old strings are freed only after the new ones were duplicated. The
	// copy's listed_type is 0, so the assignment resets it here too.
	if (this != &other) {
		entry_ref copy(other);
		*this = std::move(copy);
	}
	return *this;
}

entry_ref&
entry_ref::operator=(entry_ref&& other) noexcept
{
	// Without this test a self-move would free the strings it is about to keep.
	if (this != &other) {
		free(name);
		free(directory_path);
		device = other.device;
		directory = other.directory;
		name = std::exchange(other.name, nullptr);
		directory_path = std::exchange(other.directory_path, nullptr);
		listed_type = std::exchange(other.listed_type, 0);
	}
	return *this;
}

bool
entry_ref::operator==(const entry_ref& other) const
{
	if (device != other.device || directory != other.directory)
		return false;
	if (name == nullptr || other.name == nullptr)
		return name == other.name;
	return strcmp(name, other.name) == 0;
}

status_t
entry_ref::set_name(const char* newName)
{
	// The copy is made before the old name is freed, so newName may point into the current name,
	// and a failure leaves the reference unchanged.
	char* copy = copy_text(newName);
	if (newName != nullptr && copy == nullptr)
		return B_NO_MEMORY;
	free(name);
	name = copy;
	listed_type = 0;
	return B_OK;
}

status_t
entry_ref::set_directory_path(const char* path)
{
	char* copy = copy_text(path);
	if (path != nullptr && copy == nullptr)
		return B_NO_MEMORY;
	free(directory_path);
	directory_path = copy;
	listed_type = 0;
	return B_OK;
}

bool
entry_ref::GetPath(char* buffer, size_t size) const
{
	if (buffer == nullptr || size == 0)
		return false;
	buffer[0] = '\0';
	if (name == nullptr)
		return false;
	if (directory_path == nullptr || directory_path[0] == '\0') {
		// Only the root has no folder.
		if (strcmp(name, "/") != 0)
			return false;
		if (size < 2)
			return false;
		strcpy(buffer, "/");
		return true;
	}
	size_t folderLength = strlen(directory_path);
	bool rootFolder = folderLength == 1 && directory_path[0] == '/';
	// "/home" and "a" need 5 + 1 + 1 + 1 = 8 bytes with the final zero; "/" and "tmp" need 1 + 0 +
	// 3 + 1 = 5, since the root already ends in a slash. When this exceeds size the buffer stays
	// "".
	size_t needed = folderLength + (rootFolder ? 0 : 1) + strlen(name) + 1;
	if (needed > size)
		return false;
	strcpy(buffer, directory_path);
	if (!rootFolder)
		strcat(buffer, "/");
	strcat(buffer, name);
	return true;
}
