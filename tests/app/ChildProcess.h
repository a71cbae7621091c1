#ifndef _TEST_CHILD_PROCESS_H
#define _TEST_CHILD_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A real child process with a pipe on its standard input and one on its standard output
// (standard error too when asked), read line by line with a deadline. The destructor kills and
// reaps it if it still runs.
class ChildProcess {
public:
	ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
		const std::map<std::string, std::string>& environment, const std::string& folder = "",
		bool errorToOutput = false)
	{
		int input[2];
		int output[2];
		if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
			return;
		fPid = fork();
		if (fPid == 0) {
			dup2(input[0], STDIN_FILENO);
			dup2(output[1], STDOUT_FILENO);
			if (errorToOutput)
				dup2(output[1], STDERR_FILENO);
			for (const auto& [name, value] : environment) {
				if (value.empty())
					unsetenv(name.c_str());
				else
					setenv(name.c_str(), value.c_str(), 1);
			}
			if (!folder.empty() && chdir(folder.c_str()) != 0)
				_exit(126);
			std::vector<char*> argv;
			argv.push_back(const_cast<char*>(program.c_str()));
			for (const std::string& argument : arguments)
				argv.push_back(const_cast<char*>(argument.c_str()));
			argv.push_back(nullptr);
			execv(program.c_str(), argv.data());
			_exit(127);
		}
		close(input[0]);
		close(output[1]);
		fInput = input[1];
		fOutput = output[0];
	}

	~ChildProcess()
	{
		if (fPid > 0 && !fExited) {
			kill(fPid, SIGKILL);
			waitpid(fPid, nullptr, 0);
		}
		CloseInput();
		if (fOutput >= 0)
			close(fOutput);
	}

	pid_t Pid() const { return fPid; }

	void
	CloseInput()
	{
		if (fInput >= 0)
			close(fInput);
		fInput = -1;
	}

	// The next line of output, or nothing when the child closed it or the time ran out.
	std::optional<std::string>
	ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10))
	{
		auto deadline = std::chrono::steady_clock::now() + timeout;
		for (;;) {
			size_t newline = fBuffer.find('\n');
			if (newline != std::string::npos) {
				std::string line = fBuffer.substr(0, newline);
				fBuffer.erase(0, newline + 1);
				return line;
			}
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now());
			if (left.count() <= 0 || fOutput < 0)
				return std::nullopt;
			pollfd wait = {fOutput, POLLIN, 0};
			if (poll(&wait, 1, static_cast<int>(left.count())) <= 0)
				continue;
			char chunk[4096];
			ssize_t count = read(fOutput, chunk, sizeof(chunk));
			if (count <= 0)
				return std::nullopt;
			fBuffer.append(chunk, static_cast<size_t>(count));
		}
	}

	// Every remaining line until the child closes its output.
	std::vector<std::string>
	ReadAll(std::chrono::milliseconds timeout = std::chrono::seconds(10))
	{
		std::vector<std::string> lines;
		while (std::optional<std::string> line = ReadLine(timeout))
			lines.push_back(*line);
		return lines;
	}

	// The exit status, or -1 when it was killed by a signal or still runs after the timeout.
	int
	Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10))
	{
		auto deadline = std::chrono::steady_clock::now() + timeout;
		for (;;) {
			int status = 0;
			pid_t done = waitpid(fPid, &status, WNOHANG);
			if (done == fPid) {
				fExited = true;
				return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
			}
			if (done < 0 || std::chrono::steady_clock::now() >= deadline)
				return -1;
			usleep(5000);
		}
	}

	void
	Kill()
	{
		if (fPid > 0 && !fExited) {
			kill(fPid, SIGKILL);
			waitpid(fPid, nullptr, 0);
			fExited = true;
		}
	}

private:
	pid_t fPid = -1;
	int fInput = -1;
	int fOutput = -1;
	bool fExited = false;
	std::string fBuffer;
};

#endif
