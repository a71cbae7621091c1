/*
 * Thin entry points over the system: thread waits and lookups go straight to ThreadRegistry, while
 * the clock and the sleep call the C library directly.
 */
#include "OS.h"

#include <cerrno>
#include <ctime>

#include "ThreadRegistry.h"

status_t
wait_for_thread(thread_id thread, status_t* exitValue)
{
	return BPrivate::ThreadRegistry::Wait(thread, exitValue);
}

thread_id
find_thread(const char* name)
{
	return BPrivate::ThreadRegistry::Find(name);
}

bigtime_t
system_time()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

status_t
snooze(bigtime_t microseconds)
{
	if (microseconds < 0)
		return B_BAD_VALUE;
	timespec left;
	left.tv_sec = static_cast<time_t>(microseconds / 1000000);
	left.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
	// nanosleep writes the unslept rest back into left, so a signal interrupts the sleep without
	// shortening it.
	while (nanosleep(&left, &left) != 0) {
		if (errno != EINTR)
			return status_from_errno(errno);
	}
	return B_OK;
}
