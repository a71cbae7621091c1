/*
 * Opens a folder by path, entry or reference and walks its entries with getdents64, one buffer of
 * records at a time. The SetTo forms lead to _Open, which resolves the path, opens it and takes
 * over records that ListingAhead has already read. GetNextRef, GetNextName, GetNextEntry and
 * CountEntries all draw on _NextName, so they share one position and a call to one moves the
 * others. Rewind puts that position back to the start.
 */
#include "Directory.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "StorageUtils.h"

using namespace BPrivate;

namespace {

// Large enough for a few thousand entries per read, small enough not to matter per folder.
constexpr size_t kListingSize = 64 * 1024;
static_assert(kListingSize == ListingAhead::kChunkSize, "records read ahead fill the same buffer");

// The kernel's record of one folder entry, as getdents64 fills it.
struct linux_dirent64 {
	uint64_t d_ino;
	int64_t d_off;
	unsigned short d_reclen;
	unsigned char d_type;
	char d_name[];
};

} // namespace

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
	// _Open can fail with some members already set, so everything is cleared before the status is
	// recorded.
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
	// O_DIRECTORY makes the open fail for anything but a folder.
	int fd = open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return errno_status();
	status = _SetOpened(resolved, fd);
	if (status != B_OK)
		return status;

	struct stat st;
	if (fstat(fd, &st) != 0) {
		// Read before Unset, whose own calls could change errno.
		status = errno_status();
		BNode::Unset();
		return status;
	}
	fListing.reset(new (std::nothrow) char[kListingSize]);
	if (fListing == nullptr) {
		BNode::Unset();
		return B_NO_MEMORY;
	}
	fListed = fNext = 0;
	fListingEnded = false;
	fDevice = st.st_dev;
	fInode = st.st_ino;
	// The folder's records read ahead come first, and the listing reads on from where that
	// reading stopped.
	std::unique_ptr<ListingAhead::Listed> ahead = ListingAhead::Take(st);
	// dup3 keeps the descriptor's number but makes it share the file offset of the one used for
	// reading ahead, so a later getdents64 goes on after the last chunk. If it fails, the records
	// are dropped and the folder is listed from its start.
	if (ahead != nullptr && dup3(ahead->fd, fd, O_CLOEXEC) == fd) {
		fAhead = std::move(ahead);
		fAheadNext = 0;
	}
	return B_OK;
}

void
BDirectory::Unset()
{
	fAhead.reset();
	fListing.reset();
	fListed = fNext = 0;
	fListingEnded = false;
	fDevice = 0;
	fInode = 0;
	BNode::Unset();
}

