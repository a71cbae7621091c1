#ifndef _LAUNCH_CHANNEL_H
#define _LAUNCH_CHANNEL_H

#include <string>
#include <vector>

#include "LaunchActivation.h"
#include "SupportDefs.h"

namespace BPrivate {

// Where the running instance of a signature listens, and how a later launch reaches it.
// The sockets live in a private folder: "vimb-launch" under $XDG_RUNTIME_DIR, or
// "/tmp/vimb-launch-UID" when that is not set; the folder must be a real folder (not a
// link) owned by the user and closed to everyone else. One socket per signature, user and
// display.
class LaunchChannel {
public:
	// The folder, made when missing; B_NOT_ALLOWED when it fails the checks.
	static status_t Folder(std::string* folder);
	// The socket's name for a signature and display: readable, and unique through a hash.
	static std::string SocketName(const char* signature, const char* display);
	// The socket's path for a signature on the current display ($DISPLAY).
	static status_t SocketPath(const char* signature, std::string* path);

	// Serialises launches of one signature: a file lock beside the socket, waited for at
	// most timeout. The fd to close when done, or -1 when the lock could not be had.
	static int Lock(const std::string& socketPath, bigtime_t timeout);

	// Hands the documents (absolute paths) and the launch's activation to the instance
	// listening on the socket. B_OK when it took them; B_ENTRY_NOT_FOUND when no one listens
	// there (no socket, or a stale one); B_NOT_ALLOWED when the listener is another user;
	// another error when the listener is there but the hand-over failed. An instance that
	// closes on the current request without an answer is asked again in the first version,
	// without the activation.
	static status_t HandOver(const std::string& socketPath,
		const std::vector<std::string>& documents, const LaunchActivation& activation,
		bigtime_t timeout);
};

} // namespace BPrivate

#endif
