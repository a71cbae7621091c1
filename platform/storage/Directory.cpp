#include "Directory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StorageUtils.h"

using namespace BPrivate;

BDirectory::BDirectory(const entry_ref* ref)
{
	SetTo(ref);
}

BDirectory::BDirectory(const BEntry* entry)
{
	SetTo(entry);
}

BDirectory::BDirectory(const char* path)
{
	SetTo(path);
}

BDirectory::~BDirectory()
{
	Unset();
}

status_t
BDirectory::SetTo(const entry_ref* ref)
{
	BEntry entry(ref, true);
	if (entry.InitCheck() != B_OK) {
		Unset();
		return _SetInitStatus(entry.InitCheck());
	}
	return SetTo(&entry);
}

status_t
BDirectory::SetTo(const char* path)
{
	BEntry entry(path, true);
	if (entry.InitCheck() != B_OK) {
		Unset();
		return _SetInitStatus(entry.InitCheck());
	}
	return SetTo(&entry);
}

status_t
BDirectory::SetTo(const BEntry* entry)
{
	Unset();
	if (entry == nullptr || entry->InitCheck() != B_OK)
		return _SetInitStatus(B_BAD_VALUE);
	status_t status = _Open(entry->fPath);
	if (status != B_OK) {
		Unset();
		_SetInitStatus(status);
	}
	return status;
}

status_t
BDirectory::_Open(std::string path)
{
	// The references handed out carry the folder's resolved path, so that their folder
	// inode and path agree even when the folder was reached through a link.
	std::string resolved;
	status_t status = resolve_all(path, &resolved);
	if (status != B_OK)
		return status;
	int fd = open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return errno_status();
	status = _SetOpened(resolved, fd);
	if (status != B_OK)
		return status;

	struct stat st;
	int listFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
	if (fstat(fd, &st) != 0 || listFd < 0) {
		status = errno_status();
		if (listFd >= 0)
			close(listFd);
		BNode::Unset();
		return status;
	}
	fDir = fdopendir(listFd);
	if (fDir == nullptr) {
		status = errno_status();
		close(listFd);
		BNode::Unset();
		return status;
	}
	fDevice = st.st_dev;
	fInode = st.st_ino;
	return B_OK;
}

void
BDirectory::Unset()
{
	if (fDir != nullptr) {
		closedir(fDir);
		fDir = nullptr;
	}
	fDevice = 0;
	fInode = 0;
	BNode::Unset();
}

const char*
BDirectory::_NextName(unsigned char* type)
{
	while (true) {
		errno = 0;
		struct dirent* entry = readdir(fDir);
		if (entry == nullptr)
			return nullptr;
		const char* name = entry->d_name;
		if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
			continue;
		if (type != nullptr)
			*type = entry->d_type;
		return name;
	}
}

status_t
BDirectory::GetNextRef(entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	if (fDir == nullptr)
		return B_NO_INIT;
	unsigned char type = DT_UNKNOWN;
	const char* name = _NextName(&type);
	if (name == nullptr)
		return errno != 0 ? errno_status() : B_ENTRY_NOT_FOUND;

	ref->device = fDevice;
	ref->directory = fInode;
	if (ref->set_name(name) != B_OK)
		return B_NO_MEMORY;
	if (ref->directory_path == nullptr || _Path() != ref->directory_path) {
		if (ref->set_directory_path(_Path().c_str()) != B_OK)
			return B_NO_MEMORY;
	}
	ref->listed_type = type;
	return B_OK;
}

status_t
BDirectory::GetNextEntry(BEntry* entry, bool traverse)
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (fDir == nullptr)
		return B_NO_INIT;
	const char* name = _NextName(nullptr);
	if (name == nullptr) {
		entry->Unset();
		return errno != 0 ? errno_status() : B_ENTRY_NOT_FOUND;
	}
	entry->Unset();
	return entry->_SetToPath(join_path(_Path(), name), traverse);
}

status_t
BDirectory::Rewind()
{
	if (fDir == nullptr)
		return B_NO_INIT;
	rewinddir(fDir);
	return B_OK;
}

int32
BDirectory::CountEntries()
{
	if (fDir == nullptr)
		return B_NO_INIT;
	rewinddir(fDir);
	int32 count = 0;
	while (_NextName(nullptr) != nullptr)
		count++;
	rewinddir(fDir);
	return count;
}

status_t
BDirectory::GetEntry(BEntry* entry) const
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (fDir == nullptr)
		return B_NO_INIT;
	return entry->SetTo(_Path().c_str());
}

bool
BDirectory::IsRootDirectory() const
{
	return fDir != nullptr && _Path() == "/";
}

bool
BDirectory::Contains(const char* path) const
{
	if (fDir == nullptr || path == nullptr || path[0] == '\0')
		return false;
	struct stat st;
	if (path[0] == '/')
		return lstat(path, &st) == 0;
	return fstatat(_Fd(), path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

status_t
BDirectory::GetStatFor(const char* path, struct stat* st) const
{
	if (path == nullptr || path[0] == '\0' || st == nullptr)
		return B_BAD_VALUE;
	if (fDir == nullptr)
		return B_NO_INIT;
	if (fstatat(_Fd(), path, st, AT_SYMLINK_NOFOLLOW) != 0)
		return errno_status();
	return B_OK;
}
