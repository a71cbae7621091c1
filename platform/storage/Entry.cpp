/*
 * Turns a path, a reference, or a folder plus a path into one stored absolute path, from which the
 * entry's later questions are answered. The SetTo variants clear the old state, resolve what needs
 * resolving and end in _SetToPath, which follows a link at the leaf when asked. The getters return
 * B_NO_INIT unless the last SetTo succeeded. No descriptor is held, so the file system can change
 * between two calls. The free functions at the end make references and folders from a plain path.
 */
#include "Entry.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "Directory.h"
#include "Path.h"
#include "StorageUtils.h"

using namespace BPrivate;

BEntry::BEntry(const entry_ref* ref, bool traverse)
{
	SetTo(ref, traverse);
}

BEntry::BEntry(const char* path, bool traverse)
{
	SetTo(path, traverse);
}

BEntry::BEntry(const BDirectory* dir, const char* path, bool traverse)
{
	SetTo(dir, path, traverse);
}

BEntry::~BEntry() = default;

status_t
BEntry::SetTo(const entry_ref* ref, bool traverse)
{
	Unset();
	if (ref == nullptr)
		return fStatus = B_BAD_VALUE;
	std::string path;
	status_t status = path_of_ref(*ref, &path);
	if (status != B_OK)
		return fStatus = status;
	// A leaf of "." or ".." is no name of its own, so the whole path is resolved: ".." in the
	// folder "/a/b" becomes "/a".
	if (strcmp(ref->name, ".") == 0 || strcmp(ref->name, "..") == 0) {
		status = resolve_all(path, &path);
		if (status != B_OK)
			return fStatus = status;
	}
	// A reference's folder path is already resolved; only the leaf may need following.
	return _SetToPath(std::move(path), traverse, DTTOIF(ref->listed_type));
}

status_t
BEntry::SetTo(const char* path, bool traverse)
{
	Unset();
	if (path == nullptr || path[0] == '\0')
		return fStatus = B_BAD_VALUE;
	std::string resolved;
	status_t status = resolve_folder(absolute_path(path), &resolved);
	if (status != B_OK)
		return fStatus = status;
	return _SetToPath(std::move(resolved), traverse);
}

status_t
BEntry::SetTo(const BDirectory* dir, const char* path, bool traverse)
{
	// An absolute path needs no folder, so dir is not looked at here and may even be null.
	if (path != nullptr && path[0] == '/')
		return SetTo(path, traverse);
	Unset();
	if (dir == nullptr || dir->InitCheck() != B_OK || path == nullptr)
		return fStatus = B_BAD_VALUE;
	std::string joined = dir->_Path();
	// An empty path stands for the folder itself, while a null one was refused above.
	if (path[0] != '\0')
		joined = join_path(joined, path);
	return SetTo(joined.c_str(), traverse);
}

status_t
BEntry::_SetToPath(std::string path, bool traverse, mode_t listedKind)
{
	fPath = std::move(path);
	fKindHint = 0;
	// DTTOIF shifts the DT_ value left by 12 bits, so DT_DIR (4) arrives as 0040000. An unknown
	// type stays 0 and takes the lstat branch below.
	if (traverse && listedKind != 0 && !S_ISLNK(listedKind)) {
		// The listing just saw it, and it is no link: nothing to follow.
		fKindHint = listedKind;
	} else if (traverse && fPath != "/") {
		struct stat st;
		if (lstat(fPath.c_str(), &st) == 0) {
			if (S_ISLNK(st.st_mode)) {
				std::string target;
				// The target's kind is not looked up here, so fKindHint stays zero after a link
				// was followed. On failure the path is cleared, leaving nothing that belongs to
				// the unresolved link.
				status_t status = resolve_all(fPath, &target);
				if (status != B_OK) {
					fPath.clear();
					return fStatus = status;
				}
				fPath = std::move(target);
			} else {
				fKindHint = st.st_mode & S_IFMT;
			}
		}
		// A missing entry is still an entry of its folder.
	}
	return fStatus = B_OK;
}

void
BEntry::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
	fKindHint = 0;
}

bool
BEntry::Exists() const
{
	// With lstat a link counts as existing even when its target is missing.
	struct stat st;
	return fStatus == B_OK && lstat(fPath.c_str(), &st) == 0;
}

