/*
 * Reaches a file system node by path or by open descriptor, and keeps its attributes as "user."
 * extended attributes that start with a four-byte type code. The SetTo forms record a path and a
 * kind; a descriptor comes in through _SetOpened or is opened by the first Lock. While there is a
 * descriptor, status and attribute calls use it; otherwise they use the path, in the variants that
 * do not follow links when the node is itself a link. Listing, GetAttrInfo and WriteAttr check the
 * raw value with is_typed_value, so other programs' values are passed over or refused.
 */
#include "Node.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "Entry.h"
#include "StorageUtils.h"
#include "TypeConstants.h"

using namespace BPrivate;

namespace {

constexpr char kUserPrefix[] = "user.";
// sizeof counts the closing NUL, so one is taken off, leaving 5.
constexpr size_t kUserPrefixLength = sizeof(kUserPrefix) - 1;

// Names under which the desktop keeps plain text (file type, charset, desktop metadata).
bool
is_shared_name(const char* name)
{
	return strcmp(name, "mime_type") == 0 || strcmp(name, "charset") == 0
		|| strcmp(name, "creator") == 0 || strncmp(name, "xdg.", 4) == 0;
}

bool
is_type_code_text(const char* bytes)
{
	for (int i = 0; i < 4; i++) {
		unsigned char c = static_cast<unsigned char>(bytes[i]);
		if (c < 0x20 || c > 0x7e)
			return false;
	}
	return true;
}

type_code
type_code_of(const char* bytes)
{
	const unsigned char* code = reinterpret_cast<const unsigned char*>(bytes);
	// The first byte is the highest: 0x43 0x53 0x54 0x52 becomes 0x43535452. Going through
	// unsigned char keeps a byte above 0x7f from spreading its sign over the others.
	return (type_code(code[0]) << 24) | (type_code(code[1]) << 16) | (type_code(code[2]) << 8)
		| type_code(code[3]);
}

// Whether bytes after the type code are a plain value of that type: the fixed-size types
// take their size, text ends with its NUL. Text such as "image/png" also starts with four
// printable bytes, so under a shared name only such a value counts as typed.
bool
is_plain_value(type_code type, const char* bytes, size_t size)
{
	if (type == B_STRING_TYPE || type == B_MIME_TYPE)
		return size > 0 && bytes[size - 1] == '\0';
	// A negative size never matches, so a type that is neither text nor of fixed size is not
	// plain.
	ssize_t fixed = fixed_type_size(type);
	return fixed >= 0 && size == size_t(fixed);
}

// Whether the raw value of user.NAME is in the typed form, rather than another program's.
bool
is_typed_value(const char* name, const std::string& value)
{
	// Under "mime_type", the text "image/png" passes this test with 'imag' as its code and leaves
	// the five bytes "e/png" for is_plain_value to judge. Under a name that is not shared, this
	// test alone decides.
	if (value.size() < 4 || !is_type_code_text(value.data()))
		return false;
	return !is_shared_name(name)
		|| is_plain_value(type_code_of(value.data()), value.data() + 4, value.size() - 4);
}

status_t
full_attr_name(const char* name, std::string* fullName)
{
	if (name == nullptr || name[0] == '\0')
		return B_BAD_VALUE;
	size_t length = strlen(name);
	// The longest name let through has B_ATTR_NAME_LENGTH - 6 characters: with the five of the
	// prefix and a NUL, the full name just fills B_ATTR_NAME_LENGTH bytes.
	if (length >= B_ATTR_NAME_LENGTH - kUserPrefixLength)
		return B_NAME_TOO_LONG;
	*fullName = kUserPrefix;
	fullName->append(name, length);
	return B_OK;
}

} // namespace

BNode::BNode(const entry_ref* ref)
{
	SetTo(ref);
}

BNode::BNode(const BEntry* entry)
{
	SetTo(entry);
}

BNode::BNode(const char* path)
{
	SetTo(path);
}

BNode::~BNode()
{
	Unset();
}

status_t
BNode::SetTo(const entry_ref* ref)
{
	BEntry entry(ref, true);
	return SetTo(&entry);
}

status_t
BNode::SetTo(const BEntry* entry)
{
	Unset();
	if (entry == nullptr)
		return fStatus = B_BAD_VALUE;
	if (entry->InitCheck() != B_OK)
		return fStatus = entry->InitCheck();
	// The entry has already settled whether a link is followed, so one that is left becomes the
	// node itself. With a kind hint other than 0 the file system is not asked at all, and a node
	// that has gone shows up only in later calls.
	return _SetToPath(entry->fPath, false, entry->fKindHint);
}

