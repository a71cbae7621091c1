#ifndef _TEST_UNPRIVILEGED_H
#define _TEST_UNPRIVILEGED_H

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

// Runs a check as a user without privileges, so that permissions hold for it as they do for
// any user: in a child process that gives up root (for user and group 65534) before it does
// anything else, or as this user when it is not root. The check reports with EXPECT_* as
// usual; the child's failures are printed by the child and make the call fail here.
//
//	RunUnprivileged([&] { EXPECT_EQ(open(locked, O_RDONLY), -1); });
inline void
RunUnprivileged(const std::function<void()>& check)
{
	if (geteuid() != 0) {
		check();
		return;
	}
	fflush(nullptr);
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		constexpr uid_t kNobody = 65534;
		if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0
			|| setresuid(kNobody, kNobody, kNobody) != 0 || geteuid() == 0) {
			fprintf(stderr, "cannot give up root\n");
			_exit(2);
		}
		bool failedBefore = testing::Test::HasFailure();
		check();
		fflush(nullptr);
		_exit(testing::Test::HasFailure() && !failedBefore ? 1 : 0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged check ended by signal " << WTERMSIG(status);
	EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 2
		? "the child could not give up root" : "the unprivileged check failed (see above)");
}

#endif