status_t
BEntry::GetStat(struct stat* st) const
{
	if (st == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	if (lstat(fPath.c_str(), st) != 0)
		return errno_status();
	return B_OK;
}

status_t
BEntry::GetRef(entry_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;

	struct stat folderStat;
	if (fPath == "/") {
		if (stat("/", &folderStat) != 0)
			return errno_status();
		*ref = entry_ref(folderStat.st_dev, folderStat.st_ino, "/", nullptr);
		return B_OK;
	}
	// The reference carries the device and inode of the folder, not of the entry, so this succeeds
	// for a leaf that does not exist as long as its folder does.
	std::string folder, leaf;
	split_path(fPath, &folder, &leaf);
	if (stat(folder.c_str(), &folderStat) != 0)
		return errno_status();
	*ref = entry_ref(folderStat.st_dev, folderStat.st_ino, leaf.c_str(), folder.c_str());
	// The constructor cannot report a failed copy; a null string after non-null input is the sign
	// that memory ran out.
	if (ref->name == nullptr || ref->directory_path == nullptr)
		return B_NO_MEMORY;
	return B_OK;
}

status_t
BEntry::GetPath(BPath* path) const
{
	if (path == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK) {
		path->Unset();
		return B_NO_INIT;
	}
	return path->SetTo(fPath.c_str());
}

status_t
BEntry::GetParent(BEntry* parent) const
{
	if (parent == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	if (fPath == "/")
		return B_ENTRY_NOT_FOUND;
	std::string folder, leaf;
	// Works on the text alone, without a system call. The folder goes into a local string first,
	// so parent may be this same entry.
	split_path(fPath, &folder, &leaf);
	parent->fPath = std::move(folder);
	parent->fKindHint = 0;
	parent->fStatus = B_OK;
	return B_OK;
}

status_t
BEntry::GetParent(BDirectory* parent) const
{
	if (parent == nullptr)
		return B_BAD_VALUE;
	BEntry folder;
	status_t status = GetParent(&folder);
	if (status != B_OK)
		return status;
	return parent->SetTo(&folder);
}

status_t
BEntry::GetName(char* buffer) const
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	buffer[0] = '\0';
	if (fStatus != B_OK)
		return B_NO_INIT;
	// For "/home/a.txt" the last slash is at 5, so the leaf starts at 6. The root has nothing
	// after its slash and is given by name.
	const char* leaf = fPath == "/" ? "/" : fPath.c_str() + fPath.rfind('/') + 1;
	size_t length = strlen(leaf);
	if (length >= B_FILE_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	memcpy(buffer, leaf, length + 1);
	return B_OK;
}

bool
BEntry::operator==(const BEntry& other) const
{
	// Two unset entries are equal, an unset and a set one are not. Set entries compare by path
	// text, so two hard links to one file differ.
	if (fStatus != B_OK || other.fStatus != B_OK)
		return fStatus != B_OK && other.fStatus != B_OK;
	return fPath == other.fPath;
}

status_t
get_ref_for_path(const char* path, entry_ref* ref)
{
	if (path == nullptr || path[0] == '\0' || ref == nullptr)
		return B_BAD_VALUE;
	BEntry entry(path);
	status_t status = entry.InitCheck();
	if (status != B_OK)
		return status;
	// GetRef looks only at the folder, so a missing leaf has to be caught here.
	if (!entry.Exists())
		return B_ENTRY_NOT_FOUND;
	return entry.GetRef(ref);
}

status_t
create_directory(const char* path, mode_t mode)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	std::string absolute = absolute_path(path);
	if (absolute.empty())
		return B_ENTRY_NOT_FOUND;

	// Each level from the top: existing folders are passed, missing ones are made.
	size_t next = 1;
	// For "/a/b" the first slash found from index 1 is at 2, giving the level "/a"; the next
	// search finds none and substr gives the whole path. Levels made before a failure stay in
	// place.
	while (true) {
		size_t slash = absolute.find('/', next);
		std::string level = absolute.substr(0, slash);
		if (mkdir(level.c_str(), mode) != 0) {
			// Also when making it failed for lack of permission, it may exist already.
			int error = errno;
			struct stat st;
			// stat follows links, so a link to a folder passes as a level. It also overwrites
			// errno, hence the saved value; after EEXIST, as with a link whose target is missing,
			// the errno of stat tells more.
			if (stat(level.c_str(), &st) != 0)
				return status_from_errno(error != EEXIST ? error : errno);
			if (!S_ISDIR(st.st_mode))
				return B_NOT_A_DIRECTORY;
		}
		if (slash == std::string::npos)
			return B_OK;
		next = slash + 1;
	}
}
