#include "FatalEnd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace BPrivate {

namespace {

std::atomic<bool> sBegun{false};

// Never closed: loops of other threads may poll it while the process ends.
int
end_fd()
{
	static int sFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	return sFd;
}

[[noreturn]] void
end_process()
{
	fflush(stdout);
	fflush(stderr);
	// Not exit(): other threads may still be inside objects that exit handlers would destroy.
	_exit(EXIT_FAILURE);
}

} // namespace

void
FatalEnd::Begin()
{
	static std::once_flag once;
	std::call_once(once, [] {
		sBegun.store(true);
		uint64_t one = 1;
		int fd = end_fd();
		if (fd >= 0)
			(void)!write(fd, &one, sizeof(one));
		try {
			std::thread([] {
				std::this_thread::sleep_for(std::chrono::microseconds(kPatience));
				end_process();
			}).detach();
		} catch (const std::system_error&) {
			// No thread to wait with: the loops end the process as they finish.
		}
	});
}

bool
FatalEnd::Begun()
{
	return sBegun.load();
}

int
FatalEnd::Fd()
{
	return end_fd();
}

void
FatalEnd::ExitIfBegun()
{
	if (sBegun.load())
		end_process();
}

} // namespace BPrivate
