#ifndef _TEST_X_SERVER_H
#define _TEST_X_SERVER_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A private X server (Xvfb, on a display number it picks itself) with openbox running on it,
// for one test program. Start() sets DISPLAY for this process and its children; the destructor
// stops both and restores DISPLAY. The servers also end when the thread that started them ends
// (call Start from the main thread, e.g. in a ::testing::Environment), so a death test's child
// or a crashed test leaves none behind.
//
//	static XServer server;	// or a ::testing::Environment
//	ASSERT_TRUE(server.Start()) << server.Error();
class XServer {
public:
	XServer() = default;
	~XServer();

	XServer(const XServer&) = delete;
	XServer& operator=(const XServer&) = delete;

	// width x height x 24 bits; false (see Error) when Xvfb or openbox would not start.
	bool Start(int width = 1280, int height = 800, bool windowManager = true);
	// Starts a window manager on a server started without one (after setting up its monitors,
	// say); false (see Error) when it does not take windows in.
	bool StartWindowManager(const std::vector<std::string>& command = {"openbox", "--sm-disable"});
	void Stop();

	bool IsRunning() const { return fXvfb > 0; }
	// ":N".
	const std::string& Display() const { return fDisplay; }
	const std::string& Error() const { return fError; }

private:
	bool WindowsAreManaged();

	pid_t fXvfb = -1;
	pid_t fWindowManager = -1;
	std::string fDisplay;
	std::string fOldDisplay;
	bool fHadDisplay = false;
	std::string fOldBackend;
	bool fHadBackend = false;
	std::string fError;
};

// Waits until condition() holds, polling every few milliseconds; false when the deadline
// passed first.
bool WaitFor(const std::function<bool()>& condition,
	std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Waits until the window manager has dealt with everything asked of it so far: false when it
// did not within a few seconds.
bool SyncWithWindowManager();

// Runs a program (no shell) with the given arguments, its standard output captured. The exit
// status is stored in status when given.
std::string RunCommand(const std::vector<std::string>& argv, int* status = nullptr);

// A server started in the background (no shell, its output dropped), in a process group of its
// own that ends with the test program; stopped with its children, then -1 in pid.
pid_t StartServer(const std::vector<std::string>& argv);
void StopServer(pid_t& pid);
bool ServerExited(pid_t pid);
// Whether a program of this name is on PATH.
bool InPath(const std::string& program);

// xdotool: the first visible window of a process or with a name (a regular expression),
// 0 when none.
unsigned long FindWindowByPid(pid_t pid);
unsigned long FindWindowByName(const std::string& name);
// Keys in xdotool's names ("Right", "ctrl+Right", "q"); delay between keys in milliseconds.
bool SendKeys(unsigned long window, const std::vector<std::string>& keys);
// Holds a key down for a time, then releases it.
bool HoldKey(unsigned long window, const std::string& key, std::chrono::milliseconds time);
// A click at (x, y) relative to the window's client area; button 1 to 5 (4 and 5: wheel).
bool Click(unsigned long window, int x, int y, int button = 1);
// Wheel turns over the window: positive steps down (button 5), negative up (button 4).
bool Wheel(unsigned long window, int steps);
bool CloseWindow(unsigned long window);
bool ActivateWindow(unsigned long window);

// The client area's geometry in root coordinates (xwininfo), and the window's title.
struct WindowGeometry {
	int x = 0;
	int y = 0;
	int width = 0;
	int height = 0;

	bool operator==(const WindowGeometry& other) const = default;
};
std::optional<WindowGeometry> GetGeometry(unsigned long window);
std::string GetTitle(unsigned long window);

// A screenshot of the screen (or of an area of it) into a PNG file, read from the server;
// false on failure.
bool TakeScreenshot(const std::string& pngPath,
	std::optional<WindowGeometry> area = std::nullopt);

// One pixel of the screen as 0xRRGGBB, or nullopt; and a wait until it has a colour.
std::optional<unsigned int> ScreenPixel(int x, int y);
bool WaitForScreenPixel(int x, int y, unsigned int color,
	std::chrono::milliseconds deadline = std::chrono::seconds(5));

// One pixel of a PNG file as 0xRRGGBB, or nullopt.
std::optional<unsigned int> PixelOfPng(const std::string& pngPath, int x, int y);

#endif
