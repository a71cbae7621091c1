/*
 * Runs a private weston with XWayland and points this process's environment at it. Start saves and
 * changes XDG_RUNTIME_DIR before it launches weston, so that weston inherits the new folder, and
 * changes DISPLAY only once the number is known from weston's log. Two waits follow the launch:
 * one for that log line, one for an X connection that gets through. Stop ends weston before it
 * restores the variables and removes the folder, and a non-empty fRuntime marks that there is
 * something to restore.
 */
#include "WestonServer.h"

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "XServer.h"

namespace {

// The display weston's log names once its X socket listens: "xserver listening on display :N".
std::string
ListeningDisplay(const std::string& log)
{
	std::ifstream file(log);
	std::string line;
	const std::string marker = "xserver listening on display ";
	while (std::getline(file, line)) {
		size_t at = line.find(marker);
		if (at == std::string::npos)
			continue;
		std::string display = line.substr(at + marker.size());
		// Only a colon followed by nothing but digits counts: ":1" is taken, while ":" alone or
		// ":1 x" is passed over and the search goes on.
		if (display.size() > 1 && display[0] == ':'
			&& display.find_first_not_of("0123456789", 1) == std::string::npos)
			return display;
	}
	return std::string();
}

void
Restore(const char* name, bool had, const std::string& value)
{
	if (had)
		setenv(name, value.c_str(), 1);
	else
		unsetenv(name);
}

} // namespace

WestonServer::~WestonServer()
{
	Stop();
}

bool
WestonServer::IsAvailable()
{
	return InPath("weston") && InPath("Xwayland");
}

bool
WestonServer::Start(int width, int height, int scale)
{
	if (fWeston > 0)
		return true;
	char folder[] = "/tmp/vimb-weston-XXXXXX";
	if (mkdtemp(folder) == nullptr) {
		fError = "no runtime folder";
		return false;
	}
	fRuntime = folder;
	chmod(folder, 0700);
	const char* oldRuntime = getenv("XDG_RUNTIME_DIR");
	// Unset is kept apart from empty, so that Stop can unset the variable again. The value is
	// copied before setenv replaces it.
	fHadRuntime = oldRuntime != nullptr;
	fOldRuntime = oldRuntime != nullptr ? oldRuntime : "";
	setenv("XDG_RUNTIME_DIR", folder, 1);
	const char* oldDisplay = getenv("DISPLAY");
	fHadDisplay = oldDisplay != nullptr;
	fOldDisplay = oldDisplay != nullptr ? oldDisplay : "";

	std::string log = fRuntime + "/weston.log";
	fWeston = StartServer({"weston", "--backend=headless-backend.so", "--xwayland",
		"--no-config", "--idle-time=0", "--socket=wayland-vimb",
		"--width=" + std::to_string(width), "--height=" + std::to_string(height),
		"--scale=" + std::to_string(scale), "--log=" + log});
	bool listening = WaitFor([&] {
		fDisplay = ListeningDisplay(log);
		return !fDisplay.empty() || ServerExited(fWeston);
	}, std::chrono::seconds(20));
	// The wait also ends when weston exits, so a true result alone does not mean that there is a
	// display.
	if (!listening || fDisplay.empty()) {
		fError = "weston did not open an X display (see " + log + ")";
		fDisplay.clear();
		return false;
	}
	std::string socket = "/tmp/.X11-unix/X" + fDisplay.substr(1);
	setenv("DISPLAY", fDisplay.c_str(), 1);
	// XWayland starts with its first client; it is up once a connection gets through.
	bool answered = WaitFor([&] {
		if (ServerExited(fWeston) || access(socket.c_str(), F_OK) != 0)
			return false;
		::Display* display = XOpenDisplay(fDisplay.c_str());
		if (display == nullptr)
			return false;
		XCloseDisplay(display);
		return true;
	}, std::chrono::seconds(20));
	if (!answered) {
		fError = "XWayland did not answer on " + fDisplay;
		return false;
	}
	return true;
}

void
WestonServer::Stop()
{
	if (fWeston > 0)
		StopServer(fWeston);
	if (!fRuntime.empty()) {
		Restore("XDG_RUNTIME_DIR", fHadRuntime, fOldRuntime);
		Restore("DISPLAY", fHadDisplay, fOldDisplay);
		// With an error_code remove_all reports failure instead of throwing, which matters because
		// the destructor runs this.
		std::error_code ignored;
		std::filesystem::remove_all(fRuntime, ignored);
		fRuntime.clear();
	}
	fDisplay.clear();
}