// Returns the next name, or null at the end or on an error, which errno tells apart. The name
// points into fListing, so it holds only until a later call refills or replaces that buffer. A
// null type is allowed.
const char*
BDirectory::_NextName(unsigned char* type)
{
	errno = 0;
	while (true) {
		// Records vary in length, so fNext is a byte offset. With "." (24 bytes), ".." (24) and
		// "a.txt" (32), fListed is 80: fNext goes 24, 48, 80, "a.txt" is returned, and the next
		// call comes here for more.
		if (fNext >= fListed) {
			if (fListingEnded)
				return nullptr;
			if (fAhead != nullptr && fAheadNext < fAhead->chunks.size()) {
				// The chunk becomes the current buffer instead of being copied. It is also the
				// buffer getdents64 fills later, which is why the two sizes must match.
				fListing = std::move(fAhead->chunks[fAheadNext]);
				fListed = fAhead->lengths[fAheadNext];
				fNext = 0;
				fAheadNext++;
				continue;
			}
			if (fAhead != nullptr) {
				// Copied out first, because the reset destroys the object holding it. When the
				// early reading had reached the end, no further system call is made.
				bool ended = fAhead->ended;
				fAhead.reset();
				if (ended) {
					fListingEnded = true;
					fListed = fNext = 0;
					return nullptr;
				}
			}
			long count;
			do {
				count = syscall(SYS_getdents64, _Fd(), fListing.get(), kListingSize);
			} while (count < 0 && errno == EINTR);
			if (count <= 0) {
				// An error stays in errno for the caller; either way the listing is over.
				fListingEnded = true;
				fListed = fNext = 0;
				return nullptr;
			}
			fListed = static_cast<size_t>(count);
			fNext = 0;
		}
		auto* entry = reinterpret_cast<linux_dirent64*>(fListing.get() + fNext);
		if (entry->d_reclen == 0 || fNext + entry->d_reclen > fListed) {
			// The kernel never gives such a record; stop rather than read past it.
			fListingEnded = true;
			fListed = fNext = 0;
			errno = EIO;
			return nullptr;
		}
		fNext += entry->d_reclen;
		const char* name = entry->d_name;
		// Skips only "." and ".."; names such as ".git" or "..." are returned.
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
	const char* name;
	uint8 type;
	status_t status = GetNextName(&name, &type);
	if (status != B_OK)
		return status;
	ref->device = fDevice;
	ref->directory = fInode;
	if (ref->set_name(name) != B_OK)
		return B_NO_MEMORY;
	// A caller that reuses one reference in a loop has the folder path set once, not for every
	// entry.
	if (ref->directory_path == nullptr || _Path() != ref->directory_path) {
		if (ref->set_directory_path(_Path().c_str()) != B_OK)
			return B_NO_MEMORY;
	}
	ref->listed_type = type;
	return B_OK;
}

status_t
BDirectory::GetNextName(const char** name, uint8* type)
{
	if (name == nullptr || type == nullptr)
		return B_BAD_VALUE;
	if (!_IsOpen())
		return B_NO_INIT;
	// Some file systems do not report a type, so callers must be ready for DT_UNKNOWN.
	unsigned char listed = DT_UNKNOWN;
	*name = _NextName(&listed);
	if (*name == nullptr)
		return errno != 0 ? errno_status() : B_ENTRY_NOT_FOUND;
	*type = listed;
	return B_OK;
}

status_t
BDirectory::GetRefFor(const char* name, entry_ref* ref) const
{
	if (name == nullptr || ref == nullptr)
		return B_BAD_VALUE;
	if (!_IsOpen())
		return B_NO_INIT;
	// Built aside so that the caller's reference is unchanged when memory runs out. The name is
	// not checked for existence.
	entry_ref made(fDevice, fInode, name, _Path().c_str());
	if (made.name == nullptr || made.directory_path == nullptr)
		return B_NO_MEMORY;
	*ref = std::move(made);
	return B_OK;
}

status_t
BDirectory::GetNextEntry(BEntry* entry, bool traverse)
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (!_IsOpen())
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
	if (!_IsOpen())
		return B_NO_INIT;
	// Chunks left over would otherwise be served before the records read again from offset 0.
	fAhead.reset();
	if (lseek(_Fd(), 0, SEEK_SET) != 0)
		return errno_status();
	fListed = fNext = 0;
	fListingEnded = false;
	return B_OK;
}

int32
BDirectory::CountEntries()
{
	// Counting uses up the shared listing, so it starts from the beginning and rewinds afterwards;
	// a listing in progress loses its place.
	if (Rewind() != B_OK)
		return B_NO_INIT;
	int32 count = 0;
	while (_NextName(nullptr) != nullptr)
		count++;
	Rewind();
	return count;
}

status_t
BDirectory::GetEntry(BEntry* entry) const
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (!_IsOpen())
		return B_NO_INIT;
	return entry->SetTo(_Path().c_str());
}

bool
BDirectory::IsRootDirectory() const
{
	// The stored path is the resolved one, so a link to the root counts as well.
	return _IsOpen() && _Path() == "/";
}

bool
BDirectory::Contains(const char* path) const
{
	if (!_IsOpen() || path == nullptr || path[0] == '\0')
		return false;
	struct stat st;
	if (path[0] == '/')
		return lstat(path, &st) == 0;
	// The name is looked up from the open descriptor, and a link is not followed, so a dangling
	// link still counts as present.
	return fstatat(_Fd(), path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

status_t
BDirectory::GetStatFor(const char* path, struct stat* st) const
{
	if (path == nullptr || path[0] == '\0' || st == nullptr)
		return B_BAD_VALUE;
	if (!_IsOpen())
		return B_NO_INIT;
	// For a link this describes the link itself, not its target.
	if (fstatat(_Fd(), path, st, AT_SYMLINK_NOFOLLOW) != 0)
		return errno_status();
	return B_OK;
}
