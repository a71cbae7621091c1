/*
 * Hands a launch's documents to the running instance over a Unix stream socket. SocketPath joins a
 * folder private to the user with a name made from signature and display, so launches that should
 * share an instance arrive at the same path. Lock takes a lock file beside that socket, and
 * HandOver sends the encoded request and waits for the reply. No state is kept between calls;
 * timeouts become one absolute deadline that each step counts down.
 */
#include "LaunchChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LaunchRequest.h"
#include "OS.h"

namespace BPrivate {

namespace {

constexpr size_t kMaxReadableName = 40;

// The display without its screen number, so ":0" and ":0.0" share an instance.
std::string
display_name(const char* display)
{
	std::string name = display != nullptr ? display : "";
	size_t colon = name.rfind(':');
	// Only a dot after the last colon is a screen number: "my.host:0" stays whole, while
	// "my.host:0.1" becomes "my.host:0".
	size_t dot = name.rfind('.');
	if (colon != std::string::npos && dot != std::string::npos && dot > colon)
		name.resize(dot);
	return name;
}

// Separate processes must compute the same value for the same text, which std::hash does not
// promise.
uint64
fnv1a(const std::string& text)
{
	uint64 hash = 0xcbf29ce484222325ULL;
	for (unsigned char c : text) {
		hash ^= c;
		hash *= 0x100000001b3ULL;
	}
	return hash;
}

status_t
write_all(int fd, const uint8* data, size_t size, bigtime_t deadline)
{
	while (size > 0) {
		bigtime_t left = deadline - system_time();
		if (left <= 0)
			return B_TIMED_OUT;
		pollfd wait = {fd, POLLOUT, 0};
		// Rounded up to whole milliseconds: with 400 microseconds left, plain division would give
		// 0 and poll would not wait at all.
		int ready = poll(&wait, 1, static_cast<int>((left + 999) / 1000));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			return ready == 0 ? B_TIMED_OUT : status_from_errno(errno);
		// MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
		// the process; MSG_DONTWAIT keeps a large send from blocking past the deadline.
		ssize_t written = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (written < 0) {
			if (errno == EINTR || errno == EAGAIN)
				continue;
			return status_from_errno(errno);
		}
		data += written;
		size -= static_cast<size_t>(written);
	}
	return B_OK;
}

status_t
read_all(int fd, uint8* data, size_t size, bigtime_t deadline)
{
	while (size > 0) {
		bigtime_t left = deadline - system_time();
		if (left <= 0)
			return B_TIMED_OUT;
		pollfd wait = {fd, POLLIN, 0};
		int ready = poll(&wait, 1, static_cast<int>((left + 999) / 1000));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			return ready == 0 ? B_TIMED_OUT : status_from_errno(errno);
		ssize_t count = recv(fd, data, size, MSG_DONTWAIT);
		if (count < 0) {
			if (errno == EINTR || errno == EAGAIN)
				continue;
			// Closed with our bytes unread: refused, as much as a plain close.
			return errno == ECONNRESET ? B_IO_ERROR : status_from_errno(errno);
		}
		// The peer closed before all the expected bytes came; a partial reply counts as none.
		if (count == 0)
			return B_IO_ERROR;
		data += count;
		size -= static_cast<size_t>(count);
	}
	return B_OK;
}

// One connection: the request out, the answer back. B_IO_ERROR when the listener closed
// without answering.
status_t
exchange(const std::string& socketPath, const std::vector<uint8>& request, bigtime_t deadline)
{
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	if (socketPath.size() >= sizeof(address.sun_path))
		return B_NAME_TOO_LONG;
	memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return status_from_errno(errno);
	status_t status = B_OK;
	if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
		// No socket file, or one that nobody listens on any more, both mean that no instance is
		// there to take the documents.
		status = errno == ENOENT || errno == ECONNREFUSED ? B_ENTRY_NOT_FOUND
			: status_from_errno(errno);
		close(fd);
		return status;
	}

	ucred peer = {};
	socklen_t length = sizeof(peer);
	// The listener must run as the same user, and this is settled before any document is sent to
	// it.
	if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
		close(fd);
		return B_NOT_ALLOWED;
	}

