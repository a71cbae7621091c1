#include "QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace BPrivate {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

struct State {
	std::mutex lock;
	int users = 0;
	int pipe[2] = {-1, -1};
	struct sigaction previous[kSignalCount] = {};
	bool installed[kSignalCount] = {};
};

// Never destroyed: a signal may come while the process exits.
State&
state()
{
	static State* sState = new State;
	return *sState;
}

// Read by the handler, so lock-free atomics only.
std::atomic<int> sWriteFd{-1};
std::atomic<int> sReadFd{-1};
std::atomic<int> sCaught{0};

void
on_signal(int signal)
{
	int savedErrno = errno;
	int none = 0;
	sCaught.compare_exchange_strong(none, signal);
	int fd = sWriteFd.load();
	if (fd >= 0) {
		char byte = 1;
		// A full pipe is readable already.
		(void)!write(fd, &byte, 1);
	}
	errno = savedErrno;
}

} // namespace

status_t
QuitSignals::Acquire()
{
	State& all = state();
	std::lock_guard<std::mutex> guard(all.lock);
	if (all.users++ > 0)
		return B_OK;
	if (all.pipe[0] < 0 && pipe2(all.pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
		all.users--;
		return B_NO_MORE_FDS;
	}
	sCaught.store(0);
	sWriteFd.store(all.pipe[1]);
	sReadFd.store(all.pipe[0]);
	for (int i = 0; i < kSignalCount; i++) {
		struct sigaction action = {};
		action.sa_handler = on_signal;
		sigemptyset(&action.sa_mask);
		action.sa_flags = SA_RESTART;
		all.installed[i] = false;
		if (sigaction(kSignals[i], nullptr, &all.previous[i]) != 0
			|| all.previous[i].sa_handler == SIG_IGN)
			continue;
		all.installed[i] = sigaction(kSignals[i], &action, nullptr) == 0;
	}
	return B_OK;
}

void
QuitSignals::Release(bool reraise)
{
	State& all = state();
	int caught = 0;
	{
		std::lock_guard<std::mutex> guard(all.lock);
		if (all.users == 0 || --all.users > 0)
			return;
		for (int i = 0; i < kSignalCount; i++) {
			if (all.installed[i])
				sigaction(kSignals[i], &all.previous[i], nullptr);
			all.installed[i] = false;
		}
		sReadFd.store(-1);
		caught = sCaught.load();
		// The pipe stays open for a handler that may still be running in another thread;
		// it is emptied for the next user.
		char bytes[64];
		while (read(all.pipe[0], bytes, sizeof(bytes)) > 0) {
		}
	}
	if (reraise && caught != 0)
		raise(caught);
}

int
QuitSignals::Fd()
{
	return sReadFd.load();
}

int
QuitSignals::Caught()
{
	return sCaught.load();
}

} // namespace BPrivate
