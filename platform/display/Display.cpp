/*
 * Chooses the process's one display backend and keeps it in sBackend, which is read and replaced
 * under sLock. CurrentDisplay and the thread of PrepareDisplaySoon make it on first need, while
 * ChosenDisplay only looks. UseHeadlessDisplay destroys a different backend already chosen, so it
 * must run before anyone keeps a reference from CurrentDisplay.
 */
#include "Display.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

namespace BPrivate {

namespace {

struct BackendEntry {
	const char* name;
	std::unique_ptr<DisplayBackend> (*make)();
};

constexpr BackendEntry kBackends[] = {
	{"wayland", MakeWaylandBackend},
	{"x11", MakeX11Backend},
	{"headless", MakeHeadlessBackend},
};

std::mutex sLock;
std::unique_ptr<DisplayBackend> sBackend;

std::unique_ptr<DisplayBackend>
Make(const char* name)
{
	for (const BackendEntry& entry : kBackends) {
		if (strcmp(entry.name, name) == 0)
			return entry.make();
	}
	return nullptr;
}

// VIMB_DISPLAY=x11|wayland forces a backend. Otherwise Wayland when WAYLAND_DISPLAY names a
// compositor that answers, else X11.
std::unique_ptr<DisplayBackend>
MakeDefault()
{
	const char* forced = getenv("VIMB_DISPLAY");
	// Another value is ignored and detection goes on as if the variable were unset.
	if (forced != nullptr && (strcmp(forced, "x11") == 0 || strcmp(forced, "wayland") == 0))
		return Make(forced);
	const char* wayland = getenv("WAYLAND_DISPLAY");
	if (wayland != nullptr && wayland[0] != '\0') {
		std::unique_ptr<DisplayBackend> backend = Make("wayland");
		std::vector<BRect> screens;
		int32 mainScreen;
		// The screen query doubles as the probe: if it fails, this backend is dropped and X11 is
		// made instead.
		if (backend->GetScreens(&screens, &mainScreen) == B_OK)
			return backend;
	}
	return Make("x11");
}

} // namespace

bigtime_t
DisplayTime()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	// Widened before multiplying; 2 s and 5000999 ns give 2005000, the rest being cut off.
	return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

DisplayBackend&
CurrentDisplay()
{
	std::lock_guard guard(sLock);
	if (sBackend == nullptr)
		sBackend = MakeDefault();
	return *sBackend;
}

DisplayBackend*
ChosenDisplay()
{
	std::lock_guard guard(sLock);
	return sBackend.get();
}

std::thread
PrepareDisplaySoon()
{
	try {
		return std::thread([] {
			// Under the lock: a backend chosen meanwhile waits, and none is replaced while
			// it prepares.
			std::lock_guard guard(sLock);
			if (sBackend == nullptr)
				sBackend = MakeDefault();
			sBackend->Prepare();
		});
	} catch (const std::system_error&) {
		// Not joinable, so the caller must ask joinable() before join().
		return std::thread();
	}
}

void
UseHeadlessDisplay()
{
	std::lock_guard guard(sLock);
	if (sBackend == nullptr || strcmp(sBackend->Name(), "headless") != 0)
		sBackend = Make("headless");
}

} // namespace BPrivate