status_t
BNode::SetTo(const char* path)
{
	BEntry entry(path, true);
	return SetTo(&entry);
}

// Expects a node just cleared by Unset: a descriptor left from before would stay in use in place
// of the new path.
status_t
BNode::_SetToPath(std::string path, bool traverse, mode_t kindHint)
{
	mode_t kind = kindHint;
	if (kind == 0) {
		struct stat st;
		int result = traverse ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
		if (result != 0)
			return fStatus = errno_status();
		kind = st.st_mode & S_IFMT;
	}
	fPath = std::move(path);
	fKind = kind;
	fIsLink = S_ISLNK(kind);
	return fStatus = B_OK;
}

// Takes over the descriptor, and closes it when this fails. The path comes by value because Unset
// clears fPath, which is what _Path() refers to.
status_t
BNode::_SetOpened(std::string path, int fd)
{
	Unset();
	struct stat st;
	if (fstat(fd, &st) != 0) {
		// Taken before close, which may change errno.
		status_t status = errno_status();
		close(fd);
		return fStatus = status;
	}
	fPath = std::move(path);
	fFd = fd;
	fKind = st.st_mode & S_IFMT;
	fIsLink = false;
	return fStatus = B_OK;
}

void
BNode::Unset()
{
	if (fFd >= 0) {
		// Closing the last descriptor releases the lock as well.
		close(fFd);
		fFd = -1;
	}
	fLocked = false;
	fPath.clear();
	fKind = 0;
	fIsLink = false;
	fAttrNames.clear();
	fNextAttr = 0;
	fAttrsListed = false;
	fStatus = B_NO_INIT;
}

