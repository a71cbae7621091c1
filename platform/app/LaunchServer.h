#ifndef _LAUNCH_SERVER_H
#define _LAUNCH_SERVER_H

#include <poll.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "LaunchActivation.h"
#include "SupportDefs.h"

namespace BPrivate {

// The running instance's end of the launch socket. It never blocks: the application's loop
// polls its fds and hands back what was ready. Each connection gets a few seconds and a
// bounded size for one request; anything malformed, oversized, slow or from another user is
// dropped with the connection closed.
class LaunchServer {
public:
	static constexpr size_t kMaxClients = 8;
	static constexpr bigtime_t kClientTimeout = 2000000;

	// One later launch: its documents (possibly none) and how it asks to be seen.
	struct Request {
		std::vector<std::string> paths;
		LaunchActivation activation;
	};

	// Listens on the path, replacing a stale socket left there. Call with the launch lock
	// held and after a hand-over found no one listening.
	static status_t Listen(const std::string& path, std::unique_ptr<LaunchServer>* server);
	~LaunchServer();

	LaunchServer(const LaunchServer&) = delete;
	LaunchServer& operator=(const LaunchServer&) = delete;

	void AddPollFds(std::vector<pollfd>* fds) const;
	// Milliseconds until the next connection times out, -1 when none is open.
	int Timeout() const;
	// Reads what the poll found ready on this server's fds and closes expired connections;
	// every complete request is appended to requests.
	void Handle(const std::vector<pollfd>& fds, std::vector<Request>* requests);

private:
	struct Client {
		int fd;
		bigtime_t deadline;
		std::vector<uint8> buffer;
		size_t expected;
	};

	LaunchServer(int listener, std::string path, dev_t device, ino_t inode);
	void _Accept();
	// False when the connection is finished with.
	bool _Read(Client& client, std::vector<Request>* requests);

	int fListener;
	std::string fPath;
	dev_t fDevice;
	ino_t fInode;
	std::vector<Client> fClients;
};

} // namespace BPrivate

#endif
