#ifndef _OS_H
#define _OS_H

#include "SupportDefs.h"

// Threads are named by ids that are never reused within a process. Every thread has one,
// including threads the platform did not start (the main thread, a host's threads).

// Waits until the thread has ended and gives its exit value. B_BAD_THREAD_ID for an id that
// names no thread started by the platform (or one already waited for and forgotten), and
// B_NOT_ALLOWED for the calling thread itself; never waits on an unknown id.
status_t wait_for_thread(thread_id thread, status_t* exitValue);

// The calling thread's id when name is null; otherwise the id of a running thread started
// by the platform under that name, or B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);

// Microseconds on a monotonic clock.
bigtime_t system_time();

// Sleeps for at least the given number of microseconds; B_OK, or B_BAD_VALUE when negative.
status_t snooze(bigtime_t microseconds);

#endif
