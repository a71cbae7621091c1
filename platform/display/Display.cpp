#include "Display.h"

#include <cstring>
#include <ctime>
#include <mutex>

namespace BPrivate {

namespace {

struct BackendEntry {
	const char* name;
	std::unique_ptr<DisplayBackend> (*make)();
};

// The backends; the first is the default.
constexpr BackendEntry kBackends[] = {
	{"x11", MakeX11Backend},
	{"headless", MakeHeadlessBackend},
};

std::mutex sLock;
std::unique_ptr<DisplayBackend> sBackend;

void
Select(const char* name)
{
	for (const BackendEntry& entry : kBackends) {
		if (strcmp(entry.name, name) == 0) {
			sBackend = entry.make();
			return;
		}
	}
}

} // namespace

bigtime_t
DisplayTime()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

DisplayBackend&
CurrentDisplay()
{
	std::lock_guard guard(sLock);
	if (sBackend == nullptr)
		Select(kBackends[0].name);
	return *sBackend;
}

void
UseHeadlessDisplay()
{
	std::lock_guard guard(sLock);
	if (sBackend == nullptr || strcmp(sBackend->Name(), "headless") != 0)
		Select("headless");
}

} // namespace BPrivate