status_t
BNode::GetStat(struct stat* st) const
{
	if (st == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	int result;
	// The descriptor goes first because it stays with the same node even when the path is renamed
	// or replaced.
	if (fFd >= 0)
		result = fstat(fFd, st);
	else if (fIsLink)
		result = lstat(fPath.c_str(), st);
	else
		result = stat(fPath.c_str(), st);
	return result == 0 ? B_OK : errno_status();
}

// The descriptor opened here stays in fFd after Unlock, until Unset, and the attribute calls use
// it from then on.
int
BNode::_OpenForLock()
{
	if (fFd >= 0)
		return fFd;
	// Only files and folders are opened: opening a device or a pipe can block or act.
	if (!S_ISREG(fKind) && !S_ISDIR(fKind)) {
		// Lock turns errno into its result, so this refusal has to set one.
		errno = EINVAL;
		return -1;
	}
	// The path may name something else by now: O_NOFOLLOW makes a link fail, and O_NONBLOCK keeps
	// a pipe from holding up the open.
	fFd = open(fPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
	return fFd;
}

status_t
BNode::Lock()
{
	if (fStatus != B_OK)
		return B_NO_INIT;
	// flock would grant the same descriptor its lock again, so a second Lock is caught by the
	// flag.
	if (fLocked)
		return B_BAD_VALUE;
	int fd = _OpenForLock();
	if (fd < 0)
		return errno_status();

	using Clock = std::chrono::steady_clock;
	// The steady clock keeps a change of the system time from stretching or cutting the wait.
	const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
	while (true) {
		// flock has no time limit of its own, so it is tried without blocking about every 10 ms.
		// The deadline is looked at only after a try, so there is at least one.
		if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
			fLocked = true;
			return B_OK;
		}
		if (errno != EWOULDBLOCK && errno != EINTR)
			return errno_status();
		if (Clock::now() >= deadline)
			return B_BUSY;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

status_t
BNode::Unlock()
{
	if (fStatus != B_OK)
		return B_NO_INIT;
	if (!fLocked)
		return B_BAD_VALUE;
	fLocked = false;
	if (flock(fFd, LOCK_UN) != 0)
		return errno_status();
	return B_OK;
}

status_t
BNode::_ReadRawAttr(const char* fullName, std::string* value) const
{
	// Most values are small: one call usually does; a larger one is asked for its size.
	char small[512];
	while (true) {
		ssize_t length;
		if (fFd >= 0)
			length = fgetxattr(fFd, fullName, small, sizeof(small));
		else if (fIsLink)
			length = lgetxattr(fPath.c_str(), fullName, small, sizeof(small));
		else
			length = getxattr(fPath.c_str(), fullName, small, sizeof(small));
		if (length >= 0) {
			value->assign(small, static_cast<size_t>(length));
			return B_OK;
		}
		// ERANGE means the value is larger than the 512 bytes offered. One of 2000 bytes fails
		// here, is measured with an empty buffer and then read into a string of that size.
		if (errno != ERANGE)
			return errno == ENODATA ? B_ENTRY_NOT_FOUND : errno_status();

		if (fFd >= 0)
			length = fgetxattr(fFd, fullName, nullptr, 0);
		else if (fIsLink)
			length = lgetxattr(fPath.c_str(), fullName, nullptr, 0);
		else
			length = getxattr(fPath.c_str(), fullName, nullptr, 0);
		if (length < 0)
			return errno == ENODATA ? B_ENTRY_NOT_FOUND : errno_status();
		value->resize(static_cast<size_t>(length));
		if (fFd >= 0)
			length = fgetxattr(fFd, fullName, value->data(), value->size());
		else if (fIsLink)
			length = lgetxattr(fPath.c_str(), fullName, value->data(), value->size());
		else
			length = getxattr(fPath.c_str(), fullName, value->data(), value->size());
		if (length >= 0) {
			// The value may have shrunk since it was measured, so only the bytes really read are
			// kept.
			value->resize(static_cast<size_t>(length));
			return B_OK;
		}
		// The value grew in between: ask again.
		if (errno != ERANGE)
			return errno == ENODATA ? B_ENTRY_NOT_FOUND : errno_status();
	}
}

status_t
BNode::_WriteRawAttr(const char* fullName, const void* data, size_t size)
{
	// Flags of 0 create the attribute or replace it. The call sets a value as a whole, which is
	// why WriteAttr passes the complete bytes even for a partial write.
	int result;
	if (fFd >= 0)
		result = fsetxattr(fFd, fullName, data, size, 0);
	else if (fIsLink)
		result = lsetxattr(fPath.c_str(), fullName, data, size, 0);
	else
		result = setxattr(fPath.c_str(), fullName, data, size, 0);
	if (result != 0)
		return errno == E2BIG ? B_BAD_VALUE : errno_status();
	return B_OK;
}

status_t
BNode::RewindAttrs()
{
	if (fStatus != B_OK)
		return B_NO_INIT;
	fAttrNames.clear();
	fNextAttr = 0;
	// Set before the listing is known to work: after a failure, GetNextAttrName finds no names and
	// reports the end instead of listing again.
	fAttrsListed = true;

	std::string list;
	while (true) {
		ssize_t length;
		if (fFd >= 0)
			length = flistxattr(fFd, nullptr, 0);
		else if (fIsLink)
			length = llistxattr(fPath.c_str(), nullptr, 0);
		else
			length = listxattr(fPath.c_str(), nullptr, 0);
		// A file system without extended attributes counts as a node that has none.
		if (length < 0)
			return errno == ENOTSUP ? B_OK : errno_status();
		list.resize(static_cast<size_t>(length));
		if (length == 0)
			break;
		if (fFd >= 0)
			length = flistxattr(fFd, list.data(), list.size());
		else if (fIsLink)
			length = llistxattr(fPath.c_str(), list.data(), list.size());
		else
			length = listxattr(fPath.c_str(), list.data(), list.size());
		if (length >= 0) {
			list.resize(static_cast<size_t>(length));
			break;
		}
		// The list grew between the two calls, so its size is asked for again.
		if (errno != ERANGE)
			return errno_status();
	}

	// The list is a run of names, each ended by a NUL. In "user.a", "user.bc" the names start at 0
	// and 7, and the next start, 15, is the size that ends the loop.
	for (size_t start = 0; start < list.size();) {
		const char* fullName = list.c_str() + start;
		size_t length = strlen(fullName);
		start += length + 1;
		if (strncmp(fullName, kUserPrefix, kUserPrefixLength) != 0)
			continue;
		const char* name = fullName + kUserPrefixLength;
		// length includes the prefix here, which gives the same limit as full_attr_name and keeps
		// each name within the buffer of GetNextAttrName.
		if (name[0] == '\0' || length >= B_ATTR_NAME_LENGTH)
			continue;
		std::string value;
		// An attribute removed since the listing, or one that cannot be read, is passed over
		// without failing the rest.
		if (_ReadRawAttr(fullName, &value) != B_OK || !is_typed_value(name, value))
			continue;
		fAttrNames.emplace_back(name);
	}
	return B_OK;
}

status_t
BNode::GetNextAttrName(char* buffer)
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	buffer[0] = '\0';
	if (fStatus != B_OK)
		return B_NO_INIT;
	if (!fAttrsListed) {
		status_t status = RewindAttrs();
		if (status != B_OK)
			return status;
	}
	if (fNextAttr >= fAttrNames.size())
		return B_ENTRY_NOT_FOUND;
	const std::string& name = fAttrNames[fNextAttr++];
	memcpy(buffer, name.c_str(), name.size() + 1);
	return B_OK;
}

status_t
BNode::GetAttrInfo(const char* name, attr_info* info) const
{
	if (info == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	std::string fullName, value;
	status_t status = full_attr_name(name, &fullName);
	if (status == B_OK)
		status = _ReadRawAttr(fullName.c_str(), &value);
	if (status != B_OK)
		return status;
	if (!is_typed_value(name, value))
		return B_BAD_DATA;
	// is_typed_value has made sure of at least four bytes, so neither the code nor the subtraction
	// runs short.
	info->type = type_code_of(value.data());
	info->size = static_cast<off_t>(value.size() - 4);
	return B_OK;
}

ssize_t
BNode::ReadAttr(const char* name, type_code, off_t offset, void* buffer, size_t length) const
{
	if (buffer == nullptr && length > 0)
		return B_BAD_VALUE;
	if (offset < 0)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	std::string fullName, value;
	status_t status = full_attr_name(name, &fullName);
	if (status == B_OK)
		status = _ReadRawAttr(fullName.c_str(), &value);
	if (status != B_OK)
		return status;
	if (value.size() < 4)
		return B_BAD_DATA;
	size_t dataSize = value.size() - 4;
	// Reading at or past the end gives 0 bytes. It also keeps the subtraction below from wrapping:
	// with 10 bytes of data, offset 6 and length 100 give a count of 4.
	if (static_cast<uint64>(offset) >= dataSize)
		return 0;
	size_t count = std::min(length, dataSize - static_cast<size_t>(offset));
	memcpy(buffer, value.data() + 4 + offset, count);
	return static_cast<ssize_t>(count);
}

ssize_t
BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
	size_t length)
{
	if (buffer == nullptr && length > 0)
		return B_BAD_VALUE;
	// Written as a subtraction so that offset plus length cannot overflow; length is tested first
	// so that the subtraction cannot wrap either. A length of 32 allows offsets up to 65500.
	if (offset < 0 || length > kMaxAttrSize || static_cast<uint64>(offset) > kMaxAttrSize - length)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	std::string fullName;
	status_t status = full_attr_name(name, &fullName);
	if (status != B_OK)
		return status;

	// Another program's value under this name is never replaced.
	std::string value;
	status = _ReadRawAttr(fullName.c_str(), &value);
	if (status == B_OK && !is_typed_value(name, value))
		return B_NOT_ALLOWED;
	if (status != B_OK && status != B_ENTRY_NOT_FOUND)
		return status;
	// At offset 0 only room for the type code remains, so a shorter value leaves no old tail. At
	// other offsets the old bytes stay, under the type given now.
	if (offset == 0 || value.size() < 4)
		value.assign(4, '\0');
	value[0] = static_cast<char>(type >> 24);
	value[1] = static_cast<char>(type >> 16);
	value[2] = static_cast<char>(type >> 8);
	value[3] = static_cast<char>(type);
	// With offset 4 and length 2, end is 10: a missing attribute gets four zero bytes before the
	// new data, while a longer value keeps what follows it.
	size_t end = 4 + static_cast<size_t>(offset) + length;
	if (value.size() < end)
		value.resize(end, '\0');
	if (length > 0)
		memcpy(value.data() + 4 + offset, buffer, length);

	status = _WriteRawAttr(fullName.c_str(), value.data(), value.size());
	if (status != B_OK)
		return status;
	return static_cast<ssize_t>(length);
}

status_t
BNode::RemoveAttr(const char* name)
{
	if (fStatus != B_OK)
		return B_NO_INIT;
	std::string fullName;
	status_t status = full_attr_name(name, &fullName);
	if (status != B_OK)
		return status;
	int result;
	if (fFd >= 0)
		result = fremovexattr(fFd, fullName.c_str());
	else if (fIsLink)
		result = lremovexattr(fPath.c_str(), fullName.c_str());
	else
		result = removexattr(fPath.c_str(), fullName.c_str());
	// A missing attribute gives B_ENTRY_NOT_FOUND, as it does when read.
	if (result != 0)
		return errno == ENODATA ? B_ENTRY_NOT_FOUND : errno_status();
	return B_OK;
}
