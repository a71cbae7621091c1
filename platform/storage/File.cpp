/*
 * Opens regular files and passes reads, writes and positioning on to the system calls. Each SetTo
 * reduces its argument to a BEntry, drops the previous file and lets _Open do the work, whose
 * result becomes the init status. The access mode is remembered in fMode, and the data methods
 * check the init status and then this mode before touching the descriptor. Failures come back as
 * negative status codes in the same return value as counts and positions. Sequential calls share
 * the descriptor's position, which ReadAt and WriteAt do not use as their starting point.
 */
#include "File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Entry.h"
#include "Path.h"
#include "StorageUtils.h"

using namespace BPrivate;

BFile::BFile(const char* path, uint32 openMode)
{
	SetTo(path, openMode);
}

BFile::BFile(const entry_ref* ref, uint32 openMode)
{
	SetTo(ref, openMode);
}

BFile::BFile(const BEntry* entry, uint32 openMode)
{
	SetTo(entry, openMode);
}

BFile::~BFile() = default;

status_t
BFile::SetTo(const char* path, uint32 openMode)
{
	// Links are left to open(), so that creating through a dangling link makes its target.
	BEntry entry;
	status_t status = entry.SetTo(path, false);
	if (status != B_OK) {
		// The earlier file must be dropped here, as this path never reaches the SetTo that does
		// so.
		Unset();
		// The folder is missing (or is no folder).
		return _SetInitStatus(status == B_ENTRY_NOT_FOUND || status == B_NOT_A_DIRECTORY
			? B_BAD_VALUE : status);
	}
	return SetTo(&entry, openMode);
}

status_t
BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
	BEntry entry;
	status_t status = entry.SetTo(ref, false);
	if (status != B_OK) {
		Unset();
		return _SetInitStatus(status);
	}
	return SetTo(&entry, openMode);
}

status_t
BFile::SetTo(const BEntry* entry, uint32 openMode)
{
	Unset();
	return _SetInitStatus(_Open(entry, openMode));
}

status_t
BFile::_Open(const BEntry* entry, uint32 openMode)
{
	if (entry == nullptr || entry->InitCheck() != B_OK)
		return B_BAD_VALUE;
	BPath path;
	status_t status = entry->GetPath(&path);
	if (status != B_OK)
		return status;

	// O_NONBLOCK keeps the open from hanging on a pipe that has no writer yet; it is taken off
	// again once the file proved to be regular. O_CLOEXEC keeps the descriptor out of programs
	// started later.
	int flags = O_CLOEXEC | O_NONBLOCK;
	switch (openMode & B_ACCESS_MODE_MASK) {
		case B_READ_ONLY: flags |= O_RDONLY; break;
		case B_WRITE_ONLY: flags |= O_WRONLY; break;
		case B_READ_WRITE: flags |= O_RDWR; break;
		default: return B_BAD_VALUE;
	}
	if ((openMode & B_CREATE_FILE) != 0)
		flags |= O_CREAT;
	// O_EXCL has a defined meaning only together with O_CREAT, so this mode creates the file even
	// without B_CREATE_FILE.
	if ((openMode & B_FAIL_IF_EXISTS) != 0)
		flags |= O_CREAT | O_EXCL;
	// With O_APPEND each Write goes to the end of the file, wherever Seek has put the position.
	if ((openMode & B_OPEN_AT_END) != 0)
		flags |= O_APPEND;

	// Opened without truncating: something that is no regular file must not be touched.
	int fd = open(path.Path(), flags, 0666);
	if (fd < 0) {
		int error = errno;
		// ENOENT covers both a missing file and a missing folder; only a look at the folder tells
		// them apart. The errno was saved first because these calls may change it.
		if (error == ENOENT) {
			BPath folder;
			struct stat st;
			if (path.GetParent(&folder) == B_OK && stat(folder.Path(), &st) != 0)
				return B_BAD_VALUE;
		}
		return status_from_errno(error);
	}
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		status = S_ISDIR(st.st_mode) ? B_IS_A_DIRECTORY : B_BAD_TYPE;
		close(fd);
		return status;
	}
	int fileFlags = fcntl(fd, F_GETFL);
	if (fileFlags >= 0)
		fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
	// Erasing waits until the type is known, and is skipped without an error for a file opened
	// read-only.
	if ((openMode & B_ERASE_FILE) != 0 && (openMode & B_ACCESS_MODE_MASK) != B_READ_ONLY
		&& ftruncate(fd, 0) != 0) {
		status = errno_status();
		close(fd);
		return status;
	}

	// fMode is set only after success; until then it keeps the zero that Unset gave it.
	status = _SetOpened(path.Path(), fd);
	if (status == B_OK)
		fMode = openMode;
	return status;
}

