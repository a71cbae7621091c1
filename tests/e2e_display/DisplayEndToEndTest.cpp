/*
 * Drives the real viewer on an X display with two monitors and checks window frames, full screen,
 * titles and minimising from outside the process. A global environment brings up the display once;
 * each test then gets its own user, writes images and, where frames matter, a settings file,
 * starts the viewer and finds its window by process id. Keys go in through SendKeys, and results
 * are polled through geometry and window properties, because the viewer and the window manager act
 * asynchronously. Settings are read back only after the viewer has exited.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ClientWindow.h"
#include "Constants.h"
#include "SettingsFile.h"
#include "StoredSettings.h"
#include "XServer.h"

#include "../e2e_viewer/VimbProcess.h"
#include "../view/TestTree.h"

using namespace vimb_test;
using namespace std::chrono_literals;

namespace {

// One Xvfb screen of 2560 x 800 made into two monitors side by side with XRandR, the left one
// the primary, and openbox started after them.
const WindowGeometry kLeftMonitor{0, 0, 1280, 800};
// Starts at x = 1280, directly after the left monitor's columns 0 to 1279.
const WindowGeometry kRightMonitor{1280, 0, 1280, 800};

XServer* sServer = nullptr;

class TwoMonitors : public ::testing::Environment {
public:
	void SetUp() override
	{
		sServer = new XServer;
		ASSERT_TRUE(sServer->Start(2560, 800, false)) << sServer->Error();
		int status = -1;
		// The geometry is pixels/millimetres for width and height, then the offset, and the star
		// marks the primary monitor. The output "screen" goes to the left monitor, so the right
		// one is declared with "none".
		RunCommand({ "xrandr", "--setmonitor", "*left", "1280/338x800/211+0+0", "screen" },
			&status);
		ASSERT_EQ(status, 0) << "xrandr --setmonitor failed";
		RunCommand({ "xrandr", "--setmonitor", "right", "1280/338x800/211+1280+0", "none" },
			&status);
		ASSERT_EQ(status, 0) << "xrandr --setmonitor failed";
		// Checks the result as well as the exit statuses: with a single monitor the expectations
		// for the right half would make no sense.
		std::string monitors = RunCommand({ "xrandr", "--listmonitors" });
		ASSERT_NE(monitors.find("Monitors: 2"), std::string::npos) << monitors;
		ASSERT_TRUE(sServer->StartWindowManager()) << sServer->Error();
	}
	void TearDown() override
	{
		delete sServer;
		sServer = nullptr;
	}
};

// Registration happens before main; GoogleTest takes ownership of the object and calls SetUp
// before the first test.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TwoMonitors);

const std::vector<std::string> kNoArguments;
const Rgb kRed{255, 0, 0};

std::string
Describe(const std::optional<WindowGeometry>& geometry)
{
	if (!geometry)
		return "no window";
	std::ostringstream text;
	text << geometry->width << " x " << geometry->height << " at " << geometry->x << ", "
		<< geometry->y;
	return text.str();
}

// BRect edges are inclusive, so a side has one pixel more than Width() or Height() says: left 1500
// and right 1800 give 301 pixels.
WindowGeometry
GeometryOf(BRect frame)
{
	return { int(frame.left), int(frame.top), int(frame.Width()) + 1, int(frame.Height()) + 1 };
}

// A program found on PATH.
bool
OnPath(const std::string& program)
{
	const char* path = getenv("PATH");
	std::istringstream folders(path != nullptr ? path : "");
	std::string folder;
	// Takes PATH entry by entry; an unset PATH reads as an empty one, and empty entries are passed
	// over.
	while (std::getline(folders, folder, ':')) {
		if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
			return true;
	}
	return false;
}

// Reads windows' properties on the display in $DISPLAY.
class PropertyReader {
public:
	PropertyReader() : fDisplay(XOpenDisplay(nullptr)) {}
	~PropertyReader()
	{
		if (fDisplay != nullptr)
			XCloseDisplay(fDisplay);
	}
	PropertyReader(const PropertyReader&) = delete;
	PropertyReader& operator=(const PropertyReader&) = delete;

	// The bytes of an 8-bit property and the name of its type; nullopt when it is not set.
	std::optional<std::pair<std::string, std::string>> Text(unsigned long window,
		const char* name)
	{
		if (fDisplay == nullptr)
			return std::nullopt;
		Atom type = None;
		int format = 0;
		unsigned long count = 0, after = 0;
		unsigned char* data = nullptr;
		// The length counts 32-bit units, so up to 262144 bytes are read. The call also succeeds
		// for a property that is not set, and only the type None tells that case apart.
		if (XGetWindowProperty(fDisplay, Window(window), XInternAtom(fDisplay, name, False), 0,
				65536, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success
			|| type == None) {
			return std::nullopt;
		}
		std::string bytes;
		// A property of another format gives empty bytes but still its type name, so a caller can
		// tell it from an unset one.
		if (data != nullptr && format == 8)
			bytes.assign(reinterpret_cast<const char*>(data), count);
		if (data != nullptr)
			XFree(data);
		char* typeName = XGetAtomName(fDisplay, type);
		std::string typeText = typeName != nullptr ? typeName : "";
		if (typeName != nullptr)
			XFree(typeName);
		return std::make_pair(bytes, typeText);
	}

	// WM_STATE's state: 1 normal, 3 iconic (minimised); 0 when the window manager set none.
	long WmState(unsigned long window)
	{
		if (fDisplay == nullptr)
			return 0;
		Atom wmState = XInternAtom(fDisplay, "WM_STATE", False);
		Atom type = None;
		int format = 0;
		unsigned long count = 0, after = 0;
		unsigned char* data = nullptr;
		long state = 0;
		// Xlib hands over format 32 items as an array of long, even where long has 64 bits, hence
		// the cast to long. Asking for the type WM_STATE leaves a property of another type unread,
		// and the state stays 0.
		if (XGetWindowProperty(fDisplay, Window(window), wmState, 0, 2, False, wmState, &type,
				&format, &count, &after, &data) == Success && data != nullptr && format == 32
			&& count >= 1)
			state = reinterpret_cast<long*>(data)[0];
		if (data != nullptr)
			XFree(data);
		return state;
	}

	bool IsOnScreen(unsigned long window)
	{
		XWindowAttributes attributes;
		// IsViewable needs the window and all its ancestors mapped, so a window inside an unmapped
		// window manager frame does not count as on the screen.
		return fDisplay != nullptr && XGetWindowAttributes(fDisplay, Window(window), &attributes)
			&& attributes.map_state == IsViewable;
	}

private:
	::Display* fDisplay;
};

// A fresh user (home, settings and a runtime folder of its own, so that each test starts a
// first instance).
class DisplayEndToEnd : public ::testing::Test {
protected:
	fs::path Home(const std::string& relative) const { return fHome.Home() / relative; }

	// Writes the settings the next start will read. The old file goes first, so a frame left out
	// here cannot survive from an earlier row of the same test.
	void StoreFrames(std::optional<BRect> position, std::optional<BRect> normal)
	{
		fs::remove(fHome.SettingsPath());
		SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
		if (position)
			settings.SetRect(kPosition, *position);
		if (normal)
			settings.SetRect(kNormalPosition, *normal);
		ASSERT_EQ(settings.Save(), B_OK);
	}

	// Returns 0 when no window of that process turns up in time, so callers must check it before
	// sending keys.
	unsigned long WaitForWindow(VimbProcess& vimb)
	{
		unsigned long window = 0;
		WaitFor([&] { return (window = FindWindowByPid(vimb.Pid())) != 0; });
		return window;
	}

	bool WaitForGeometry(unsigned long window, const WindowGeometry& geometry)
	{
		return WaitFor([&] { return GetGeometry(window) == geometry; }, 5s);
	}

	// Waiting for the exit matters beyond the status: callers read the stored settings next, or
	// start another viewer for the same user.
	void Quit(unsigned long window, VimbProcess& vimb)
	{
		ASSERT_TRUE(SendKeys(window, { "q" }));
		EXPECT_EQ(vimb.WaitForExit(), 0);
	}

	// Minimises the window of a running viewer, launches the viewer again and expects the
	// window back on the screen and active.
	void ExpectAMinimisedWindowBack()
	{
		WritePng(Home("a.png"), 30, 20, kRed);
		VimbProcess first(kNoArguments);
		unsigned long window = WaitForWindow(first);
		ASSERT_NE(window, 0u);
		PropertyReader properties;
		// WM_STATE is set by the window manager, so a normal state shows that it has taken charge
		// of the window and can minimise it.
		ASSERT_TRUE(WaitFor([&] { return properties.WmState(window) == NormalState; }, 5s));

		ASSERT_EQ(RunCommand({ "xdotool", "windowminimize", "--sync", std::to_string(window) }),
			"");
		// Both conditions are needed: the state property and the unmapping are separate steps that
		// need not be seen together.
		ASSERT_TRUE(WaitFor([&] {
			return properties.WmState(window) == IconicState && !properties.IsOnScreen(window);
		}, 5s)) << "state " << properties.WmState(window);
		// Something else has the focus meanwhile, as when the user works in another program.
		ClientWindow other("another program");
		ASSERT_NE(other.Id(), 0u);
		ASSERT_TRUE(ActivateWindow(other.Id()));

		// The second launch has the same user as the first, so it is expected to end by itself
		// with status 0 and leave the window to the running one.
		VimbProcess second(kNoArguments);
		EXPECT_EQ(second.WaitForExit(), 0);
		EXPECT_TRUE(WaitFor([&] {
			return properties.WmState(window) == NormalState && properties.IsOnScreen(window)
				&& ActiveWindow() == window;
		}, 5s)) << "state " << properties.WmState(window) << ", active " << ActiveWindow()
			<< ", expected " << window;
		// The search prints one window id per line, so one newline means one visible window: the
		// launch brought the old one back and opened no further one in that process.
		std::string windows = RunCommand({ "xdotool", "search", "--onlyvisible", "--pid",
			std::to_string(first.Pid()) });
		EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
		Quit(window, first);
	}

	FreshUser fHome;
};

// Toggles full screen twice for each saved frame: the first `f` must cover the expected monitor,
// the second must restore the frame exactly, and that frame must also be what quitting stores.
TEST_F(DisplayEndToEnd, FullScreenCoversTheMonitorHoldingTheWindow)
{
	WritePng(Home("a.png"), 30, 20, kRed);
	struct Row {
		const char* name;
		BRect frame;
		WindowGeometry monitor;
	};
	// The middle row spans x 1200 to 1499: 80 columns lie on the left monitor and 220 on the
	// right, so the right one is expected although the window's left edge is not on it.
	const Row rows[] = {
		{ "on the right monitor", BRect(1500, 100, 1800, 400), kRightMonitor },
		{ "across both, mostly on the right", BRect(1200, 100, 1499, 400), kRightMonitor },
		{ "on the left, the main screen", BRect(300, 200, 600, 500), kLeftMonitor },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		StoreFrames(row.frame, std::nullopt);
		VimbProcess vimb(kNoArguments);
		unsigned long window = WaitForWindow(vimb);
		ASSERT_NE(window, 0u);
		WindowGeometry normal = GeometryOf(row.frame);
		ASSERT_TRUE(WaitForGeometry(window, normal)) << Describe(GetGeometry(window));

		ASSERT_TRUE(SendKeys(window, { "f" }));
		EXPECT_TRUE(WaitForGeometry(window, row.monitor)) << Describe(GetGeometry(window));
		ASSERT_TRUE(SendKeys(window, { "f" }));
		EXPECT_TRUE(WaitForGeometry(window, normal)) << Describe(GetGeometry(window));
		Quit(window, vimb);
		StoredSettings stored;
		EXPECT_EQ(stored.Rect(kPosition), row.frame);
	}
}

// Quit in full screen on the right monitor: the next start covers that monitor again, and `f`
// brings back the frame from before.
TEST_F(DisplayEndToEnd, AStartInFullScreenCoversTheMonitorItWasOn)
{
	WritePng(Home("a.png"), 30, 20, kRed);
	const BRect normal(1500, 100, 1800, 400);
	// The first frame is the whole right monitor, 1280 to 2559 by 0 to 799 inclusive; the second
	// is the one `f` must return to.
	StoreFrames(BRect(1280, 0, 2559, 799), normal);
	VimbProcess vimb(kNoArguments);
	unsigned long window = WaitForWindow(vimb);
	ASSERT_NE(window, 0u);
	EXPECT_TRUE(WaitForGeometry(window, kRightMonitor)) << Describe(GetGeometry(window));
	ASSERT_TRUE(SendKeys(window, { "f" }));
	EXPECT_TRUE(WaitForGeometry(window, GeometryOf(normal))) << Describe(GetGeometry(window));
	ASSERT_TRUE(SendKeys(window, { "f" }));
	EXPECT_TRUE(WaitForGeometry(window, kRightMonitor)) << Describe(GetGeometry(window));
	Quit(window, vimb);
	StoredSettings stored;
	// Quitting in full screen must keep both frames apart; storing the monitor's frame as the
	// normal one would leave nothing to go back to.
	EXPECT_EQ(stored.Rect(kPosition), BRect(1280, 0, 2559, 799));
	EXPECT_EQ(stored.Rect(kNormalPosition), normal);
}

// Names are bytes; the window manager is handed valid UTF-8 that still names the file.
TEST_F(DisplayEndToEnd, TitlesAreValidUtf8ThatNameTheFile)
{
	struct Row {
		const char* name;
		std::string file;
		std::string title;
	};
	// Each invalid byte becomes U+FFFD, the bytes ef bf bd, while valid UTF-8 passes unchanged.
	// The split literals end the hex escape, which would otherwise take the following "d" as
	// another digit.
	const Row rows[] = {
		{ "a Latin-1 name", "caf\xe9.png", "caf\xef\xbf\xbd.png" },
		{ "a UTF-8 name", "caf\xc3\xa9.png", "caf\xc3\xa9.png" },
		{ "a bad byte in the folder's name", "d\xff" "d/x.png", "d\xef\xbf\xbd" "d/x.png" },
	};
	PropertyReader properties;
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// The row's index gives each image a folder of its own, t0 to t2, so images of earlier
		// rows are not beside it.
		fs::path folder = Home(std::string("t") + std::to_string(&row - rows));
		WritePng(folder / row.file, 30, 20, kRed);
		VimbProcess vimb({ "--open", (folder / row.file).string() });
		unsigned long window = WaitForWindow(vimb);
		ASSERT_NE(window, 0u);
		std::string expected = folder.string() + "/" + row.title;
		for (const char* property : { "_NET_WM_NAME", "_NET_WM_ICON_NAME", "WM_NAME" }) {
			SCOPED_TRACE(property);
			// Declared outside the polling so that a timeout can report the last title read.
			std::optional<std::pair<std::string, std::string>> title;
			EXPECT_TRUE(WaitFor([&] {
				title = properties.Text(window, property);
				return title && title->first == expected;
			}, 5s)) << (title ? title->first : "(none)");
			if (title) {
				EXPECT_EQ(title->second, "UTF8_STRING");
			}
		}
		Quit(window, vimb);
	}
}

TEST_F(DisplayEndToEnd, ALaunchBringsBackAMinimisedWindow)
{
	ExpectAMinimisedWindowBack();
}

// The same under another window manager, on a server of its own.
TEST_F(DisplayEndToEnd, ALaunchBringsBackAMinimisedWindowUnderXfwm4)
{
	if (!OnPath("xfwm4") || !OnPath("dbus-run-session"))
		GTEST_SKIP() << "xfwm4 or dbus-run-session is not installed";
	// The helper opens its PropertyReader only after this server is up. The server outlives the
	// viewer and connections made there, since it is destroyed last.
	XServer server;
	ASSERT_TRUE(server.Start(1280, 800, false)) << server.Error();
	// Its settings come over the session bus; no accessibility bus.
	ASSERT_TRUE(server.StartWindowManager({ "env", "NO_AT_BRIDGE=1", "dbus-run-session", "--",
		"xfwm4", "--compositor=off", "--sm-client-disable" })) << server.Error();
	ExpectAMinimisedWindowBack();
}

// The settings file is outside input: frames from it are bounded by the screens.
TEST_F(DisplayEndToEnd, SavedFramesAreBoundedByTheScreens)
{
	WritePng(Home("a.png"), 30, 20, kRed);
	struct Row {
		const char* name;
		BRect position;
		std::optional<BRect> normal;
		WindowGeometry shown;
		// Set only for a row that starts in full screen, where the normal frame shows after `f`;
		// without it the key is not sent.
		std::optional<WindowGeometry> afterToggle;
	};
	// 100 to 30099 is 30000 pixels, cut to 1280 x 800 with the corner kept. The frame at 5000
	// keeps its 300 x 300 size but moves to 0, 0. In the last row the position fits the left
	// monitor, so the bound on the normal frame can be seen only after leaving full screen.
	const Row rows[] = {
		{ "30000 x 30000: the largest screen's size", BRect(100, 100, 30099, 30099),
			std::nullopt, { 100, 100, 1280, 800 }, std::nullopt },
		{ "off every screen: the origin", BRect(5000, 5000, 5299, 5299), std::nullopt,
			{ 0, 0, 300, 300 }, std::nullopt },
		{ "a full screen window whose normal frame is huge", BRect(0, 0, 1279, 799),
			BRect(200, 150, 30199, 30149), kLeftMonitor, WindowGeometry{ 200, 150, 1280, 800 } },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		StoreFrames(row.position, row.normal);
		VimbProcess vimb(kNoArguments);
		unsigned long window = WaitForWindow(vimb);
		ASSERT_NE(window, 0u);
		EXPECT_TRUE(WaitForGeometry(window, row.shown)) << Describe(GetGeometry(window));
		if (row.afterToggle) {
			ASSERT_TRUE(SendKeys(window, { "f" }));
			EXPECT_TRUE(WaitForGeometry(window, *row.afterToggle))
				<< Describe(GetGeometry(window));
		}
		Quit(window, vimb);
	}
}

} // namespace