	status = write_all(fd, request.data(), request.size(), deadline);
	uint8 reply[LaunchRequest::kReplySize];
	if (status == B_OK)
		status = read_all(fd, reply, sizeof(reply), deadline);
	if (status == B_OK)
		status = LaunchRequest::DecodeReply(reply);
	close(fd);
	return status;
}

} // namespace

status_t
LaunchChannel::Folder(std::string* folder)
{
	const char* runtime = getenv("XDG_RUNTIME_DIR");
	std::string path;
	if (runtime != nullptr && runtime[0] == '/')
		path = std::string(runtime) + "/vimb-launch";
	else
		path = "/tmp/vimb-launch-" + std::to_string(geteuid());

	// An existing folder is accepted for now; its owner and mode are checked below.
	if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
		return status_from_errno(errno);
	// Opened without following links, so the checks are made on the folder itself.
	int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return errno == ELOOP || errno == ENOTDIR ? B_NOT_ALLOWED : status_from_errno(errno);
	struct stat st;
	status_t status = B_OK;
	// Any permission for group or others refuses the folder: 0700 passes, but 0750 leaves 050
	// after the mask.
	if (fstat(fd, &st) != 0)
		status = status_from_errno(errno);
	else if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
		status = B_NOT_ALLOWED;
	close(fd);
	if (status == B_OK)
		*folder = path;
	return status;
}

// The readable part is cut and flattened, so "a/b" and "a_b" both give "a_b"; the hash over the
// whole signature and the display tells them apart. Changing either part makes new launches look
// for a socket that a running older program does not have.
std::string
LaunchChannel::SocketName(const char* signature, const char* display)
{
	std::string sig = signature != nullptr ? signature : "";
	std::string readable;
	for (char c : sig) {
		if (readable.size() == kMaxReadableName)
			break;
		bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
			|| c == '.' || c == '-' || c == '_';
		readable.push_back(plain ? c : '_');
	}
	char hash[17];
	snprintf(hash, sizeof(hash), "%016llx",
		static_cast<unsigned long long>(fnv1a(sig + '\n' + display_name(display))));
	return readable + "-" + hash;
}

status_t
LaunchChannel::SocketPath(const char* signature, std::string* path)
{
	std::string folder;
	status_t status = Folder(&folder);
	if (status != B_OK)
		return status;
	std::string socketPath = folder + "/" + SocketName(signature, getenv("DISPLAY"));
	// The lock file beside it needs room for its suffix too.
	if (socketPath.size() + 5 >= sizeof(sockaddr_un::sun_path))
		return B_NAME_TOO_LONG;
	*path = socketPath;
	return B_OK;
}

// Gives a descriptor that holds the lock, or -1 on failure or timeout. The caller owns it and must
// keep it open as long as the lock is needed, since closing it releases the lock. A timeout of 0
// still makes one attempt.
int
LaunchChannel::Lock(const std::string& socketPath, bigtime_t timeout)
{
	std::string lockPath = socketPath + ".lock";
	int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0)
		return -1;
	bigtime_t deadline = system_time() + timeout;
	while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		// Only a lock held elsewhere or an interrupted call is worth another try; other errors
		// give up at once.
		if ((errno != EWOULDBLOCK && errno != EINTR) || system_time() >= deadline) {
			close(fd);
			return -1;
		}
		snooze(5000);
	}
	return fd;
}

status_t
LaunchChannel::HandOver(const std::string& socketPath, const std::vector<std::string>& documents,
	const LaunchActivation& activation, bigtime_t timeout)
{
	bigtime_t deadline = system_time() + timeout;
	status_t status = exchange(socketPath, LaunchRequest::Encode(documents, activation),
		deadline);
	// A listener that closes without answering may know only the first request version, so the
	// documents are sent again in that form, without the activation. The deadline is shared, so
	// both attempts together stay within the timeout.
	if (status == B_IO_ERROR) {
		status = exchange(socketPath,
			LaunchRequest::Encode(documents, {}, LaunchRequest::kFirstVersion), deadline);
	}
	return status;
}

} // namespace BPrivate
