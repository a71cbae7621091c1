#include "HelperClock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace BPrivate {

namespace {

// Looked at this often: the time a busy machine takes from a helper is found within it.
constexpr bigtime_t kLook = 100'000;
constexpr int kCapFactor = 10;

bigtime_t
Now()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return bigtime_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

bigtime_t
MicrosecondsPerTick()
{
	static const bigtime_t perTick = [] {
		long ticks = sysconf(_SC_CLK_TCK);
		return ticks > 0 ? bigtime_t(1'000'000 / ticks) : bigtime_t(10'000);
	}();
	return perTick;
}

} // namespace

HelperClock::HelperClock(pid_t process, bigtime_t limit)
	:
	fProcess(process),
	fLimit(limit),
	fStart(Now()),
	fLast(fStart)
{
	char state;
	fHasTicks = _Read(&state, &fTicks);
}

bool
HelperClock::Expired()
{
	bigtime_t now = Now();
	bigtime_t passed = now - fLast;
	fLast = now;
	char state = 0;
	unsigned long long ticks = 0;
	if (fHasTicks && _Read(&state, &ticks) && state == 'R') {
		// Runnable: it is charged what it ran, not what it waited for a processor.
		bigtime_t ran = bigtime_t(ticks - std::min(ticks, fTicks)) * MicrosecondsPerTick();
		fCharged += std::min(passed, ran);
	} else {
		fCharged += passed;
	}
	if (state != 0)
		fTicks = ticks;
	return fCharged >= fLimit || now - fStart >= fLimit * kCapFactor;
}

bigtime_t
HelperClock::NextLook() const
{
	return std::clamp(fLimit - fCharged, bigtime_t(1000), kLook);
}

bool
HelperClock::_Read(char* state, unsigned long long* ticks) const
{
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/stat", int(fProcess));
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	char text[1024];
	ssize_t length = read(fd, text, sizeof(text) - 1);
	close(fd);
	if (length <= 0)
		return false;
	text[length] = '\0';
	// The name in parentheses may hold anything: the fields follow its last ')'.
	const char* fields = strrchr(text, ')');
	if (fields == nullptr)
		return false;
	unsigned long long user = 0;
	unsigned long long system = 0;
	// State, then ten fields before the user and system times.
	if (sscanf(fields + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu", state, &user,
			&system) != 3)
		return false;
	*ticks = user + system;
	return true;
}

} // namespace BPrivate
