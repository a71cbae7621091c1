#ifndef _E2E_ADD_ON_PROCESS_H
#define _E2E_ADD_ON_PROCESS_H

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

extern char** environ;

// A program started without a shell, in the test's environment, with its output in a log
// file; killed when the test lets go of it while it still runs.
class Process {
public:
	Process(const std::vector<std::string>& argv, const std::string& logPath,
		const std::string& folder = std::string())
	{
		std::vector<char*> args;
		for (const std::string& argument : argv)
			args.push_back(const_cast<char*>(argument.c_str()));
		args.push_back(nullptr);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
		posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
			O_WRONLY | O_CREAT | O_APPEND, 0644);
		posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
		if (!folder.empty())
			posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
		if (posix_spawnp(&fPid, args[0], &actions, nullptr, args.data(), environ) != 0)
			fPid = -1;
		posix_spawn_file_actions_destroy(&actions);
	}
	~Process()
	{
		if (fPid <= 0 || fStatus)
			return;
		kill(fPid, SIGTERM);
		if (!Wait(std::chrono::seconds(3))) {
			kill(fPid, SIGKILL);
			Wait(std::chrono::seconds(3));
		}
	}
	Process(const Process&) = delete;
	Process& operator=(const Process&) = delete;

	pid_t Pid() const { return fPid; }

	// The exit status (-1 for a signal) once the program has ended within the time.
	std::optional<int> Wait(std::chrono::milliseconds time)
	{
		auto end = std::chrono::steady_clock::now() + time;
		while (fPid > 0 && !fStatus) {
			int status = 0;
			pid_t result = waitpid(fPid, &status, WNOHANG);
			if (result == fPid)
				fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
			else if (result < 0 || std::chrono::steady_clock::now() > end)
				break;
			else
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		return fStatus;
	}
	bool Running() { return fPid > 0 && !Wait(std::chrono::milliseconds(0)); }

private:
	pid_t fPid = -1;
	std::optional<int> fStatus;
};

#endif
