#include "NodeInfo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ContentTypes.h"
#include "MimeType.h"
#include "Node.h"

namespace {

constexpr char kDirectoryType[] = "application/x-vnd.Be-directory";
constexpr char kTypeAttribute[] = "user.mime_type";
constexpr char kUnknownType[] = "application/octet-stream";
// Enough for the shared MIME database's magic rules of image formats.
constexpr size_t kSniffLength = 4096;

status_t
copy_type(const char* type, char* buffer)
{
	if (type == nullptr || strcmp(type, kUnknownType) == 0 || !BMimeType::IsValid(type))
		return B_ENTRY_NOT_FOUND;
	strcpy(buffer, type);
	return B_OK;
}

// The shared MIME database's types for what has no contents to look at.
const char*
special_type(mode_t kind)
{
	switch (kind) {
		case S_IFIFO: return "inode/fifo";
		case S_IFCHR: return "inode/chardevice";
		case S_IFBLK: return "inode/blockdevice";
		case S_IFSOCK: return "inode/socket";
		case S_IFLNK: return "inode/symlink";
		default: return nullptr;
	}
}

// Reads the first bytes of a regular file without waiting on anything else.
ssize_t
read_head(const char* path, int nodeFd, char* buffer, size_t size)
{
	int fd;
	if (nodeFd >= 0) {
		fd = fcntl(nodeFd, F_DUPFD_CLOEXEC, 0);
	} else {
		// Looking at a file's type should not count as reading it, for the access time
		// order; only the owner may ask for that.
		const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
		fd = open(path, flags | O_NOATIME);
		if (fd < 0 && errno == EPERM)
			fd = open(path, flags);
	}
	if (fd < 0)
		return -1;
	struct stat st;
	ssize_t total = -1;
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
		total = 0;
		while (static_cast<size_t>(total) < size) {
			ssize_t count = pread(fd, buffer + total, size - total, total);
			if (count < 0 && errno == EINTR)
				continue;
			if (count <= 0)
				break;
			total += count;
		}
	}
	close(fd);
	return total;
}

} // namespace

BNodeInfo::BNodeInfo(BNode* node)
{
	SetTo(node);
}

status_t
BNodeInfo::SetTo(BNode* node)
{
	fNode = nullptr;
	if (node == nullptr)
		return fStatus = B_BAD_VALUE;
	if (node->InitCheck() != B_OK)
		return fStatus = node->InitCheck();
	fNode = node;
	return fStatus = B_OK;
}

status_t
BNodeInfo::GetType(char* type) const
{
	if (type == nullptr)
		return B_BAD_VALUE;
	type[0] = '\0';
	if (fStatus != B_OK)
		return fStatus;
	const BNode& node = *fNode;
	if (node.fStatus != B_OK)
		return B_NO_INIT;

	if (S_ISDIR(node.fKind))
		return copy_type(kDirectoryType, type);
	if (const char* special = special_type(node.fKind))
		return copy_type(special, type);

	// A recorded type is plain text, without a NUL; a line end is forgiven.
	char recorded[B_MIME_TYPE_LENGTH];
	ssize_t length = node.fFd >= 0
		? fgetxattr(node.fFd, kTypeAttribute, recorded, sizeof(recorded) - 1)
		: getxattr(node.fPath.c_str(), kTypeAttribute, recorded, sizeof(recorded) - 1);
	if (length > 0) {
		while (length > 0 && (recorded[length - 1] == '\0' || recorded[length - 1] == '\n'
				|| recorded[length - 1] == ' '))
			length--;
		recorded[length] = '\0';
		if (copy_type(recorded, type) == B_OK)
			return B_OK;
	}

	const char* name = node.fPath.c_str() + node.fPath.rfind('/') + 1;
	std::string guess;
	bool uncertain = true;
	if (!BPrivate::GuessContentType(name, nullptr, 0, &guess, &uncertain))
		return B_ENTRY_NOT_FOUND;
	if (uncertain) {
		char head[kSniffLength];
		ssize_t headLength = read_head(node.fPath.c_str(), node.fFd, head, sizeof(head));
		if (headLength >= 0) {
			BPrivate::GuessContentType(name, head, static_cast<size_t>(headLength), &guess,
				&uncertain);
		}
	}
	// On Unix systems GIO's content types are MIME types.
	return copy_type(guess.c_str(), type);
}

status_t
BNodeInfo::SetType(const char* type)
{
	if (fStatus != B_OK)
		return fStatus;
	BNode& node = *fNode;
	int result;
	if (type == nullptr) {
		result = node.fFd >= 0 ? fremovexattr(node.fFd, kTypeAttribute)
			: removexattr(node.fPath.c_str(), kTypeAttribute);
		if (result != 0 && errno == ENODATA)
			return B_OK;
	} else {
		if (!BMimeType::IsValid(type))
			return B_BAD_VALUE;
		size_t length = strlen(type);
		result = node.fFd >= 0 ? fsetxattr(node.fFd, kTypeAttribute, type, length, 0)
			: setxattr(node.fPath.c_str(), kTypeAttribute, type, length, 0);
	}
	return result == 0 ? B_OK : status_from_errno(errno);
}
