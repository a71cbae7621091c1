#ifndef _TEST_SWAY_SERVER_H
#define _TEST_SWAY_SERVER_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A Wayland session for one test: sway on its headless backend (no XWayland, no input
// devices, one output of 1280x800 device pixels at scale 2) in a runtime folder of its own.
// sway refuses to run as root, so under root it runs as the unprivileged user "nobody"; the
// programs under test may stay root and reach it through the socket's path.
//
// Start() sets WAYLAND_DISPLAY (the socket's full path), SWAYSOCK and VIMB_DISPLAY=wayland
// for this process and its children; the destructor stops sway and restores them.
class SwayServer {
public:
	SwayServer() = default;
	~SwayServer();

	SwayServer(const SwayServer&) = delete;
	SwayServer& operator=(const SwayServer&) = delete;

	// Why sway cannot run here (a missing program or user), empty when it can.
	static std::string Unavailable();

	bool Start();
	void Stop();
	const std::string& Error() const { return fError; }

	// A window as sway's tree tells it, in logical pixels.
	struct Window {
		int pid = 0;
		std::string appId;
		std::string shell;
		std::string name;
		int x = 0;
		int y = 0;
		int width = 0;
		int height = 0;
		bool fullScreen = false;
		bool focused = false;
	};
	std::vector<Window> Windows() const;
	// The first window of a process.
	std::optional<Window> WindowOf(pid_t pid) const;

	// swaymsg with one command; true when sway ran it.
	bool Command(const std::string& command) const;
	// Keys typed through a virtual keyboard (wtype's arguments: "-k Right", "f", "-M ctrl").
	bool Type(const std::vector<std::string>& arguments) const;
	// A screenshot of the output in device pixels, as 0xRRGGBB rows.
	struct Shot {
		int width = 0;
		int height = 0;
		std::vector<unsigned int> pixels;
		unsigned int At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
	};
	std::optional<Shot> Screenshot() const;

	static constexpr int kScale = 2;
	static constexpr int kWidth = 1280;
	static constexpr int kHeight = 800;

private:
	pid_t fSway = -1;
	// Holds a virtual keyboard for the whole session: typed keys then reach a window that
	// already knows the seat has a keyboard.
	pid_t fKeyboard = -1;
	std::string fRuntime;
	std::string fSocket;
	std::string fError;
	struct Saved {
		const char* name;
		bool had = false;
		std::string value;
	};
	std::vector<Saved> fSaved;
};

#endif
