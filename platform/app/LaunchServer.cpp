/*
 * Takes in connections on a Unix socket, gathers one request from each and answers it, without
 * waiting on any of them. The owner's loop calls AddPollFds and Timeout, polls, then passes the
 * results to Handle. Partial input stays in the client's buffer between rounds, and the expected
 * size, zero until the header is in, tells which stage the client has reached.
 */
#include "LaunchServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "LaunchRequest.h"
#include "OS.h"

namespace BPrivate {

LaunchServer::LaunchServer(int listener, std::string path, dev_t device, ino_t inode)
	:
	fListener(listener),
	fPath(std::move(path)),
	fDevice(device),
	fInode(inode)
{
}

LaunchServer::~LaunchServer()
{
	for (Client& client : fClients)
		close(client.fd);
	// Only our own socket goes: a later instance may have replaced it meanwhile.
	struct stat st;
	// Device and inode were noted in Listen; the path alone could not tell our socket from its
	// replacement.
	if (lstat(fPath.c_str(), &st) == 0 && st.st_dev == fDevice && st.st_ino == fInode)
		unlink(fPath.c_str());
	close(fListener);
}

status_t
LaunchServer::Listen(const std::string& path, std::unique_ptr<LaunchServer>* server)
{
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	// A path exactly as long as the field is refused too, since the copy below includes the
	// terminating zero.
	if (path.size() >= sizeof(address.sun_path))
		return B_NAME_TOO_LONG;
	memcpy(address.sun_path, path.c_str(), path.size() + 1);

	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return status_from_errno(errno);
	// Whatever is there was left by an instance that has gone (the caller found no one
	// listening), and the folder is private.
	unlink(path.c_str());
	struct stat st;
	// The mode is set before listen(), so no one can connect while the wider permissions still
	// apply.
	if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
		|| chmod(path.c_str(), 0600) != 0 || listen(fd, static_cast<int>(kMaxClients)) != 0
		|| lstat(path.c_str(), &st) != 0) {
		// Saved before close(), which may change errno.
		status_t status = status_from_errno(errno);
		close(fd);
		return status;
	}
	server->reset(new LaunchServer(fd, path, st.st_dev, st.st_ino));
	return B_OK;
}

void
LaunchServer::AddPollFds(std::vector<pollfd>* fds) const
{
	fds->push_back({fListener, POLLIN, 0});
	for (const Client& client : fClients)
		fds->push_back({client.fd, POLLIN, 0});
}

int
LaunchServer::Timeout() const
{
	if (fClients.empty())
		return -1;
	bigtime_t first = fClients.front().deadline;
	for (const Client& client : fClients)
		first = std::min(first, client.deadline);
	bigtime_t left = first - system_time();
	// Rounds up to whole milliseconds: 1500 microseconds left gives 2. Rounding down would wake
	// the loop early and make it spin with a timeout of 0.
	return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

void
LaunchServer::Handle(const std::vector<pollfd>& fds, std::vector<Request>* requests)
{
	bool acceptReady = false;
	for (const pollfd& fd : fds) {
		if (fd.revents == 0)
			continue;
		if (fd.fd == fListener) {
			acceptReady = true;
			continue;
		}
		// The list may hold fds of other owners; those match no client and are ignored.
		auto client = std::find_if(fClients.begin(), fClients.end(),
			[&](const Client& c) { return c.fd == fd.fd; });
		if (client != fClients.end() && !_Read(*client, requests)) {
			close(client->fd);
			fClients.erase(client);
		}
	}

	// Expiry comes after reading, so a request that is complete by now still counts even if its
	// deadline has just passed.
	bigtime_t now = system_time();
	std::erase_if(fClients, [now](const Client& client) {
		if (client.deadline > now)
			return false;
		close(client.fd);
		return true;
	});

	// Accepting comes last because a new connection may get the number of an fd closed above, and
	// an old poll result would then be taken for it.
	if (acceptReady)
		_Accept();
}

void
LaunchServer::_Accept()
{
	for (;;) {
		int fd = accept4(fListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (fd < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		ucred peer = {};
		socklen_t length = sizeof(peer);
		// Connections over the limit are closed at once rather than left waiting, which would keep
		// the listener readable.
		if (fClients.size() >= kMaxClients
			|| getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0
			|| peer.uid != geteuid()) {
			close(fd);
			continue;
		}
		fClients.push_back({fd, system_time() + kClientTimeout, {}, 0});
	}
}

bool
LaunchServer::_Read(Client& client, std::vector<Request>* requests)
{
	for (;;) {
		// Never asks for more than the current stage needs: with a 20-byte payload it first wants
		// 12 bytes, then 32 in total.
		size_t want = client.expected != 0 ? client.expected : LaunchRequest::kHeaderSize;
		size_t have = client.buffer.size();
		if (have == want)
			break;
		client.buffer.resize(want);
		ssize_t count = recv(client.fd, client.buffer.data() + have, want - have, 0);
		if (count <= 0) {
			// The buffer's size is the count of bytes received, so the room made for this read is
			// taken back.
			client.buffer.resize(have);
			if (count < 0 && (errno == EAGAIN || errno == EINTR))
				return true;
			// Closed before the request was complete.
			return false;
		}
		client.buffer.resize(have + static_cast<size_t>(count));
		if (client.expected == 0 && client.buffer.size() == LaunchRequest::kHeaderSize) {
			if (LaunchRequest::RequestSize(client.buffer.data(), &client.expected) != B_OK)
				return false;
		}
		if (client.expected != 0 && client.buffer.size() == client.expected)
			break;
	}

	Request request;
	status_t status = LaunchRequest::Decode(client.buffer.data(), client.buffer.size(),
		&request.paths, &request.activation);
	if (status != B_OK)
		return false;
	// The reply therefore says that the request was decoded and queued, not that its documents
	// were opened.
	requests->push_back(std::move(request));
	uint8 reply[LaunchRequest::kReplySize];
	LaunchRequest::EncodeReply(B_OK, reply);
	// A fresh socket always has room for these few bytes; a peer that left does not care.
	(void)!send(client.fd, reply, sizeof(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
	return false;
}

} // namespace BPrivate
