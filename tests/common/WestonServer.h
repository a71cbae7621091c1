#ifndef _TEST_WESTON_SERVER_H
#define _TEST_WESTON_SERVER_H

#include <sys/types.h>

#include <string>

// A Wayland session for one test program: weston on its headless backend with XWayland, in a
// runtime folder of its own. Start() sets DISPLAY (the XWayland display) and XDG_RUNTIME_DIR
// for this process and its children; the destructor stops weston with its children and
// restores both.
class WestonServer {
public:
	WestonServer() = default;
	~WestonServer();

	WestonServer(const WestonServer&) = delete;
	WestonServer& operator=(const WestonServer&) = delete;

	// Whether weston and Xwayland are installed.
	static bool IsAvailable();

	// false (see Error) when weston did not start or XWayland did not answer. Native clients
	// reach it at WaylandSocket(); its output has the given scale.
	bool Start(int width = 1280, int height = 800, int scale = 1);
	void Stop();

	// ":N", and the private runtime folder.
	const std::string& Display() const { return fDisplay; }
	const std::string& Runtime() const { return fRuntime; }
	std::string WaylandSocket() const { return fRuntime + "/wayland-vimb"; }
	const std::string& Error() const { return fError; }

private:
	pid_t fWeston = -1;
	std::string fRuntime;
	std::string fDisplay;
	std::string fError;
	bool fHadDisplay = false;
	std::string fOldDisplay;
	bool fHadRuntime = false;
	std::string fOldRuntime;
};

#endif
