#ifndef _HELPER_WATCH_H
#define _HELPER_WATCH_H

// What the tests read of the viewer's and its helpers' processes from /proc.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace helper_watch {

// A field of /proc/<process>/status ("VmRSS", "Seccomp", ...) as its text, empty once the
// process is gone.
inline std::string
StatusField(pid_t process, const std::string& name)
{
	std::ifstream status("/proc/" + std::to_string(process) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind(name + ":", 0) == 0) {
			size_t start = line.find_first_not_of(" \t", name.size() + 1);
			return start == std::string::npos ? std::string() : line.substr(start);
		}
	}
	return std::string();
}

// A memory field of the status in bytes, 0 when there is none.
inline size_t
StatusBytes(pid_t process, const std::string& name)
{
	std::string value = StatusField(process, name);
	return value.empty() ? 0 : size_t(std::stoull(value)) * 1024;
}

inline size_t
Resident(pid_t process)
{
	return StatusBytes(process, "VmRSS");
}

// User and system time the process has run, in clock ticks.
inline unsigned long long
CPUTicks(pid_t process)
{
	std::ifstream file("/proc/" + std::to_string(process) + "/stat");
	std::string text((std::istreambuf_iterator<char>(file)), {});
	size_t end = text.rfind(')');
	if (end == std::string::npos)
		return 0;
	std::istringstream fields(text.substr(end + 2));
	std::string field;
	unsigned long long user = 0;
	unsigned long long system = 0;
	// After the name: state is field 3; utime and stime are fields 14 and 15.
	for (int index = 3; index <= 15 && fields >> field; index++) {
		if (index == 14)
			user = std::stoull(field);
		if (index == 15)
			system = std::stoull(field);
	}
	return user + system;
}

// The highest resident memory of this process and the given processes together, and of the
// largest of those alone, sampled every 2 ms while it lives.
class MemoryWatch {
public:
	explicit MemoryWatch(std::function<std::vector<pid_t>()> processes)
		:
		fThread([this, processes = std::move(processes)] {
			while (!fDone) {
				size_t total = Resident(getpid());
				for (pid_t process : processes()) {
					size_t resident = Resident(process);
					total += resident;
					fLargestHelper = std::max(fLargestHelper.load(), resident);
				}
				fPeak = std::max(fPeak.load(), total);
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
			}
		})
	{
	}
	~MemoryWatch() { Stop(); }

	// The peak of the sum.
	size_t Stop()
	{
		fDone = true;
		if (fThread.joinable())
			fThread.join();
		return fPeak;
	}
	size_t LargestHelper() const { return fLargestHelper; }

private:
	std::atomic<bool> fDone = false;
	std::atomic<size_t> fPeak = 0;
	std::atomic<size_t> fLargestHelper = 0;
	std::thread fThread;
};

} // namespace helper_watch

#endif
