#ifndef _HELPER_CLOCK_H
#define _HELPER_CLOCK_H

#include <sys/types.h>

#include "SupportDefs.h"

namespace BPrivate {

// The time a helper process has had for one task, for its watchdog: what it spent on a
// processor or asleep, but not what it spent waiting for a processor, so that a limit ends
// a helper that hangs or works too long, not one that a busy machine holds up. However busy,
// a task is ended after ten times its limit.
class HelperClock {
public:
	HelperClock(pid_t process, bigtime_t limit);

	// Whether the task's time is up, looked at now.
	bool Expired();
	// How long to wait before looking again.
	bigtime_t NextLook() const;

private:
	// The main thread's state and processor time in clock ticks; false once it is gone.
	bool _Read(char* state, unsigned long long* ticks) const;

	pid_t fProcess;
	bigtime_t fLimit;
	bigtime_t fStart;
	bigtime_t fLast;
	bigtime_t fCharged = 0;
	unsigned long long fTicks = 0;
	bool fHasTicks = false;
};

} // namespace BPrivate

#endif
