// The helpers' watchdog clock: a helper is charged the time it runs or sleeps, not the time a
// busy machine keeps it waiting for a processor.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "HelperClock.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child process doing something until it is ended.
class Child {
public:
	explicit Child(const std::function<void()>& body)
	{
		fPid = fork();
		if (fPid == 0) {
			body();
			_exit(0);
		}
	}
	~Child()
	{
		if (fPid > 0) {
			kill(fPid, SIGKILL);
			waitpid(fPid, nullptr, 0);
		}
	}
	pid_t Pid() const { return fPid; }

private:
	pid_t fPid = -1;
};

[[noreturn]] void
Spin()
{
	volatile unsigned long turns = 0;
	for (;;)
		turns = turns + 1;
}

void
PinToThisProcessor()
{
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(sched_getcpu(), &set);
	sched_setaffinity(0, sizeof(set), &set);
}

// How long the clock takes to run out, watched as the watchdog watches it.
Clock::duration
TimeToExpire(pid_t process, bigtime_t limit, Clock::duration giveUp)
{
	BPrivate::HelperClock clock(process, limit);
	Clock::time_point start = Clock::now();
	while (!clock.Expired()) {
		if (Clock::now() - start > giveUp)
			return Clock::duration::max();
		std::this_thread::sleep_for(std::chrono::microseconds(clock.NextLook()));
	}
	return Clock::now() - start;
}

TEST(HelperClock, ASleepingOrWorkingHelperIsChargedItsTime)
{
	// Asleep or gone, it is charged every moment; working, what it runs, which on a busy
	// machine may be less, up to the end at ten times the limit (3 s).
	struct Row {
		const char* name;
		std::function<void()> body;
		Clock::duration within;
	};
	const Row rows[] = {
		{"asleep", [] { pause(); }, 2s},
		{"working", [] { Spin(); }, 6s},
		{"gone", [] { _exit(0); }, 2s},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		Child child(row.body);
		ASSERT_GT(child.Pid(), 0);
		Clock::duration took = TimeToExpire(child.Pid(), 300'000, 10s);
		EXPECT_GE(took, 290ms);
		EXPECT_LT(took, row.within);
	}
}

// Runnable but kept from a processor (the lowest scheduling class beside a busy process on the
// same processor): charged what it runs, so it lasts past its limit; still ended at ten times
// the limit.
TEST(HelperClock, AHelperABusyMachineHoldsUpIsNotEndedForIt)
{
	PinToThisProcessor();
	Child busy([] { Spin(); });
	Child starved([] {
		sched_param none = {};
		sched_setscheduler(0, SCHED_IDLE, &none);
		Spin();
	});
	ASSERT_GT(busy.Pid(), 0);
	ASSERT_GT(starved.Pid(), 0);
	Clock::duration took = TimeToExpire(starved.Pid(), 200'000, 20s);
	EXPECT_GE(took, 1500ms) << "ended for time it spent waiting for the processor";
	EXPECT_LT(took, 9s) << "not ended at ten times its limit";
}

} // namespace
