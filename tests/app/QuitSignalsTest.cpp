/*
 * Checks QuitSignals and FatalEnd, whose effects reach the whole process, by running each test
 * body in a forked child. InChild() passes the child's report back through a pipe and notes how
 * the child ended and how long it took. An empty report is the good outcome: either no check in
 * the body failed, or the process ended before the body could return.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "FatalEnd.h"
#include "QuitSignals.h"

using BPrivate::FatalEnd;
using BPrivate::QuitSignals;

namespace {

bool
Readable(int fd, int milliseconds = 0)
{
	pollfd wait = {fd, POLLIN, 0};
	// Waiting 0 ms just looks, and nothing is read, so the descriptor stays as it was. POLLIN is
	// checked because poll() also returns 1 for an error or a hang-up.
	return fd >= 0 && poll(&wait, 1, milliseconds) == 1 && (wait.revents & POLLIN) != 0;
}

struct ChildEnd {
	bool exited = false;
	int status = -1;
	int signal = 0;
	std::string report;
	std::chrono::milliseconds time{0};
};

// Runs body in a child process; what it returned, or how the child ended before that.
ChildEnd
InChild(const std::function<std::string()>& body)
{
	ChildEnd end;
	int pipe[2];
	if (pipe2(pipe, O_CLOEXEC) != 0)
		return end;
	auto start = std::chrono::steady_clock::now();
	pid_t pid = fork();
	if (pid == 0) {
		close(pipe[0]);
		std::string report = body();
		(void)!write(pipe[1], report.data(), report.size());
		_exit(0);
	}
	// While the parent keeps the writing end open, read() below never reports the end, even after
	// the child is gone.
	close(pipe[1]);
	char buffer[256];
	ssize_t length;
	while ((length = read(pipe[0], buffer, sizeof(buffer))) > 0)
		end.report.append(buffer, static_cast<size_t>(length));
	close(pipe[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	end.time = std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now() - start);
	end.exited = WIFEXITED(status);
	end.status = end.exited ? WEXITSTATUS(status) : -1;
	end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
	return end;
}

TEST(QuitSignals, EachSignalIsNotedAndTheDescriptorStaysReadable)
{
	for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
		SCOPED_TRACE(strsignal(signal));
		ChildEnd end = InChild([signal]() -> std::string {
			if (QuitSignals::Acquire() != B_OK)
				return "not installed";
			if (Readable(QuitSignals::Fd()))
				return "readable before any signal";
			raise(signal);
			// A second one while quitting is absorbed as well.
			raise(SIGTERM);
			if (!Readable(QuitSignals::Fd(), 1000) || !Readable(QuitSignals::Fd()))
				return "not readable";
			// The first signal counts: after SIGHUP and then SIGTERM this is still SIGHUP.
			if (QuitSignals::Caught() != signal)
				return "caught " + std::to_string(QuitSignals::Caught());
			// With true, the signal would be raised again under its default handling and end the
			// child before the next checks.
			QuitSignals::Release(false);
			struct sigaction now;
			sigaction(signal, nullptr, &now);
			if (now.sa_handler != SIG_DFL)
				return "the handler stayed";
			return QuitSignals::Fd() < 0 ? "" : "still a descriptor";
		});
		EXPECT_TRUE(end.exited);
		EXPECT_EQ("", end.report);
	}
}

TEST(QuitSignals, ASignalIgnoredBeforeStaysIgnored)
{
	ChildEnd end = InChild([]() -> std::string {
		signal(SIGHUP, SIG_IGN);
		QuitSignals::Acquire();
		raise(SIGHUP);
		std::string report = Readable(QuitSignals::Fd(), 100) ? "noted" : "";
		QuitSignals::Release(true);
		return report;
	});
	EXPECT_TRUE(end.exited);
	EXPECT_EQ("", end.report);
}

TEST(QuitSignals, TheLastUserPutsBackTheHandlingAndRaisesTheSignalAgain)
{
	ChildEnd end = InChild([]() -> std::string {
		QuitSignals::Acquire();
		QuitSignals::Acquire();
		raise(SIGTERM);
		QuitSignals::Release(true);
		if (!Readable(QuitSignals::Fd()))
			return "the first release ended the handling";
		// This release matches the second Acquire(), so SIGTERM has to come again with its default
		// action and end the child here.
		QuitSignals::Release(true);
		return "still running";
	});
	EXPECT_EQ(SIGTERM, end.signal) << end.report;
}

TEST(FatalEnd, AProcessThatDoesNotFinishEndsWithFailureAfterItsPatience)
{
	ChildEnd end = InChild([]() -> std::string {
		if (FatalEnd::Begun())
			return "begun before";
		FatalEnd::Begin();
		FatalEnd::Begin();
		if (!FatalEnd::Begun() || !Readable(FatalEnd::Fd()))
			return "not begun";
		// Stuck, as a window that never quits.
		sleep(30);
		return "not ended";
	});
	EXPECT_TRUE(end.exited);
	EXPECT_EQ(EXIT_FAILURE, end.status) << end.report;
	EXPECT_EQ("", end.report);
	// kPatience is divided by 1000 to compare it with the milliseconds measured. The child may end
	// up to 100 ms early or just under 3000 ms late.
	EXPECT_GE(end.time.count(), FatalEnd::kPatience / 1000 - 100);
	EXPECT_LT(end.time.count(), FatalEnd::kPatience / 1000 + 3000);
}

TEST(FatalEnd, ExitIfBegunEndsWithFailureOnlyOnceBegun)
{
	ChildEnd end = InChild([]() -> std::string {
		// Nothing has begun yet, so this call has to return; the same call after Begin() must not.
		FatalEnd::ExitIfBegun();
		FatalEnd::Begin();
		FatalEnd::ExitIfBegun();
		return "not ended";
	});
	EXPECT_TRUE(end.exited);
	EXPECT_EQ(EXIT_FAILURE, end.status);
	EXPECT_EQ("", end.report);
	EXPECT_LT(end.time.count(), 3000);
}

} // namespace