void
BFile::Unset()
{
	BNode::Unset();
	fMode = 0;
}

bool
BFile::IsReadable() const
{
	uint32 access = fMode & B_ACCESS_MODE_MASK;
	return InitCheck() == B_OK && (access == B_READ_ONLY || access == B_READ_WRITE);
}

bool
BFile::IsWritable() const
{
	uint32 access = fMode & B_ACCESS_MODE_MASK;
	return InitCheck() == B_OK && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}

ssize_t
BFile::Read(void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return B_NO_INIT;
	if (!IsReadable())
		return B_PERMISSION_DENIED;
	while (true) {
		// One successful call ends the loop, so fewer bytes than asked may come back, and 0 means
		// the end of the file. EINTR means that nothing was read yet, so repeating loses no data.
		ssize_t result = read(_Fd(), buffer, size);
		if (result >= 0)
			return result;
		if (errno != EINTR)
			return errno_status();
	}
}

ssize_t
BFile::Write(const void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return B_NO_INIT;
	if (!IsWritable())
		return B_PERMISSION_DENIED;
	while (true) {
		// The count may be smaller than size; writing the rest is up to the caller.
		ssize_t result = write(_Fd(), buffer, size);
		if (result >= 0)
			return result;
		if (errno != EINTR)
			return errno_status();
	}
}

ssize_t
BFile::ReadAt(off_t position, void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return B_NO_INIT;
	if (!IsReadable())
		return B_PERMISSION_DENIED;
	if (position < 0)
		return B_BAD_VALUE;
	while (true) {
		// pread leaves the file position alone, so this can be mixed with Read and Seek.
		ssize_t result = pread(_Fd(), buffer, size, position);
		if (result >= 0)
			return result;
		if (errno != EINTR)
			return errno_status();
	}
}

ssize_t
BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return B_NO_INIT;
	if (!IsWritable())
		return B_PERMISSION_DENIED;
	if (position < 0)
		return B_BAD_VALUE;
	while (true) {
		ssize_t result = pwrite(_Fd(), buffer, size, position);
		if (result >= 0)
			return result;
		if (errno != EINTR)
			return errno_status();
	}
}

off_t
BFile::Seek(off_t position, uint32 seekMode)
{
	if (InitCheck() != B_OK)
		return B_NO_INIT;
	int whence;
	switch (seekMode) {
		case B_SEEK_SET: whence = SEEK_SET; break;
		case B_SEEK_CUR: whence = SEEK_CUR; break;
		case B_SEEK_END: whence = SEEK_END; break;
		default: return B_BAD_VALUE;
	}
	off_t result = lseek(_Fd(), position, whence);
	return result >= 0 ? result : errno_status();
}

off_t
BFile::Position() const
{
	if (InitCheck() != B_OK)
		return B_NO_INIT;
	// Moving by 0 from the current place changes nothing and returns the position.
	off_t result = lseek(_Fd(), 0, SEEK_CUR);
	return result >= 0 ? result : errno_status();
}

status_t
BFile::Preallocate(off_t offset, off_t length)
{
	if (InitCheck() != B_OK)
		return B_NO_INIT;
	if (offset < 0 || length < 0)
		return B_BAD_VALUE;
	if (!IsWritable())
		return B_PERMISSION_DENIED;
	// fallocate rejects a length of zero, so the empty request is answered here, after the access
	// check.
	if (length == 0)
		return B_OK;
	// FALLOC_FL_KEEP_SIZE leaves the size as it is even when the range reaches past the end.
	while (fallocate(_Fd(), FALLOC_FL_KEEP_SIZE, offset, length) != 0) {
		if (errno == EOPNOTSUPP || errno == ENOSYS)
			return B_UNSUPPORTED;
		if (errno != EINTR)
			return errno_status();
	}
	return B_OK;
}

status_t
BFile::SetSize(off_t size)
{
	if (InitCheck() != B_OK)
		return B_NO_INIT;
	if (size < 0)
		return B_BAD_VALUE;
	if (!IsWritable())
		return B_PERMISSION_DENIED;
	// Growing fills the new part with zeros; the file position does not move, even when it now
	// lies past the end.
	return ftruncate(_Fd(), size) == 0 ? B_OK : errno_status();
}

status_t
BFile::GetSize(off_t* size) const
{
	// The base must be named, or the method would call itself.
	return BNode::GetSize(size);
}

status_t
BFile::Flush()
{
	// Write hands its bytes straight to the system, so no buffer of this class waits to be
	// emptied. Nothing is forced to the disk.
	return InitCheck() == B_OK ? B_OK : B_NO_INIT;
}
