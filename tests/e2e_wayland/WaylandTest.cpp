// The viewer in a Wayland session under weston's headless backend: through XWayland, and as
// a native client.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Constants.h"
#include "ProcFile.h"
#include "SettingsFile.h"
#include "StoredSettings.h"
#include "WestonServer.h"
#include "XServer.h"

#include "../e2e_viewer/VimbProcess.h"
#include "../view/TestTree.h"

using namespace vimb_test;
using namespace std::chrono_literals;

namespace {

// The headless compositor has no keyboard of its own, so keys are sent to the window as
// events of the X server rather than typed through the compositor's seat. They are sent here
// rather than with xdotool, which types through the server's test extension instead (and so
// into nothing) whenever the window happens to hold the focus.
bool
SendKeysTo(unsigned long window, const std::vector<std::string>& keys)
{
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return false;
	// A window that closed on the key takes no release; that is no failure.
	XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
	bool sent = true;
	for (const std::string& key : keys) {
		KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
		if (code == 0) {
			sent = false;
			break;
		}
		for (int type : {KeyPress, KeyRelease}) {
			XEvent event = {};
			event.xkey.type = type;
			event.xkey.display = display;
			event.xkey.window = window;
			event.xkey.root = DefaultRootWindow(display);
			event.xkey.time = CurrentTime;
			event.xkey.same_screen = True;
			event.xkey.keycode = code;
			sent = XSendEvent(display, window, True,
				type == KeyPress ? KeyPressMask : KeyReleaseMask, &event) != 0 && sent;
		}
		XSync(display, False);
		std::this_thread::sleep_for(30ms);
	}
	XCloseDisplay(display);
	XSetErrorHandler(previous);
	return sent;
}

TEST(WaylandSession, FirstImageAKeyAndFullScreen)
{
	if (!WestonServer::IsAvailable())
		GTEST_SKIP() << "weston with XWayland is not installed";
	WestonServer weston;
	ASSERT_TRUE(weston.Start(1280, 800)) << weston.Error();

	FreshHome home;
	WritePng(home.Home() / "a.png", 60, 40, Rgb{255, 0, 0});
	WritePng(home.Home() / "b.png", 60, 40, Rgb{0, 255, 0});
	// Through XWayland, whatever WAYLAND_DISPLAY this session has.
	setenv("VIMB_DISPLAY", "x11", 1);
	VimbProcess vimb(std::vector<std::string>{});
	unsetenv("VIMB_DISPLAY");
	unsigned long window = 0;
	ASSERT_TRUE(WaitFor([&] { return (window = FindWindowByPid(vimb.Pid())) != 0; }))
		<< "no window under XWayland";
	auto titled = [&](const fs::path& path) {
		return WaitFor([&] { return GetTitle(window) == path.string(); }, 5s);
	};
	EXPECT_TRUE(titled(home.Home() / "a.png")) << GetTitle(window);

	ASSERT_TRUE(SendKeysTo(window, { "Right" }));
	EXPECT_TRUE(titled(home.Home() / "b.png")) << GetTitle(window);

	// Full screen covers the output; back, the window has its own size again (where it goes
	// is the compositor's choice).
	ASSERT_TRUE(SendKeysTo(window, { "f" }));
	EXPECT_TRUE(WaitFor([&] {
		std::optional<WindowGeometry> geometry = GetGeometry(window);
		return geometry && *geometry == WindowGeometry{0, 0, 1280, 800};
	}, 5s));
	ASSERT_TRUE(SendKeysTo(window, { "f" }));
	std::optional<WindowGeometry> geometry;
	EXPECT_TRUE(WaitFor([&] {
		geometry = GetGeometry(window);
		return geometry && geometry->width == 201 && geometry->height == 201;
	}, 5s)) << (geometry ? std::to_string(geometry->width) + "x" + std::to_string(geometry->height)
			: "no geometry") << ", "
		<< RunCommand({ "xprop", "-id", std::to_string(window), "_NET_WM_STATE" });

	ASSERT_TRUE(SendKeysTo(window, { "q" }));
	EXPECT_EQ(vimb.WaitForExit(), 0);
}

// Natively, on an output at scale 2: weston's headless backend takes no input, so what the
// viewer and the compositor said to each other is read from the protocol's trace: an xdg
// toplevel with app_id vimb titled with its image, configured by the compositor, drawn in
// buffers at the output's scale and shown (its frames come back done). A quit signal then
// saves its state as closing would.
TEST(WaylandSession, NativeWindowUnderWeston)
{
	if (!WestonServer::IsAvailable())
		GTEST_SKIP() << "weston with XWayland is not installed";
	WestonServer weston;
	ASSERT_TRUE(weston.Start(1280, 800, 2)) << weston.Error();

	FreshHome home;
	WritePng(home.Home() / "pics/a.png", 60, 40, Rgb{255, 0, 0});
	std::string trace = (home.Root() / "trace").string();
	setenv("WAYLAND_DISPLAY", weston.WaylandSocket().c_str(), 1);
	setenv("VIMB_DISPLAY", "wayland", 1);
	setenv("WAYLAND_DEBUG", "client", 1);
	VimbProcess vimb;
	bool started = vimb.StartCommand({ kVimbBinary, "--open", (home.Home() / "pics/a.png").string() },
		trace);
	unsetenv("WAYLAND_DEBUG");
	unsetenv("VIMB_DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	ASSERT_TRUE(started);

	auto said = [&](const std::vector<std::string>& lines) {
		std::ifstream file(trace);
		std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		for (const std::string& line : lines) {
			if (text.find(line) == std::string::npos)
				return false;
		}
		return true;
	};
	const std::vector<std::string> expected = {
		".set_app_id(\"vimb\")",
		".set_title(\"" + (home.Home() / "pics/a.png").string() + "\")",
		"xdg_toplevel@", ".ack_configure(",
		".set_buffer_scale(2)",
		"wl_callback@",
	};
	EXPECT_TRUE(WaitFor([&] { return said(expected); }, 10s)) << "see " << trace;
	// Not through XWayland.
	EXPECT_EQ(FindWindowByPid(vimb.Pid()), 0u);

	kill(vimb.Pid(), SIGTERM);
	EXPECT_EQ(vimb.WaitForExit(), 0);
	StoredSettings stored;
	ASSERT_EQ(stored.loaded, B_OK);
	EXPECT_EQ(stored.Path(), (home.Home() / "pics").string());
}

std::string
ReadText(const std::string& path)
{
	std::ifstream file(path);
	return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The libraries a process has loaded.
bool
HasLoaded(pid_t pid, const std::string& library)
{
	return ReadProcFile("/proc/" + std::to_string(pid) + "/maps").find(library) != std::string::npos;
}

// weston draws no window frames (it offers no server-side decorations), so the program draws
// its own: its parts are subsurfaces of the window, and the window's geometry takes in the
// title bar above the content. The content is still drawn at the output's scale, a buffer of
// twice the content's logical size, so an image at original size keeps one pixel per device
// pixel. A window whose saved frame is the output's opens full screen, frameless, covering the
// output's device pixels, and saves that frame again.
TEST(WaylandSession, NativeWindowUnderWestonDrawsItsOwnFrame)
{
	if (!WestonServer::IsAvailable())
		GTEST_SKIP() << "weston with XWayland is not installed";
	const BRect output(0, 0, 2559, 1599);
	struct Case {
		const char* name;
		bool fullScreen;
	};
	for (const Case& row : {Case{"in a frame", false}, Case{"full screen", true}}) {
		SCOPED_TRACE(row.name);
		WestonServer weston;
		ASSERT_TRUE(weston.Start(1280, 800, 2)) << weston.Error();
		FreshHome home;
		WritePng(home.Home() / "pics/a.png", 60, 40, Rgb{255, 0, 0});
		if (row.fullScreen) {
			SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
			settings.SetRect(kPosition, output);
			ASSERT_EQ(settings.Save(), B_OK);
		}
		std::string trace = (home.Root() / "trace").string();
		setenv("WAYLAND_DISPLAY", weston.WaylandSocket().c_str(), 1);
		setenv("VIMB_DISPLAY", "wayland", 1);
		setenv("WAYLAND_DEBUG", "client", 1);
		VimbProcess vimb;
		bool started = vimb.StartCommand(
			{ kVimbBinary, "--open", (home.Home() / "pics/a.png").string() }, trace);
		unsetenv("WAYLAND_DEBUG");
		unsetenv("VIMB_DISPLAY");
		unsetenv("WAYLAND_DISPLAY");
		ASSERT_TRUE(started);

		// The geometry the frame gave the window last, and the content's buffer drawn after it.
		const std::regex geometry(R"(xdg_surface@\d+\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\))");
		auto shown = [&](int* contentWidth, int* contentHeight, int* top) {
			std::string text = ReadText(trace);
			if (text.find(".get_subsurface(") == std::string::npos
				|| text.find("wl_callback@") == std::string::npos)
				return false;
			std::smatch match;
			std::string::const_iterator from = text.cbegin();
			bool found = false;
			while (std::regex_search(from, text.cend(), match, geometry)) {
				*top = std::stoi(match[2]);
				*contentWidth = std::stoi(match[3]);
				// The title bar is above the content, at negative y.
				*contentHeight = std::stoi(match[4]) + *top;
				from = match[0].second;
				found = true;
			}
			if (!found)
				return false;
			std::string buffer = ", " + std::to_string(*contentWidth * 2) + ", "
				+ std::to_string(*contentHeight * 2) + ", ";
			return text.find(buffer, size_t(from - text.cbegin())) != std::string::npos
				|| text.rfind(buffer) != std::string::npos;
		};
		int width = 0;
		int height = 0;
		int top = 0;
		bool drawn = WaitFor([&] {
			return shown(&width, &height, &top) && (!row.fullScreen || (top == 0 && width == 1280));
		}, 10s);
		EXPECT_TRUE(drawn) << "see " << trace;
		std::string text = ReadText(trace);
		EXPECT_NE(text.find(".set_app_id(\"vimb\")"), std::string::npos);
		EXPECT_EQ(text.find("zxdg_toplevel_decoration_v1"), std::string::npos);
		EXPECT_TRUE(HasLoaded(vimb.Pid(), "libdecor-cairo.so")) << "no frame plugin loaded";
		if (row.fullScreen) {
			EXPECT_NE(text.find(".set_fullscreen("), std::string::npos);
			EXPECT_EQ(height, 800);
		} else {
			EXPECT_LT(top, 0) << "no title bar above the content";
			EXPECT_GT(width, 0);
			EXPECT_EQ(text.find(".set_fullscreen("), std::string::npos);
		}

		kill(vimb.Pid(), SIGTERM);
		EXPECT_EQ(vimb.WaitForExit(), 0);
		StoredSettings stored;
		ASSERT_EQ(stored.loaded, B_OK);
		if (row.fullScreen)
			EXPECT_EQ(stored.Rect(kPosition), output);
		else
			EXPECT_EQ(stored.Rect(kPosition).Width() + 1, float(width * 2));
	}
}

} // namespace
