#ifndef _VIMB_TEST_VIMB_PROCESS_H
#define _VIMB_TEST_VIMB_PROCESS_H

// The real program, started as the desktop would start it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "XServer.h"

extern char** environ;

namespace vimb_test {

inline const char kVimbBinary[] = VIMB_BINARY_DIR "/app/vimb";

class VimbProcess {
public:
	VimbProcess() = default;
	explicit VimbProcess(const std::vector<std::string>& arguments) { Start(arguments); }
	~VimbProcess() { Kill(); }

	VimbProcess(const VimbProcess&) = delete;
	VimbProcess& operator=(const VimbProcess&) = delete;

	// Runs vimb with the arguments in this process's environment.
	bool Start(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> strings = { kVimbBinary };
		strings.insert(strings.end(), arguments.begin(), arguments.end());
		std::vector<char*> argv;
		for (std::string& s : strings)
			argv.push_back(s.data());
		argv.push_back(nullptr);
		fExit.reset();
		return posix_spawn(&fPid, kVimbBinary, nullptr, nullptr, argv.data(), environ) == 0;
	}

	// Runs a command (found on PATH) that runs vimb, e.g. under a limit; standard error goes
	// to errorPath when one is given.
	bool StartCommand(const std::vector<std::string>& command, const std::string& errorPath = "")
	{
		std::vector<std::string> strings = command;
		std::vector<char*> argv;
		for (std::string& s : strings)
			argv.push_back(s.data());
		argv.push_back(nullptr);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		if (!errorPath.empty()) {
			posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(),
				O_WRONLY | O_CREAT | O_TRUNC, 0600);
		}
		fExit.reset();
		bool started = posix_spawnp(&fPid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
		posix_spawn_file_actions_destroy(&actions);
		return started;
	}

	pid_t Pid() const { return fPid; }

	// The exit status once the program has ended within the time, else nothing.
	std::optional<int> WaitForExit(std::chrono::milliseconds time = std::chrono::seconds(10))
	{
		auto deadline = std::chrono::steady_clock::now() + time;
		while (!fExit && fPid > 0) {
			int status = 0;
			pid_t done = waitpid(fPid, &status, WNOHANG);
			if (done == fPid) {
				fExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
				break;
			}
			if (std::chrono::steady_clock::now() > deadline)
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		return fExit;
	}

	bool IsRunning() { return fPid > 0 && !WaitForExit(std::chrono::milliseconds(0)); }

	void Kill()
	{
		if (!IsRunning())
			return;
		kill(fPid, SIGTERM);
		if (!WaitForExit(std::chrono::seconds(3))) {
			kill(fPid, SIGKILL);
			WaitForExit(std::chrono::seconds(3));
		}
	}

private:
	pid_t fPid = -1;
	std::optional<int> fExit;
};

// The program's pop-up menu, opened with a click of the right button into its window and
// waited for; false when it did not open.
inline bool
OpenPopUpMenu(unsigned long window)
{
	return Click(window, 40, 40, 3)
		&& WaitFor([] { return FindWindowByName("^PopUpMenu$") != 0; }, std::chrono::seconds(5));
}

// Whether a window of this name (a regular expression) is shown, or is gone, within a time.
inline bool
WaitForShown(const std::string& name)
{
	return WaitFor([&] { return FindWindowByName(name) != 0; }, std::chrono::seconds(5));
}

inline bool
WaitForGone(const std::string& name)
{
	return WaitFor([&] { return FindWindowByName(name) == 0; }, std::chrono::seconds(5));
}

} // namespace vimb_test

#endif
