/*
 * Carries one DecoderMessage per packet over a socket, with at most one descriptor beside it as
 * SCM_RIGHTS data. Both directions retry when a signal interrupts the call and accept only a
 * packet of exactly the struct's size. The sender's descriptor stays open and remains its own to
 * close; a received one belongs to the caller.
 */
#include "DecoderChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace BPrivate {

status_t
SendDecoderMessage(int socket, const DecoderMessage& message, int fd)
{
	iovec data{const_cast<DecoderMessage*>(&message), sizeof(message)};
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
	msghdr header = {};
	header.msg_iov = &data;
	header.msg_iovlen = 1;
	if (fd >= 0) {
		header.msg_control = control;
		header.msg_controllen = sizeof(control);
		cmsghdr* rights = CMSG_FIRSTHDR(&header);
		rights->cmsg_level = SOL_SOCKET;
		rights->cmsg_type = SCM_RIGHTS;
		rights->cmsg_len = CMSG_LEN(sizeof(int));
		memcpy(CMSG_DATA(rights), &fd, sizeof(int));
	}
	ssize_t sent;
	do {
		// MSG_NOSIGNAL makes a vanished peer an error here rather than a SIGPIPE.
		sent = sendmsg(socket, &header, MSG_NOSIGNAL);
	} while (sent < 0 && errno == EINTR);
	if (sent < 0)
		return B_ERROR;
	return sent == ssize_t(sizeof(message)) ? B_OK : B_ERROR;
}

status_t
ReceiveDecoderMessage(int socket, DecoderMessage* message, int* fd)
{
	*fd = -1;
	iovec data{message, sizeof(*message)};
	// Room for more than one descriptor, so that extra ones are seen and closed, not kept.
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
	msghdr header = {};
	header.msg_iov = &data;
	header.msg_iovlen = 1;
	header.msg_control = control;
	header.msg_controllen = sizeof(control);
	ssize_t received;
	do {
		received = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
	} while (received < 0 && errno == EINTR);

	int descriptors = 0;
	for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
		if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
			continue;
		// cmsg_len includes the header: two descriptors leave 8 bytes after the subtraction, so
		// count is 2.
		size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
		for (size_t i = 0; i < count; i++) {
			int received_fd;
			memcpy(&received_fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
			if (descriptors++ == 0)
				*fd = received_fd;
			else
				close(received_fd);
		}
	}
	// A closed peer gives 0 bytes and fails the size test; an overlong packet is cut to the right
	// size, so only MSG_TRUNC reveals it.
	bool whole = received == ssize_t(sizeof(*message))
		&& (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && descriptors <= 1;
	if (!whole) {
		if (*fd >= 0)
			close(*fd);
		*fd = -1;
		return B_ERROR;
	}
	return B_OK;
}

} // namespace BPrivate
